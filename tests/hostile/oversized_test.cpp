// BINI files that claim far more than they hold, and the largest section the
// format can describe: memory stays within the file's real size, and output
// within what its records can really produce.
#include "hostile_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace {

namespace fs = std::filesystem;
using inicodec_test::bini_header;
using inicodec_test::Bytes;
using inicodec_test::entry_record;
using inicodec_test::peak_rss_kib;
using inicodec_test::section_record;
using inicodec_test::TempDir;
using inicodec_test::value_record;

constexpr unsigned kMaxEntries = 65535;  // a section's u16 entry count
constexpr unsigned kMaxValues = 255;     // an entry's u8 value count
constexpr std::uint32_t kIntegerType = 1;
constexpr std::uint32_t kFloatType = 2;
constexpr std::uint32_t kStringType = 3;
constexpr std::uint32_t kFloatOnePointFive = 0x3FC00000;
constexpr long kMiB = 1024;  // in the KiB of peak_rss_kib

// An entry claiming 255 integer values and holding them all.
Bytes full_integer_entry(unsigned name_offset) {
    Bytes entry = entry_record(name_offset, kMaxValues);
    for (unsigned i = 0; i < kMaxValues; ++i) entry += value_record(kIntegerType, 2147483647u);
    return entry;
}

// The files are written a piece at a time, never held whole, so that the
// test's own memory does not hide the library's.
struct LyingFile {
    const char* name;
    void (*write)(std::ostream& file);
    std::int32_t result;
};

// About 2 MiB of real records under a section that claims 65,535 entries of
// 255 values (83 MB of records). The string block starts right after the
// section record, so the block is the records themselves, all 2 MiB of it.
void write_counts_beyond_the_file(std::ostream& file) {
    file << bini_header(16) << section_record(0, kMaxEntries);
    const Bytes entry = full_integer_entry(0);
    for (std::size_t size = 16; size < (2u << 20); size += entry.size()) file << entry;
}

// A string block said to start 4 GiB in, over 1 MiB of filler.
void write_block_beyond_the_file(std::ostream& file) {
    file << bini_header(0xFFFFFFFFu);
    for (int kib = 0; kib < 1024; ++kib) file << Bytes(1024, '\x01');
}

// 255 string values, each at an offset 4 GiB into a 2-byte block.
void write_string_offsets_beyond_the_block(std::ostream& file) {
    Bytes records = section_record(0, 1) + entry_record(0, kMaxValues);
    for (unsigned i = 0; i < kMaxValues; ++i) records += value_record(kStringType, 0xFFFFFFF0u + i % 16);
    file << bini_header(static_cast<std::uint32_t>(12 + records.size())) << records << Bytes("S\0", 2);
}

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LyingFile& c, std::ostream* out) { *out << c.name; }

class LyingBini : public testing::TestWithParam<LyingFile> {};

TEST_P(LyingBini, CostsNoMoreThanTheFileReallyHolds) {
    const LyingFile& c = GetParam();
    TempDir dir;
    const std::string input = dir / "input";
    const std::string output = dir / "output";
    {
        std::ofstream file(input, std::ios::binary);
        c.write(file);
        ASSERT_TRUE(file.good());
    }
    const std::uintmax_t size = fs::file_size(input);

    const long before_kib = peak_rss_kib();
    EXPECT_EQ(BINIToFile(input.c_str(), output.c_str()), c.result);
    const long peak_kib = peak_rss_kib();

    // Integer text is at most 11 digits and ", " per 5-byte record, so even
    // a file of nothing but records gives under 3 bytes of text per byte.
    const std::uintmax_t written = fs::exists(output) ? fs::file_size(output) : 0;
    EXPECT_LE(written, 3 * size);
    // The one allocation that grows with the file is the string block, never
    // larger than the file; the rest is a few fixed buffers.
    EXPECT_LE(peak_kib - before_kib, 2 * static_cast<long>(size / 1024) + 16 * kMiB);
    std::printf("%s: %ju bytes in, %ju bytes out, peak RSS %ld KiB (%+ld KiB in the call)\n", c.name, size, written,
                peak_kib, peak_kib - before_kib);
}

INSTANTIATE_TEST_SUITE_P(Claims, LyingBini,
                         testing::Values(LyingFile{"Counts", write_counts_beyond_the_file, INICODEC_MALFORMED_BINI},
                                         LyingFile{"BlockOffset", write_block_beyond_the_file, INICODEC_MALFORMED_BINI},
                                         LyingFile{"StringOffsets", write_string_offsets_beyond_the_block,
                                                   INICODEC_MALFORMED_BINI}),
                         [](const testing::TestParamInfo<LyingFile>& test) { return std::string(test.param.name); });

// The largest section: 65,535 entries of 255 values each, an 84 MB file.
// Written and checked a record and a line at a time, so that the test's own
// memory stays small and the library's shows.
TEST(LargestSection, ConvertsInFullInMemoryIndependentOfItsSize) {
    TempDir dir;
    const std::string input = dir / "input";
    const std::string output = dir / "output";

    // Names and the string value: "S" at 0, "e" at 2, "Main" at 4.
    const Bytes strings("S\0e\0Main\0", 9);
    Bytes entry = entry_record(2, kMaxValues);
    for (unsigned i = 0; i < kMaxValues; ++i) {
        const std::uint32_t kinds[][2] = {{kIntegerType, 640}, {kFloatType, kFloatOnePointFive}, {kStringType, 4}};
        entry += value_record(kinds[i % 3][0], kinds[i % 3][1]);
    }
    const std::uint64_t records_end = 12 + 4 + std::uint64_t{kMaxEntries} * entry.size();
    {
        std::ofstream file(input, std::ios::binary);
        file << bini_header(static_cast<std::uint32_t>(records_end)) << section_record(0, kMaxEntries);
        for (unsigned i = 0; i < kMaxEntries; ++i) file << entry;
        file << strings;
        ASSERT_TRUE(file.good());
    }
    ASSERT_EQ(fs::file_size(input), records_end + strings.size());

    const long before_kib = peak_rss_kib();
    ASSERT_EQ(BINIToFile(input.c_str(), output.c_str()), INICODEC_OK);
    const long peak_kib = peak_rss_kib();
    std::printf("%u x %u values: %ju bytes in, %ju bytes out, peak RSS %ld KiB (%+ld KiB in the call)\n", kMaxEntries,
                kMaxValues, static_cast<std::uintmax_t>(fs::file_size(input)),
                static_cast<std::uintmax_t>(fs::file_size(output)), peak_kib, peak_kib - before_kib);
    EXPECT_LE(peak_kib - before_kib, 16 * kMiB);  // a few stream buffers; nothing per record

    std::string expected_line = "e = ";
    for (unsigned i = 0; i < kMaxValues; ++i) {
        const char* texts[] = {"640", "1.500000", "Main"};
        expected_line += texts[i % 3];
        expected_line += i + 1 < kMaxValues ? ", " : "\r";
    }
    std::ifstream text(output, std::ios::binary);
    std::string line;
    ASSERT_TRUE(std::getline(text, line));
    EXPECT_EQ(line, "[S]\r");
    unsigned matching = 0;
    for (unsigned i = 0; i < kMaxEntries && std::getline(text, line); ++i) matching += line == expected_line;
    EXPECT_EQ(matching, kMaxEntries);
    ASSERT_TRUE(std::getline(text, line));
    EXPECT_EQ(line, "\r");  // the empty line that closes the section
    EXPECT_FALSE(std::getline(text, line));
}

}  // namespace
