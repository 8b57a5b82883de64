// Packs text INI into BINI with inicodec::pack_text_file, as the benchmark
// times the exports:
//   inicodec_bench_pack IN OUT                   one call, as run_export.cpp
//   inicodec_bench_pack --folder IN_DIR OUT_DIR  one call per file in one
//       process, printed as run_files.c prints (wall and processor
//       microseconds per call, page faults after the first call)
// Values may span lines (as with `ini2bini --multiline-values`): the large
// generated texts hold strings with LF that, read as entries, pass 64 KiB of
// names. The exit status is 0 when every call returned 0, else 1.
#include "inicodec.h"
#include "pack/packer.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

inicodec::PackOptions multiline_values() {
    inicodec::PackOptions options;
    options.multiline_values = true;
    return options;
}

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Processor time (user and system) of the process.
double cpu_us() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

int pack_folder(const std::string& in_dir, const std::string& out_dir) {
    // Every path is made before the clock starts.
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(in_dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name[0] != '.') names.push_back(name);
    }
    if (error || names.empty()) {
        std::fprintf(stderr, "%s: no files\n", in_dir.c_str());
        return 2;
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> inputs, outputs;
    for (const std::string& name : names) {
        inputs.push_back(in_dir + "/" + name);
        outputs.push_back(out_dir + "/" + name);
    }

    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_us();
    std::int32_t result =
        inicodec::pack_text_file(inputs[0].c_str(), outputs[0].c_str(), nullptr, nullptr, multiline_values());
    const long faults_after_first = minor_faults();
    long faults_at_half = faults_after_first;
    const std::size_t calls = inputs.size();
    for (std::size_t i = 1; i < calls && result == INICODEC_OK; ++i) {
        if (i == calls / 2) faults_at_half = minor_faults();
        result = inicodec::pack_text_file(inputs[i].c_str(), outputs[i].c_str(), nullptr, nullptr, multiline_values());
    }
    const long faults = minor_faults() - faults_after_first;
    const long faults_second_half = minor_faults() - faults_at_half;
    const double elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpu_us() - cpu_start;
    if (result != INICODEC_OK) {
        std::fprintf(stderr, "pack_text_file returned %d\n", static_cast<int>(result));
        return 1;
    }
    std::printf(
        "files %zu us_per_call %.3f faults_per_call_after_first %.4f faults_in_second_half %ld "
        "cpu_us_per_call %.3f\n",
        calls, elapsed / static_cast<double>(calls),
        calls > 1 ? static_cast<double>(faults) / static_cast<double>(calls - 1) : 0.0, faults_second_half,
        cpu / static_cast<double>(calls));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--folder") == 0) return pack_folder(argv[2], argv[3]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN OUT | --folder IN_DIR OUT_DIR\n", argv[0]);
        return 2;
    }
    const std::int32_t result = inicodec::pack_text_file(argv[1], argv[2], nullptr, nullptr, multiline_values());
    if (result != INICODEC_OK) {
        std::fprintf(stderr, "pack_text_file returned %d\n", static_cast<int>(result));
        return 1;
    }
    return 0;
}
