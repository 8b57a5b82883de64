// Each allocation of a call made to fail in turn, first to last: the call
// returns -7, or gets by without what it could not have (a second thread, a
// larger buffer) and writes exactly the usual output; either way it releases
// every block it took and closes its files. The same for the conversions in
// memory, whose -7 leaves the output empty. The exports and the core are
// linked in statically, with malloc, realloc and mmap wrapped by the linker
// (--wrap), so the library itself carries no hook.
#include "api/in_memory.h"
#include "bini/inspect.h"
#include "bini_reference.h"
#include "data_gen.h"
#include "frame/file_io.h"
#include "inicodec.h"
#include "memory_bytes.h"
#include "pack/json_pack.h"
#include "pack/packer.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <string>

namespace {

// While counting, allocations are numbered from 1; the one numbered
// `fail_at` fails. Blocks taken and not yet freed are kept in `live`.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> fail_at{0};
std::mutex live_lock;
constexpr int kLiveSlots = 256;
void* live[kLiveSlots];
int live_count = 0;

bool next_allocation_fails() {
    if (!counting.load()) return false;
    return ++allocations == fail_at.load();
}

void remember(void* block) {
    std::lock_guard<std::mutex> guard(live_lock);
    for (void*& slot : live) {
        if (slot == nullptr) {
            slot = block;
            ++live_count;
            return;
        }
    }
    std::abort();  // more blocks at once than any call takes
}

void forget(void* block) {
    std::lock_guard<std::mutex> guard(live_lock);
    for (void*& slot : live) {
        if (slot == block) {
            slot = nullptr;
            --live_count;
            return;
        }
    }
}

int blocks_held() {
    std::lock_guard<std::mutex> guard(live_lock);
    return live_count;
}

}  // namespace

extern "C" {
void* __real_malloc(std::size_t size);
void __real_free(void* block);
void* __real_realloc(void* block, std::size_t size);
void* __real_mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset);

void* __wrap_malloc(std::size_t size) {
    if (next_allocation_fails()) return nullptr;
    void* block = __real_malloc(size);
    if (block != nullptr && counting.load()) remember(block);
    return block;
}

// A failed realloc leaves the block as it was, still held.
void* __wrap_realloc(void* block, std::size_t size) {
    if (next_allocation_fails()) return nullptr;
    void* moved = __real_realloc(block, size);
    if (moved != nullptr && counting.load()) {
        if (block != nullptr) forget(block);
        remember(moved);
    }
    return moved;
}

void __wrap_free(void* block) {
    if (block != nullptr) forget(block);
    __real_free(block);
}

void* __wrap_mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
    if (next_allocation_fails()) return MAP_FAILED;
    return __real_mmap(address, length, protection, flags, fd, offset);
}
}  // extern "C"

