// Writes a benchmark input file: `inicodec_make_data text|bini SIZE OUT [SEED]`
// (SIZE in bytes, or with a K/M/G suffix).
#include "data_gen.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class FileOutput final : public inicodec_bench::Output {
public:
    explicit FileOutput(std::FILE* file) : file_(file) {}
    void put(const void* data, std::size_t size) override {
        if (std::fwrite(data, 1, size, file_) != size) ok = false;
    }
    bool ok = true;

private:
    std::FILE* file_;
};

bool parse_size(const char* text, std::uint64_t& size) {
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text) return false;
    std::string suffix(end);
    if (suffix == "K") value <<= 10;
    else if (suffix == "M") value <<= 20;
    else if (suffix == "G") value <<= 30;
    else if (!suffix.empty()) return false;
    size = value;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t size = 0;
    if (argc < 4 || argc > 5 || !parse_size(argv[2], size) ||
        (std::string(argv[1]) != "text" && std::string(argv[1]) != "bini")) {
        std::fprintf(stderr, "usage: %s text|bini SIZE OUT [SEED]\n", argv[0]);
        return 2;
    }
    const std::uint64_t seed = argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 7;
    std::FILE* file = std::fopen(argv[3], "wb");
    if (file == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    FileOutput out(file);
    if (std::string(argv[1]) == "text") {
        inicodec_bench::generate_text(out, size, seed);
    } else {
        inicodec_bench::generate_bini(out, size, seed);
    }
    bool closed = std::fclose(file) == 0;
    if (!out.ok || !closed) {
        std::fprintf(stderr, "%s: write failed\n", argv[3]);
        return 1;
    }
    return 0;
}
