// The floors under the packer's time: each step of its first pass alone, on
// the calling thread, so that the benchmark's packing targets can be held
// against what the steps must cost at the least on this machine.
//   inicodec_bench_pack_floors text FILE
//       the text read as the packer reads it (values continued over lines,
//       as ini2bini --multiline-values reads the benchmark's texts), step
//       by step: lines only; lines split into names and values; the values
//       typed and the strings hashed; the names and string values looked up
//       in a string table as well (no records, no notes)
//   inicodec_bench_pack_floors distinct COUNT
//       COUNT distinct strings "vNNNNNNNN" added to a string table, without
//       any text to read
//   inicodec_bench_pack_floors memory MIB
//       MIB of fresh memory written once, with 4 KiB pages and with 2 MiB
//       pages where the kernel gives them
// Each prints seconds of wall time: the best of three runs, each with
// tables of its own; for memory, all three, the first in memory the
// process never had.
#include "frame/file_io.h"
#include "inicodec.h"
#include "pack/number_parse.h"
#include "pack/string_table.h"
#include "pack/text_grammar.h"
#include "pack/text_lines.h"

#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace inicodec;
using namespace inicodec::packing;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

enum class Step { split, type, intern };

// What a pass does with each entry, up to `step`.
class FloorEvents final : public PassEvents {
public:
    explicit FloorEvents(Step step) : step_(step) {}

    std::int32_t section(const std::uint8_t* name, std::size_t size, std::uint64_t line) override {
        if (step_ == Step::intern) return intern(name, size, line);
        return INICODEC_OK;
    }
    std::int32_t end_section() override { return INICODEC_OK; }
    std::int32_t entry(const EntryLine& entry) override {
        ++entries;
        if (step_ == Step::split) return INICODEC_OK;
        const std::uint64_t name_hash = strings_.hash(entry.name.data, entry.name.size);
        checksum += name_hash;
        if (step_ == Step::intern) {
            StringTable::Found found{};
            if (!strings_.find_or_add(entry.name.data, entry.name.size, name_hash, entry.line, found)) {
                return INICODEC_OUT_OF_MEMORY;
            }
        }
        for (std::size_t i = 0; i < entry.value_count; ++i) {
            const Line& text = entry.values[i];
            const Value value = type_value(text.data, text.size);
            checksum += value.datum;
            if (value.type != kBiniString) continue;
            const std::uint64_t hash = strings_.hash(text.data, text.size);
            checksum += hash;
            if (step_ == Step::intern) {
                StringTable::Found found{};
                if (!strings_.find_or_add(text.data, text.size, hash, entry.line, found)) {
                    return INICODEC_OUT_OF_MEMORY;
                }
            }
        }
        return INICODEC_OK;
    }
    std::int32_t note(PackNoteKind kind, const Line&, std::uint64_t) override {
        return is_pack_error(kind) ? INICODEC_INPUT_ERROR : INICODEC_OK;
    }

    std::uint64_t entries = 0;
    std::uint64_t checksum = 0;
    std::size_t strings() const { return strings_.count(); }

private:
    std::int32_t intern(const std::uint8_t* name, std::size_t size, std::uint64_t line) {
        StringTable::Found found{};
        return strings_.find_or_add(name, size, line, found) ? INICODEC_OK : INICODEC_OUT_OF_MEMORY;
    }

    const Step step_;
    StringTable strings_;
};

int time_text(const char* path) {
    double best_lines = 1e9;
    std::uint64_t lines = 0;
    for (int run = 0; run < 3; ++run) {
        InputFile input;
        if (!input.open(path)) return 2;
        LineReader reader(input);
        const auto start = std::chrono::steady_clock::now();
        Line line{};
        lines = 0;
        while (reader.next(line) == LineReader::Next::line) ++lines;
        const double took = seconds_since(start);
        if (took < best_lines) best_lines = took;
    }
    std::printf("lines only: %.3f s (%llu lines)\n", best_lines, static_cast<unsigned long long>(lines));
    const struct {
        Step step;
        const char* name;
    } steps[] = {{Step::split, "lines split into names and values"},
                 {Step::type, "and the values typed, the strings hashed"},
                 {Step::intern, "and the names and string values looked up"}};
    for (const auto& step : steps) {
        double best = 1e9;
        std::uint64_t entries = 0;
        std::size_t strings = 0;
        for (int run = 0; run < 3; ++run) {
            InputFile input;
            if (!input.open(path)) return 2;
            LineReader reader(input);
            PlainArray<std::uint8_t> scratch;
            HeldEntry held;
            FloorEvents events(step.step);
            const auto start = std::chrono::steady_clock::now();
            const std::int32_t result = TextWalk(reader, scratch, held, events, Reading::lines_continue_values).run();
            const double took = seconds_since(start);
            if (result != INICODEC_OK) {
                std::fprintf(stderr, "%s: the walk returned %d\n", path, static_cast<int>(result));
                return 1;
            }
            if (took < best) best = took;
            entries = events.entries;
            strings = events.strings();
        }
        std::printf("%s: %.3f s (%llu entries", step.name, best, static_cast<unsigned long long>(entries));
        if (step.step == Step::intern) std::printf(", %zu distinct strings", strings);
        std::printf(")\n");
    }
    return 0;
}

int time_distinct(unsigned long count) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        StringTable strings;
        char text[24];
        const auto start = std::chrono::steady_clock::now();
        for (unsigned long i = 0; i < count; ++i) {
            std::snprintf(text, sizeof text, "v%08lu", i);
            StringTable::Found found{};
            if (!strings.find_or_add(reinterpret_cast<const std::uint8_t*>(text), 9, i + 1, found)) return 1;
        }
        const double took = seconds_since(start);
        if (took < best) best = took;
    }
    std::printf("%lu distinct strings added: %.3f s\n", count, best);
    return 0;
}

int time_memory(unsigned long mib) {
    const std::size_t size = static_cast<std::size_t>(mib) << 20;
    for (const bool large : {false, true}) {
        std::printf("%lu MiB written once, %s pages:", mib, large ? "2 MiB" : "4 KiB");
        for (int run = 0; run < 3; ++run) {
            void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory == MAP_FAILED) return 1;
            madvise(memory, size, large ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
            const auto start = std::chrono::steady_clock::now();
            std::memset(memory, 1, size);
            std::printf(" %.3f s", seconds_since(start));
            munmap(memory, size);
        }
        std::printf(" (fresh memory, then again memory just given back)\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "text") == 0) return time_text(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "distinct") == 0) return time_distinct(std::strtoul(argv[2], nullptr, 10));
    if (argc == 3 && std::strcmp(argv[1], "memory") == 0) return time_memory(std::strtoul(argv[2], nullptr, 10));
    std::fprintf(stderr, "usage: %s text FILE | distinct COUNT | memory MIB\n", argv[0]);
    return 2;
}