namespace {

using inicodec_test::Bytes;
using inicodec_test::read_file;
using inicodec_test::TempDir;
using inicodec_test::u16;
using inicodec_test::u32;
using inicodec_test::u8;
using inicodec_test::write_file;

using Conversion = std::int32_t (*)(const char*, const char*);

int open_files() {
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return -1;
    while (readdir(fds) != nullptr) ++count;
    closedir(fds);
    return count;
}

// `sections` sections of 200 entries of 10 values (about 10 KB each), then
// a string block of `block_size` bytes.
Bytes make_bini(unsigned sections, std::size_t block_size) {
    Bytes records;
    for (unsigned s = 0; s < sections; ++s) {
        records += u16(0) + u16(200);
        for (unsigned e = 0; e < 200; ++e) {
            records += u16(8) + u8(10);
            for (unsigned v = 0; v < 10; ++v) records += u8(1 + v % 3) + u32(v % 3 == 2 ? 14 : s * 7919 + e * 10 + v);
        }
    }
    Bytes block("section\0entry\0a string\0", 23);
    block.resize(block_size, 'x');
    return "BINI" + u32(1) + u32(static_cast<std::uint32_t>(12 + records.size())) + records + block;
}

Bytes make_text(std::size_t size) {
    Bytes text(size, 'a');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = i % 64 == 62 ? '\r' : i % 64 == 63 ? '\n' : static_cast<char>('a' + i % 26);
    return text;
}

Bytes small_bini() { return make_bini(2, 64); }
Bytes large_bini() { return make_bini(520, 64); }                        // formatted on two threads
Bytes large_block_bini() { return make_bini(1, std::size_t{3} << 20); }  // a mapped string block
// The text BINIToFile writes of a BINI file, for the packer.
Bytes text_of(const Bytes& file) {
    const inicodec_test::BiniText decoded =
        inicodec_test::bini_to_text(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    return Bytes(decoded.text.begin(), decoded.text.end());
}

// Thousands of distinct names and strings, so that the packer's index of
// strings grows several times.
Bytes many_strings_ini() {
    Bytes text = "[many]\r\n";
    for (int i = 0; i < 4000; ++i)
        text += "name" + std::to_string(i) + " = value " + std::to_string(i) + ", 1.500000\r\n";
    return text + "\r\n";
}

Bytes small_ini() { return text_of(small_bini()); }
// So many names that the packer reads the text a third time, continuing
// values over lines.
Bytes continued_ini() {
    inicodec_test::VectorOutput file;
    inicodec_test::generate_bini(file, 1u << 20, 1);
    return text_of(Bytes(file.bytes.begin(), file.bytes.end()));
}
Bytes large_ini() { return text_of(make_bini(100, 64)); }  // 5 MB of text

std::int32_t pack_text_file(const char* input_path, const char* output_path) {
    return inicodec::pack_text_file(input_path, output_path, nullptr, nullptr);
}
// Packed like the file the small text was decoded from: its index, the
// text compared with the reference's, and the typing against it.
// Made before main, so that none of its allocations is counted.
const Bytes kSmallBini = small_bini();
std::int32_t pack_like_small_bini(const char* input_path, const char* output_path) {
    const Bytes& reference = kSmallBini;
    inicodec::PackOptions options;
    options.has_reference = true;
    options.reference = reinterpret_cast<const std::uint8_t*>(reference.data());
    options.reference_size = reference.size();
    return inicodec::pack_text_file(input_path, output_path, nullptr, nullptr, options);
}
Bytes edited_small_ini() { return small_ini() + "[added]\r\nk = 2.5\r\n\r\n"; }
// Values over lines allowed, for the text that needs them.
std::int32_t pack_multiline_text_file(const char* input_path, const char* output_path) {
    inicodec::PackOptions options;
    options.multiline_values = true;
    return inicodec::pack_text_file(input_path, output_path, nullptr, nullptr, options);
}

// BINI as JSON packed back, from the JSON of a small file and from JSON of
// thousands of distinct names and strings (and numbers of many digits).
std::int32_t pack_json_file(const char* input_path, const char* output_path) {
    inicodec::JsonFault fault;
    return inicodec::pack_json_file(input_path, output_path, fault);
}
Bytes small_json() {
    const Bytes file = small_bini();
    inicodec::MemorySource in(file.data(), file.size());
    inicodec_test::MemorySink out;
    EXPECT_EQ(inicodec::write_bini_json(in, out), INICODEC_OK);
    return Bytes(out.bytes.begin(), out.bytes.end());
}
Bytes many_strings_json() {
    Bytes json = "{\"sections\": [{\"name\": \"many\", \"entries\": [";
    for (int i = 0; i < 4000; ++i) {
        json += (i == 0 ? "" : ",\n") + std::string("{\"name\": \"name") + std::to_string(i) +
                "\", \"values\": [\"value " + std::to_string(i) + "\", 1.50000000000000000001, {\"hex\": \"ff\"}]}";
    }
    return json + "]}]}";
}

// The inspection library through files, as the tool calls it: the JSON, the
// check's summary, and the values of the last "entry" of the sections named
// "section", as text.
std::int32_t inspect_to_file(const char* input_path, const char* output_path,
                             std::int32_t (*inspect)(inicodec::ByteSource&, inicodec::ByteSink&)) {
    inicodec::InputFile input;
    if (!input.open(input_path)) return INICODEC_INPUT_ERROR;
    inicodec::OutputFile output;
    if (!output.create(output_path)) return INICODEC_OUTPUT_ERROR;
    const std::int32_t result = inspect(input, output);
    return output.close() ? result : INICODEC_OUTPUT_ERROR;
}

std::int32_t write_numbers(inicodec::ByteSink& out, const std::uint64_t* numbers, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        char line[32];
        const int size = std::snprintf(line, sizeof line, "%llu\n", static_cast<unsigned long long>(numbers[i]));
        if (!out.write(reinterpret_cast<const std::uint8_t*>(line), static_cast<std::size_t>(size))) {
            return INICODEC_OUTPUT_ERROR;
        }
    }
    return INICODEC_OK;
}

std::int32_t bini_json_file(const char* input_path, const char* output_path) {
    return inspect_to_file(input_path, output_path, inicodec::write_bini_json);
}

std::int32_t check_bini_file(const char* input_path, const char* output_path) {
    return inspect_to_file(input_path, output_path, [](inicodec::ByteSource& in, inicodec::ByteSink& out) {
        inicodec::BiniSummary summary;
        inicodec::BiniFault fault;
        const std::int32_t result = inicodec::check_bini(in, summary, fault);
        if (result != INICODEC_OK) return result;
        const std::uint64_t numbers[] = {summary.sections,        summary.entries, summary.integers,
                                         summary.floats,          summary.strings, summary.stored_strings,
                                         summary.referred_strings};
        return write_numbers(out, numbers, sizeof numbers / sizeof numbers[0]);
    });
}

std::int32_t lookup_bini_file(const char* input_path, const char* output_path) {
    return inspect_to_file(input_path, output_path, [](inicodec::ByteSource& in, inicodec::ByteSink& out) {
        inicodec::BiniLookup lookup(in, reinterpret_cast<const std::uint8_t*>("section"), 7,
                                    reinterpret_cast<const std::uint8_t*>("entry"), 5);
        // Static: the match holds 255 values, more than a test's stack should.
        static inicodec::BiniEntryMatch match;
        bool found = false;
        const std::int32_t result = lookup.last(match, found);
        if (result != INICODEC_OK) return result;
        std::uint64_t numbers[1 + inicodec::kMaxValuesPerEntry] = {match.section};
        for (std::uint32_t i = 0; i < match.value_count; ++i) numbers[1 + i] = match.values[i].datum;
        return write_numbers(out, numbers, found ? 1 + match.value_count : 0);
    });
}

Bytes small_text() { return make_text(5000); }
Bytes large_text() { return make_text(std::size_t{3} << 20); }  // written behind

struct Case {
    const char* name;
    Conversion convert;
    Bytes (*make_input)();
    bool scrambled_input;  // the input made, scrambled by FileToChar first
    bool output_exists;    // an older file waits at the output path
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class AllocationFailure : public testing::TestWithParam<Case> {
protected:
    // Runs the case into `output` with allocation number `failing` failing
    // (0: none); returns its result and, through `taken`, how many it made.
    static std::int32_t run(const Case& c, const std::string& input, const std::string& output, long failing,
                            long& taken) {
        std::remove(output.c_str());
        if (c.output_exists) write_file(output, "an older file");
        allocations = 0;
        fail_at = failing;
        counting = true;
        const std::int32_t result = c.convert(input.c_str(), output.c_str());
        counting = false;
        taken = allocations.load();
        return result;
    }

    TempDir dir_;
};

TEST_P(AllocationFailure, EachAllocationFailingInTurnGivesMinusSevenOrTheSameOutput) {
    const Case& c = GetParam();
    // Every path is made before counting starts: building one allocates.
    const std::string input = dir_ / "input", expected_path = dir_ / "expected", output = dir_ / "output";
    write_file(input, c.make_input());
    if (c.scrambled_input) {
        const std::string plain = dir_ / "plain";
        std::rename(input.c_str(), plain.c_str());
        ASSERT_EQ(FileToChar(plain.c_str(), input.c_str()), INICODEC_OK);
    }
    long total = 0;
    ASSERT_EQ(run(c, input, expected_path, 0, total), INICODEC_OK);
    ASSERT_GT(total, 0);
    RecordProperty("allocations", static_cast<int>(total));
    const Bytes expected = read_file(expected_path);
    const int files = open_files();

    int out_of_memory = 0;
    for (long failing = 1; failing <= total; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " of " + std::to_string(total) + " fails");
        long taken = 0;
        const std::int32_t result = run(c, input, output, failing, taken);
        if (result == INICODEC_OUT_OF_MEMORY) {
            ++out_of_memory;
        } else {
            EXPECT_EQ(result, INICODEC_OK);
            EXPECT_TRUE(read_file(output) == expected) << "a call that got by without it wrote other bytes";
        }
        EXPECT_EQ(blocks_held(), 0) << "blocks left behind";
        EXPECT_EQ(open_files(), files) << "files left open";
    }
    EXPECT_GT(out_of_memory, 0);  // the first allocation at least cannot be done without
}

const Case kCases[] = {
    {"BiniSmall", BINIToFile, small_bini, false, false},
    {"BiniOnTwoThreads", BINIToFile, large_bini, false, false},
    {"BiniLargeStringBlock", BINIToFile, large_block_bini, false, false},
    {"ScrambleSmall", FileToChar, small_text, false, false},
    {"ScrambleWrittenBehind", FileToChar, large_text, false, false},
    {"ScrambleOverAnExistingFile", FileToChar, large_text, false, true},
    {"UnscrambleSmall", CharToFile, small_text, true, false},
    {"UnscrambleWrittenBehind", CharToFile, large_text, true, false},
    {"PackSmall", pack_text_file, small_ini, false, false},
    {"PackManyStrings", pack_text_file, many_strings_ini, false, false},
    {"PackLarge", pack_text_file, large_ini, false, false},
    {"PackContinuingValues", pack_multiline_text_file, continued_ini, false, false},
    {"PackOverAnExistingFile", pack_text_file, small_ini, false, true},
    {"PackLikeTheOriginalUnedited", pack_like_small_bini, small_ini, false, false},
    {"PackLikeTheOriginalEdited", pack_like_small_bini, edited_small_ini, false, false},
    {"PackJsonSmall", pack_json_file, small_json, false, false},
    {"PackJsonManyStrings", pack_json_file, many_strings_json, false, false},
    {"InspectJson", bini_json_file, small_bini, false, false},
    {"InspectJsonFile", inicodec::write_bini_json_file, small_bini, false, false},
    {"InspectJsonOfALargeStringBlock", bini_json_file, large_block_bini, false, false},
    {"InspectCheck", check_bini_file, small_bini, false, false},
    {"InspectLookup", lookup_bini_file, large_bini, false, false},
};
INSTANTIATE_TEST_SUITE_P(Exports, AllocationFailure, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param_info) {
                             return std::string(param_info.param.name);
                         });

