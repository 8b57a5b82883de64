// Writes benchmark inputs (SIZE in bytes, or with a K/M/G suffix):
//   inicodec_make_data text|bini SIZE OUT [SEED]   one file of about SIZE bytes
//   inicodec_make_data small COUNT DIR             COUNT small BINI files of the usual mix
//   inicodec_make_data files text|bini SIZE COUNT DIR   COUNT files of SIZE bytes (BINI: at least)
//   inicodec_make_data distinct COUNT OUT          text of COUNT entries `k = vNNNNNNNN`, each value a
//       string of its own, in sections of 60,000, as BINIToFile writes it: the packer's worst case
#include "data_gen.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class FileOutput final : public inicodec_test::Output {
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

// The text of `count` entries whose values are all distinct strings, as
// BINIToFile writes it: CR LF line ends, a blank line after each section.
bool write_distinct(std::uint64_t count, const char* path) {
    constexpr std::uint64_t kEntriesPerSection = 60000;
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::perror(path);
        return false;
    }
    std::string chunk;
    for (std::uint64_t i = 0; i < count; ++i) {
        char line[48];
        if (i % kEntriesPerSection == 0) {
            if (i != 0) chunk += "\r\n";
            std::snprintf(line, sizeof line, "[s%llu]\r\n", static_cast<unsigned long long>(i / kEntriesPerSection));
            chunk += line;
        }
        std::snprintf(line, sizeof line, "k = v%08llu\r\n", static_cast<unsigned long long>(i));
        chunk += line;
        if (chunk.size() >= (std::size_t{1} << 20)) {
            if (std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size()) break;
            chunk.clear();
        }
    }
    if (count != 0) chunk += "\r\n";
    const bool written = std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "%s: write failed\n", path);
        return false;
    }
    return true;
}

}  // namespace

// Writes `count` files DIR/00000.EXT, ... of one kind: "small" (the small
// BINI mix), "bini" (BINI files of at least `size` bytes: the small mix
// grown by sections below 1 MiB, the large mix from there) or "text"
// (`size` bytes of text).
int write_files(const std::string& kind, std::uint64_t size, std::uint64_t count, const std::string& dir,
                std::uint64_t seed) {
    for (std::uint64_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/%05llu.%s", static_cast<unsigned long long>(i),
                      kind == "text" ? "txt" : "bini");
        const std::string path = dir + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            std::perror(path.c_str());
            return 1;
        }
        FileOutput out(file);
        const std::uint64_t file_seed = seed * 1000003 + i;
        if (kind == "text") {
            inicodec_test::generate_text(out, size, file_seed);
        } else if (kind == "bini" && size >= (std::uint64_t{1} << 20)) {
            inicodec_test::generate_bini(out, size, file_seed);
        } else {
            inicodec_test::generate_small_bini(out, file_seed, kind == "small" ? 0 : size);
        }
        if (std::fclose(file) != 0 || !out.ok) {
            std::fprintf(stderr, "%s: write failed\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    std::uint64_t size = 0;
    std::uint64_t count = 0;
    if (argc == 4 && std::string(argv[1]) == "small" && parse_size(argv[2], count)) {
        return write_files("small", 0, count, argv[3], 7);
    }
    if (argc == 4 && std::string(argv[1]) == "distinct" && parse_size(argv[2], count)) {
        return write_distinct(count, argv[3]) ? 0 : 1;
    }
    if (argc == 6 && std::string(argv[1]) == "files" && parse_size(argv[3], size) && parse_size(argv[4], count)) {
        return write_files(argv[2], size, count, argv[5], 11);
    }
    if (argc < 4 || argc > 5 || !parse_size(argv[2], size) ||
        (std::string(argv[1]) != "text" && std::string(argv[1]) != "bini")) {
        std::fprintf(stderr,
                     "usage: %s text|bini SIZE OUT [SEED] | small COUNT DIR | files text|bini SIZE COUNT DIR | "
                     "distinct COUNT OUT\n",
                     argv[0]);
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
        inicodec_test::generate_text(out, size, seed);
    } else {
        inicodec_test::generate_bini(out, size, seed);
    }
    bool closed = std::fclose(file) == 0;
    if (!out.ok || !closed) {
        std::fprintf(stderr, "%s: write failed\n", argv[3]);
        return 1;
    }
    return 0;
}
