// Runs saved fuzz inputs (files, or folders of them) once each through a
// target's entry point, so that the corpus is a regression suite on any
// compiler, without libFuzzer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool run_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A spare byte keeps the pointer valid for an empty input, as libFuzzer's is.
    bytes.push_back(0);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() - 1);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t runs = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> files;
        std::error_code error;
        if (fs::is_directory(argv[i], error)) {
            for (const auto& entry : fs::directory_iterator(argv[i])) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());  // the same order on every run
        } else {
            files.emplace_back(argv[i]);
        }
        for (const auto& file : files) {
            if (!run_file(file)) return 1;
            ++runs;
        }
    }
    std::printf("%zu inputs replayed\n", runs);
    // No input at all means a wrong path, not a passing corpus.
    return runs == 0 ? 1 : 0;
}