// ---- The conversions in memory ------------------------------------------------

using InMemory = std::int32_t (*)(const std::uint8_t*, std::size_t, inicodec::MemoryOutput&);

std::int32_t pack_in_memory(const std::uint8_t* text, std::size_t size, inicodec::MemoryOutput& bini) {
    return inicodec::pack_in_memory(text, size, bini, nullptr, nullptr);
}

struct MemoryCase {
    const char* name;
    InMemory convert;
    Bytes (*make_input)();
    bool scrambled_input;  // the input made, scrambled first
};

void PrintTo(const MemoryCase& c, std::ostream* out) { *out << c.name; }

class AllocationFailureInMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(AllocationFailureInMemory, EachAllocationFailingInTurnGivesMinusSevenAndNoOutputOrTheSameOutput) {
    const MemoryCase& c = GetParam();
    Bytes input = c.make_input();
    if (c.scrambled_input) {
        inicodec::MemoryOutput scrambled;
        ASSERT_EQ(
            inicodec::scramble_in_memory(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), scrambled),
            INICODEC_OK);
        input.assign(reinterpret_cast<const char*>(scrambled.data()), scrambled.size());
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(input.data());
    // Runs the case with allocation number `failing` failing (0: none) into
    // `output`, made before counting starts; returns the result and, through
    // `taken`, how many allocations it made.
    auto run = [&](long failing, inicodec::MemoryOutput& output, long& taken) {
        allocations = 0;
        fail_at = failing;
        counting = true;
        const std::int32_t result = c.convert(data, input.size(), output);
        counting = false;
        taken = allocations.load();
        return result;
    };
    long total = 0;
    inicodec::MemoryOutput first;
    ASSERT_EQ(run(0, first, total), INICODEC_OK);
    ASSERT_GT(total, 0);
    const Bytes expected(reinterpret_cast<const char*>(first.data()), first.size());
    first.clear();
    RecordProperty("allocations", static_cast<int>(total));

