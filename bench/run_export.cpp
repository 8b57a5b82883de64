// Calls one exported function on two paths, as a host program would:
// `inicodec_bench_run BINIToFile|CharToFile|FileToChar IN OUT`. The exit
// status is 0 when the result is 0, else 1 (the result goes to stderr).
#include "inicodec.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s BINIToFile|CharToFile|FileToChar IN OUT\n", argv[0]);
        return 2;
    }
    int32_t (*convert)(const char*, const char*) = nullptr;
    if (std::strcmp(argv[1], "BINIToFile") == 0) convert = BINIToFile;
    if (std::strcmp(argv[1], "CharToFile") == 0) convert = CharToFile;
    if (std::strcmp(argv[1], "FileToChar") == 0) convert = FileToChar;
    if (convert == nullptr) {
        std::fprintf(stderr, "unknown function %s\n", argv[1]);
        return 2;
    }
    int32_t result = convert(argv[2], argv[3]);
    if (result != INICODEC_OK) {
        std::fprintf(stderr, "%s returned %d\n", argv[1], static_cast<int>(result));
        return 1;
    }
    return 0;
}
