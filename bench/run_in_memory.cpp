// Times one conversion in memory, as bench/run_wasm.mjs times the npm
// package's WebAssembly on the same input, for the WebAssembly rows of the
// benchmark:
//   inicodec_bench_memory biniToText|unscramble|scramble|pack IN [OUT]
// reads IN whole, converts it once (pack with values over lines allowed, as
// the benchmark's other packing rows) and prints "seconds S cpu_seconds C
// bytes N": the call's wall and processor time (of every thread) and the
// output's size; OUT, when given, receives the output, to compare bytes.
#include "api/in_memory.h"
#include "inicodec.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::int32_t pack(const std::uint8_t* text, std::size_t size, inicodec::MemoryOutput& bini) {
    inicodec::PackOptions options;
    options.multiline_values = true;
    return inicodec::pack_in_memory(text, size, bini, nullptr, nullptr, options);
}

bool read_whole(const char* path, std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    std::uint8_t buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) != 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    const bool read = std::ferror(file) == 0;
    std::fclose(file);
    return read;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s biniToText|unscramble|scramble|pack IN [OUT]\n", argv[0]);
        return 2;
    }
    std::int32_t (*convert)(const std::uint8_t*, std::size_t, inicodec::MemoryOutput&) = nullptr;
    if (std::strcmp(argv[1], "biniToText") == 0) convert = inicodec::bini_to_text_in_memory;
    if (std::strcmp(argv[1], "unscramble") == 0) convert = inicodec::unscramble_in_memory;
    if (std::strcmp(argv[1], "scramble") == 0) convert = inicodec::scramble_in_memory;
    if (std::strcmp(argv[1], "pack") == 0) convert = pack;
    if (convert == nullptr) {
        std::fprintf(stderr, "unknown function %s\n", argv[1]);
        return 2;
    }
    std::vector<std::uint8_t> input;
    if (!read_whole(argv[2], input)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    inicodec::MemoryOutput output;
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t result = convert(input.data(), input.size(), output);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpu_seconds() - cpu_start;
    if (result != INICODEC_OK) {
        std::fprintf(stderr, "%s returned %d\n", argv[1], static_cast<int>(result));
        return 1;
    }
    if (argc == 4) {
        std::FILE* file = std::fopen(argv[3], "wb");
        const bool written = file != nullptr && std::fwrite(output.data(), 1, output.size(), file) == output.size();
        if (file == nullptr || std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "cannot write %s\n", argv[3]);
            return 2;
        }
    }
    std::printf("seconds %.6f cpu_seconds %.6f bytes %zu\n", seconds, cpu, output.size());
    return 0;
}