    int out_of_memory = 0;
    for (long failing = 1; failing <= total; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " of " + std::to_string(total) + " fails");
        long taken = 0;
        {
            inicodec::MemoryOutput output;
            const std::int32_t result = run(failing, output, taken);
            const Bytes got(reinterpret_cast<const char*>(output.data()), output.size());
            if (result == INICODEC_OUT_OF_MEMORY) {
                ++out_of_memory;
                EXPECT_EQ(output.size(), 0u) << "out of memory, yet an output";
            } else {
                EXPECT_EQ(result, INICODEC_OK);
                EXPECT_TRUE(got == expected) << "a call that got by without it wrote other bytes";
            }
        }
        EXPECT_EQ(blocks_held(), 0) << "blocks left behind";
    }
    EXPECT_GT(out_of_memory, 0);
}

const MemoryCase kMemoryCases[] = {
    {"BiniSmall", inicodec::bini_to_text_in_memory, small_bini, false},
    {"BiniOnTwoThreads", inicodec::bini_to_text_in_memory, large_bini, false},
    {"BiniLargeStringBlock", inicodec::bini_to_text_in_memory, large_block_bini, false},
    {"ScrambleSmall", inicodec::scramble_in_memory, small_text, false},
    {"ScrambleLarge", inicodec::scramble_in_memory, large_text, false},
    {"UnscrambleSmall", inicodec::unscramble_in_memory, small_text, true},
    {"UnscrambleLarge", inicodec::unscramble_in_memory, large_text, true},
    {"PackSmall", pack_in_memory, small_ini, false},
    {"PackManyStrings", pack_in_memory, many_strings_ini, false},
};
INSTANTIATE_TEST_SUITE_P(InMemory, AllocationFailureInMemory, testing::ValuesIn(kMemoryCases),
                         [](const testing::TestParamInfo<MemoryCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

}  // namespace
