// The inspection library: the check's result, fault, place and sentence for
// every kind of fault, the summary of good files, BINI as JSON byte for byte
// (strings and floats of every kind), floats that read back exactly, and
// lookups on repeated names.
#include "bini/bini.h"
#include "bini/inspect.h"
#include "bini_json_reading.h"
#include "bini_reference.h"
#include "failing_io.h"
#include "memory_bytes.h"
#include "inicodec.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using inicodec_test::bini;
using inicodec_test::bini_header;
using inicodec_test::Bytes;
using inicodec_test::entry;
using inicodec_test::float_bits;
using inicodec_test::float_value;
using inicodec_test::int_value;
using inicodec_test::section;
using inicodec_test::string_value;
using inicodec_test::u16;
using inicodec_test::u32;
using inicodec_test::u8;
using Kind = inicodec::BiniFaultKind;

// The result points into the argument's own storage, so the Bytes object has to outlive every use
// of it and must not be resized meanwhile.
const std::uint8_t* bytes_of(const Bytes& bytes) { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }
// No length travels with the pointer, so callers give it separately, as in bytes_of("S"), 1, which
// leaves the literal's closing NUL out of the name.
const std::uint8_t* bytes_of(const char* text) { return reinterpret_cast<const std::uint8_t*>(text); }

// The example file, 85 bytes: one section of four entries.
const Bytes kWindow = Bytes("BINI") + u32(1) + u32(0x30) +       //  0 magic, version 1, string block at 48
                      section(0, 4) +                             // 12 section "Window" (0), 4 entries
                      entry(7, 1) + string_value(13) +            // 16 "title" (7): 19 string "Main" (13)
                      entry(18, 2) + int_value(640) + int_value(480) +  // 24 "size" (18): 27 640, 32 480
                      entry(23, 1) + float_value(1.5f) +          // 37 "scale" (23): 40 float 1.5
                      entry(29, 0) +                              // 45 "visible" (29), no values
                      Bytes("Window\0title\0Main\0size\0scale\0visible\0", 37);  // 48 the string block

// The string block most fixtures share: "S" at 0, "k" at 2.
const Bytes kBlock("S\0k\0", 4);

// What one run of check_bini leaves behind, with the fault already turned into its sentence, so
// that a test can compare all four parts and print the sentence when a good file is refused.
struct Check {
    std::int32_t result;
    inicodec::BiniSummary summary;
    inicodec::BiniFault fault;
    std::string sentence;
};

// Runs the check and then describes the fault whatever the result was. Tests of good files rely on
// that: they print the sentence if the result is not INICODEC_OK.
Check check(inicodec::ByteSource& in) {
    // Value-initialised, so the result and the sentence have defined contents before check_bini
    // fills in the rest.
    Check c{};
    c.result = inicodec::check_bini(in, c.summary, c.fault);
    char text[inicodec::kFaultTextSize];
    // The arguments are evaluated before assign runs, so text is already filled when the string
    // copies from it. The returned size is the length, without the NUL.
    c.sentence.assign(text, inicodec::describe_bini_fault(c.fault, text));
    return c;
}

// The source lives on this frame, which is enough because Check owns its sentence and keeps no
// reference to the source.
Check check(const Bytes& file) {
    inicodec::MemorySource in(file.data(), file.size());
    return check(in);
}

// Gives the result of the conversion alone; the text goes to a sink that is dropped on return.
// Tests use it to hold the check against the converter.
std::int32_t convert(const Bytes& file) {
    inicodec::MemorySource in(file.data(), file.size());
    inicodec_test::MemorySink out;
    return inicodec::convert_bini(in, out);
}

// The chunk bounds what a single read hands over: with 1 the file arrives a byte at a time, so
// records are split across reads.
std::int32_t write_json(const Bytes& file, std::string& json, std::size_t chunk = SIZE_MAX) {
    inicodec::MemorySource in(file.data(), file.size(), chunk);
    inicodec_test::MemorySink out;
    const std::int32_t result = inicodec::write_bini_json(in, out);
    // Copied whatever the result was, replacing what the caller's string held. Tests of header
    // faults depend on this to see that no output was written.
    json.assign(out.bytes.begin(), out.bytes.end());
    return result;
}

// ---- Faults -----------------------------------------------------------------

struct FaultCase {
    // Doubles as the test's name through the generator given to INSTANTIATE_TEST_SUITE_P, so it
    // must be unique and made of letters, digits and underscores.
    const char* name;
    Bytes file;
    // Written as a number, so the table also pins the numeric values: 1, -5 and -1 are what the
    // later tests know as INICODEC_NOT_BINI, INICODEC_MALFORMED_BINI and INICODEC_BAD_VALUE_TYPE.
    std::int32_t result;
    Kind kind;
    // Where the faulty field or record begins, not where the file ends. A value record at 19 of
    // which four bytes exist is told at 19, although the file ends at 23.
    std::uint64_t at;
    const char* sentence;
};

// GoogleTest finds this overload by the argument's type and prints the name; without it a failing
// case would be shown as a dump of the struct's bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// The table fixes the order in which things are tested. "BX" is too short for a header, yet its
// second byte already differs from the magic, so it is bad magic; an empty file has no wrong byte
// and is cut short. Six bytes give 1, but ten bytes, with magic and version read and only the
// offset cut, give -5.
std::vector<FaultCase> fault_cases() {
    // Places follow from the record sizes: 4 bytes for a section, 3 for an entry, 5 for a value.
    // The second value of the first entry thus begins at 12 + 4 + 3 + 5 = 24. Sections, entries
    // and values are counted from 1, and entries start again in each section: type 4 at byte 34 is
    // in entry 2 of section 2, though it is the file's third entry. An offset equal to the block's
    // size is already outside.
    return {
        {"EmptyFile", "", 1, Kind::kHeaderCutShort, 0, "header cut short: the file ends after 0 of its 12 bytes (byte 0)"},
        {"ShortFileWithOtherBytes", "BX", 1, Kind::kBadMagic, 0, "not a BINI file: it starts with 42 58, not \"BINI\" (byte 0)"},
        {"LowerCaseMagic",
         Bytes("bini") + u32(1) + u32(12),  // 0 magic "bini"
         1, Kind::kBadMagic, 0, "not a BINI file: it starts with 62 69 6E 69, not \"BINI\" (byte 0)"},
        {"ShorterThanEightBytes",
         Bytes("BINI") + u16(1),  // 0 magic; 4 half a version
         1, Kind::kHeaderCutShort, 0, "header cut short: the file ends after 6 of its 12 bytes (byte 0)"},
        {"VersionTwo",
         Bytes("BINI") + u32(2) + u32(12),  // 0 magic; 4 version 2
         1, Kind::kBadVersion, 4, "BINI version 2, not 1 (byte 4)"},
        {"EndsInsideTheOffsetField",
         Bytes("BINI") + u32(1) + u16(12),  // 0 magic; 4 version 1; 8 half an offset
         -5, Kind::kHeaderCutShort, 0, "header cut short: the file ends after 10 of its 12 bytes (byte 0)"},
        {"StringBlockBeyondTheEnd",
         bini_header(1000) +  // 0 magic, version 1, string block at 1000
             section(0, 0),   // 12 a section; the file ends at 16
         -5, Kind::kBlockBeyondFile, 8, "string block offset 1000 past the end of the file of 16 bytes (byte 8)"},
        {"EndsInsideASectionRecord",
         bini_header(14) +  // 0 string block at 14: empty, the file ends there
             u16(0),        // 12 two of a section record's four bytes
         -5, Kind::kRecordCutShort, 12,
         "section record cut short: the file ends after 2 of its 4 bytes at section 1 (byte 12)"},
        {"EndsInsideAnEntryRecord",
         bini_header(16) +       // 0 string block at 16
             section(0, 1) +     // 12 section "S" (0), 1 entry
             Bytes("S\0", 2),    // 16 the block "S", read as two of the entry's three bytes
         -5, Kind::kRecordCutShort, 16,
         "entry record cut short: the file ends after 2 of its 3 bytes at entry 1 of section 1 (byte 16)"},
        {"EndsInsideAValueRecord",
         bini_header(19) +       // 0 string block at 19
             section(0, 1) +     // 12 section "S" (0), 1 entry
             entry(2, 1) +       // 16 entry "k" (2), 1 value
             kBlock,             // 19 the block, read as four of the value's five bytes
         -5, Kind::kRecordCutShort, 19,
         "value record cut short: the file ends after 4 of its 5 bytes at value 1 of entry 1 of section 1 (byte 19)"},
        {"SectionNameAtTheBlocksEnd",
         bini(section(0, 0) +       // 12 section "S" (0), no entries
                  section(4, 0),    // 16 section named at 4: the block's size
              kBlock),              // 20 the block
         -5, Kind::kNameOutsideBlock, 16,
         "section name offset 4 past the string block of 4 bytes at section 2 (byte 16)"},
        {"NoNamesInAnEmptyBlock",
         bini_header(16) +       // 0 string block at 16: empty
             section(0, 0),      // 12 section named at 0
         -5, Kind::kNameOutsideBlock, 12,
         "section name offset 0 past the string block of 0 bytes at section 1 (byte 12)"},
        {"EntryNameOutsideTheBlock",
         bini(section(0, 1) +          // 12 section "S" (0), 1 entry
                  entry(0xFFFF, 0),    // 16 entry named at 65535
              kBlock),
         -5, Kind::kNameOutsideBlock, 16,
         "entry name offset 65535 past the string block of 4 bytes at entry 1 of section 1 (byte 16)"},
        {"StringOffsetAtTheBlocksEnd",
         bini(section(0, 1) +                            // 12 section "S" (0), 1 entry
                  entry(2, 2) + int_value(1) +           // 16 entry "k" (2), 2 values: 19 integer 1
                  string_value(4),                       // 24 string at 4: the block's size
              kBlock),
         -5, Kind::kStringOutsideBlock, 24,
         "string offset 4 past the string block of 4 bytes at value 2 of entry 1 of section 1 (byte 24)"},
        {"StringOffsetFarOutside",
         bini(section(0, 1) +                           // 12 section "S" (0), 1 entry
                  entry(2, 1) +                         // 16 entry "k" (2), 1 value
                  string_value(0xFFFFFFFF),             // 19 string at 2^32 - 1
              kBlock),
         -5, Kind::kStringOutsideBlock, 19,
         "string offset 4294967295 past the string block of 4 bytes at value 1 of entry 1 of section 1 (byte 19)"},
        {"TypeZeroAtTheSecondValue",
         bini(section(0, 1) +                            // 12 section "S" (0), 1 entry
                  entry(2, 2) + int_value(1) +           // 16 entry "k" (2), 2 values: 19 integer 1
                  u8(0) + u32(0),                        // 24 type 0
              kBlock),
         -1, Kind::kBadValueType, 24, "value type 0 (not 1, 2 or 3) at value 2 of entry 1 of section 1 (byte 24)"},
        {"TypeFourInTheSecondSection",
         bini(section(0, 1) + entry(2, 0) +            // 12 section "S": 16 entry "k", no values
                  section(0, 2) +                      // 19 section "S", 2 entries
                  entry(2, 1) + int_value(5) +         // 23 entry "k": 26 integer 5
                  entry(2, 1) + u8(4) + u32(0),        // 31 entry "k": 34 type 4
              kBlock),
         -1, Kind::kBadValueType, 34, "value type 4 (not 1, 2 or 3) at value 1 of entry 2 of section 2 (byte 34)"},
    };
}

// Carries the table's row to the TEST_P bodies. The plain TEST(Fault, ...) cases below do not
// derive from it: they run in the suite "Fault", while the rows run in "Cases/Fault".
class Fault : public testing::TestWithParam<FaultCase> {};

// Kind, place and sentence are compared separately, so a failure shows whether the check found the
// wrong thing or only worded it wrongly.
TEST_P(Fault, IsToldWithItsPlaceAndSentence) {
    const FaultCase& c = GetParam();
    const Check found = check(c.file);
    EXPECT_EQ(found.result, c.result);
    EXPECT_EQ(found.fault.kind, c.kind);
    EXPECT_EQ(found.fault.at, c.at);
    EXPECT_EQ(found.sentence, c.sentence);
}

// The fixtures are what they claim: BINIToFile and the reference give the
// same result, and so do the JSON writer and the lookup.
TEST_P(Fault, EveryWayOfReadingGivesBINIToFilesResult) {
    const FaultCase& c = GetParam();
    EXPECT_EQ(convert(c.file), c.result);
    // The reference reads the same bytes with code of its own, so a row whose expected result is
    // wrong fails here too, instead of merely agreeing with the library.
    EXPECT_EQ(inicodec_test::bini_to_text(bytes_of(c.file), c.file.size()).result, c.result);
    std::string json;
    EXPECT_EQ(write_json(c.file, json), c.result);
    inicodec::MemorySource in(c.file.data(), c.file.size());
    // "S" and "k" are the names at 0 and 2 in the shared block, so in some rows the lookup has a
    // match before it meets the fault. In the row with type 4, entry "k" at 16 matches and the
    // fault comes at 34.
    inicodec::BiniLookup lookup(in, bytes_of("S"), 1, bytes_of("k"), 1);
    inicodec::BiniEntryMatch match;
    bool found = false;
    // Looking for the last match means reading to the end of the records, so a fault behind an
    // earlier match still decides the result. Whether a match was found is left unchecked.
    EXPECT_EQ(lookup.last(match, found), c.result);
}

// The last argument replaces GoogleTest's numbered suffixes with the rows' names, so one row can
// be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, Fault, testing::ValuesIn(fault_cases()),
                         [](const testing::TestParamInfo<FaultCase>& param_info) { return std::string(param_info.param.name); });

// Reads of the records fail at `from` and beyond (up to the string block,
// which is read first and whole).
class RecordsFailFrom final : public inicodec::ByteSource {
public:
    // The inner source is given a chunk of 1 so that a read starting before `from` cannot run
    // across it. The first failing read then starts exactly at `from`.
    RecordsFailFrom(const Bytes& file, std::size_t from, std::size_t block)
        : inner_(file.data(), file.size(), 1), from_(from), block_(block) {}
    std::ptrdiff_t read(std::uint8_t* dst, std::size_t capacity) override {
        // The failing range is half open: a read at block_ or later succeeds, which lets the
        // string block load before the records are tried. With from 17, the section record at 12
        // to 15 and byte 16 come through, and the read at 17 fails.
        if (at_ >= from_ && at_ < block_) return -1;
        const std::ptrdiff_t got = inner_.read(dst, capacity);
        // Keeps the position in step with the inner source; the test above compares this position,
        // not a count of bytes read so far.
        at_ += static_cast<std::size_t>(got);
        return got;
    }
    bool seek(std::uint64_t offset) override {
        // A seek moves the position that read tests, so jumping to the string block and back to
        // the records switches failures off and on again.
        at_ = static_cast<std::size_t>(offset);
        return inner_.seek(offset);
    }
    // The size is passed on unharmed, so the header and the block offset still check out and the
    // failure shows up in the records.
    bool size(std::uint64_t& out) override { return inner_.size(out); }

private:
    inicodec::MemorySource inner_;
    // The first offset that fails, and the offset from which reads succeed again.
    std::size_t from_, block_;
    std::size_t at_ = 0;
};

// The place told is the start of the record being read, not the byte at which the read failed. The
// offsets are therefore chosen inside records: 17 is told as byte 16, and 44, the last byte of the
// value "scale", as byte 40.
TEST(Fault, ReadErrorsAreToldWhereTheyHappen) {
    // Returns a factory instead of a source, with `good` captured by value because the inner
    // lambda runs after this one has returned.
    auto failing_at = [](std::size_t good) {
        return [good] { return std::make_unique<inicodec_test::FailingSource>(bytes_of(kWindow), kWindow.size(), good, 1); };
    };
    // 48 is where kWindow's string block begins, the end of the range that fails.
    auto records_failing_from = [](std::size_t from) {
        return [from] { return std::make_unique<RecordsFailFrom>(kWindow, from, 48); };
    };
    const struct {
        // A function, since reading moves a source's position: the check and the conversion below
        // each need a fresh one.
        std::function<std::unique_ptr<inicodec::ByteSource>()> source;
        // Byte 2 lies within the 12 header bytes and 0x35, or 53, within the string block at 48 to
        // 84. Both are told at the start of their part, 0 and 48.
        const char* sentence;
    } cases[] = {
        {failing_at(2), "read error in the header (byte 0)"},
        {failing_at(0x35), "read error in the string block (byte 48)"},
        {records_failing_from(12), "read error at section 1 (byte 12)"},
        {records_failing_from(17), "read error at entry 1 of section 1 (byte 16)"},
        {records_failing_from(44), "read error at value 1 of entry 3 of section 1 (byte 40)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        // Holds the source for as long as the check reads from it.
        const auto source = c.source();
        const Check found = check(*source);
        EXPECT_EQ(found.result, INICODEC_INPUT_ERROR);
        EXPECT_EQ(found.fault.kind, Kind::kReadError);
        EXPECT_EQ(found.sentence, c.sentence);
        inicodec_test::MemorySink out;
        // The temporary pointer lives to the end of the full expression, so its source outlasts
        // the conversion.
        EXPECT_EQ(inicodec::convert_bini(*c.source(), out), INICODEC_INPUT_ERROR);
    }
}

// A file of `size` bytes that begins with `header` and holds zeros after it,
// without the memory for them.
class LargeSource final : public inicodec::ByteSource {
public:
    // The size is 64 bits wide so that a 32-bit host can be offered a file larger than its address
    // space. The header is copied into a member, and only those bytes take up memory.
    LargeSource(const Bytes& header, std::uint64_t size) : header_(header), size_(size) {}
    std::ptrdiff_t read(std::uint8_t* dst, std::size_t capacity) override {
        const std::uint64_t left = size_ - at_;
        // The comparison is made in 64 bits and only the smaller number is narrowed. Narrowing
        // first would turn 5 GiB left into 1 GiB where size_t has 32 bits.
        const std::size_t n = left < capacity ? static_cast<std::size_t>(left) : capacity;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t at = at_ + i;
            // The offset is compared with the header's size before it is narrowed for the index;
            // cast first, an offset just past 4 GiB would wrap around and show header bytes again.
            dst[i] = at < header_.size() ? static_cast<std::uint8_t>(header_[static_cast<std::size_t>(at)]) : 0;
        }
        // Once at_ reaches size_, the next read has nothing left and returns 0, the end of the
        // file.
        at_ += n;
        return static_cast<std::ptrdiff_t>(n);
    }
    bool seek(std::uint64_t offset) override {
        at_ = offset;
        // Seeking to the end itself is allowed; only offsets beyond it are refused.
        return offset <= size_;
    }
    bool size(std::uint64_t& out) override {
        // Told in full 64 bits, because the size is what the string block's length is worked out
        // from.
        out = size_;
        return true;
    }

private:
    Bytes header_;
    std::uint64_t size_;
    std::uint64_t at_ = 0;
};

// On a 32-bit host a string block past the address space, or too near its
// size for BINIToFile's block, slack and map, is out of memory for both.
TEST(Fault, AStringBlockBeyondTheAddressSpaceIsOutOfMemoryAsInBINIToFile) {
    // With a wider size_t both sizes could be addressed, and the expected result would then depend
    // on how much memory the machine has.
    if (SIZE_MAX > UINT32_MAX) GTEST_SKIP() << "for 32-bit hosts";
    // The first size, 5 GiB, does not fit in 32 bits at all. The second does, but its block of
    // 0xFFFF0000 - 12 = 4294901748 bytes leaves only 65548 below 2^32 for everything else.
    for (const std::uint64_t size : {std::uint64_t{5} << 30, std::uint64_t{0xFFFF0000u}}) {
        // A block offset of 12 puts the string block right behind the header: there are no
        // records, and the block is the whole file less 12 bytes.
        const Bytes header = bini_header(12);
        LargeSource in(header, size);
        const Check found = check(in);
        EXPECT_EQ(found.result, INICODEC_OUT_OF_MEMORY) << size;
        // The sentence has to show the full size, 5368709108 bytes for the first file, and not a
        // value cut to the host's 32 bits.
        EXPECT_EQ(found.sentence, "no memory for the string block of " + std::to_string(size - 12) + " bytes (byte 12)");
        // A second source, because the check has already moved the first one's position.
        LargeSource again(header, size);
        inicodec_test::MemorySink out;
        EXPECT_EQ(inicodec::convert_bini(again, out), INICODEC_OUT_OF_MEMORY) << size;
    }
}

// Builds the faults by hand, so the wording is tested without having to run out of memory.
TEST(Fault, MemoryFaultsHaveSentencesToo) {
    using inicodec::BiniPlace;
    inicodec::BiniFault block;
    block.kind = Kind::kOutOfMemory;
    block.place = BiniPlace::kStringBlock;
    block.at = 48;
    // Above 2^31 - 1 = 2147483647, so a number treated as signed 32 bits on its way into the
    // sentence would show up negative.
    block.found = 3000000000u;
    // Only the kind is set here. With its other fields at their defaults, a memory fault reads as
    // one of the read buffer, and its sentence names no byte.
    inicodec::BiniFault buffer;
    buffer.kind = Kind::kOutOfMemory;
    char text[inicodec::kFaultTextSize];
    inicodec::describe_bini_fault(block, text);
    EXPECT_STREQ(text, "no memory for the string block of 3000000000 bytes (byte 48)");
    inicodec::describe_bini_fault(buffer, text);
    EXPECT_STREQ(text, "no memory for the read buffer");
    // The result is derived from the fault alone, without a file or a check having been run.
    EXPECT_EQ(inicodec::bini_fault_result(block), INICODEC_OUT_OF_MEMORY);
}

// The longest sentence fits, its numbers whole.
TEST(Fault, TheLongestSentenceFits) {
    inicodec::BiniFault fault;
    // A cut value record names the most numbers: the bytes present, the record's size, the value,
    // entry and section, and the byte.
    fault.kind = Kind::kRecordCutShort;
    fault.place = inicodec::BiniPlace::kValue;
    // UINT64_MAX has 20 digits, the longest a 64-bit number can be, and UINT32_MAX has 10, so no
    // real file can make the sentence longer.
    fault.at = fault.section = UINT64_MAX;
    fault.entry = fault.value = UINT32_MAX;
    fault.found = fault.limit = UINT64_MAX;
    char text[inicodec::kFaultTextSize];
    const std::size_t size = inicodec::describe_bini_fault(fault, text);
    // Equal lengths show that the text ends in a NUL and that the returned size counts what was
    // really written, not what would have been needed.
    EXPECT_EQ(std::strlen(text), size);
    // The byte stands at the very end of the sentence, so finding it with its closing bracket
    // shows that nothing was cut off.
    EXPECT_NE(std::string(text).find("(byte 18446744073709551615)"), std::string::npos) << text;
}

// ---- Summary ----------------------------------------------------------------

TEST(Summary, OfTheExampleFile) {
    // The sums can be followed in kWindow's layout: the last entry at 45 takes 3 bytes, so the
    // records end at 48, where the block begins, and 48 + 37 = 85 is the file's size.
    const Check c = check(kWindow);
    ASSERT_EQ(c.result, INICODEC_OK) << c.sentence;
    EXPECT_EQ(c.fault.kind, Kind::kNone);
    EXPECT_EQ(c.summary.file_size, 85u);
    EXPECT_EQ(c.summary.string_block_offset, 48u);
    EXPECT_EQ(c.summary.string_block_size, 37u);
    EXPECT_EQ(c.summary.records_end, 48u);
    EXPECT_EQ(c.summary.sections, 1u);
    EXPECT_EQ(c.summary.entries, 4u);
    EXPECT_EQ(c.summary.integers, 2u);
    EXPECT_EQ(c.summary.floats, 1u);
    EXPECT_EQ(c.summary.strings, 1u);
    // Six NULs end six strings in the block; five of them are names of the section and its
    // entries, and "Main" is a value.
    EXPECT_EQ(c.summary.stored_strings, 6u);
    // The offsets used are 0, 7, 13, 18, 23 and 29: each stored string is referred to once, so
    // both counts agree here. The next test pulls them apart.
    EXPECT_EQ(c.summary.referred_strings, 6u);
    EXPECT_EQ(c.summary.unterminated_references, 0u);
}

TEST(Summary, StringsSharedReferredIntoAndUnterminated) {
    // The block: "S" 0, "k" 2, "line1\nline2" 4, "" 16, then "tail" at 17
    // without its NUL.
    const Bytes block("S\0k\0line1\nline2\0\0tail", 21);
    // The records take 4 + 18 + 13 + 4 = 39 bytes, which puts the block at 51. Offset 10 is 4 plus
    // the six bytes of "line1" and its line feed, so it points into the middle of a stored string.
    const Bytes file = bini(section(0, 2) +                                        // 12 section "S"
                                entry(2, 3) + string_value(4) + string_value(10) +  // 16 "k": line1.., line2 (inside it)
                                string_value(4) +                                   //    line1.. again
                                entry(17, 2) + string_value(17) + int_value(7) +    // 34 "tail": tail, 7
                                section(2, 0),                                      // 47 section "k"
                            block);
    const Check c = check(file);
    ASSERT_EQ(c.result, INICODEC_OK) << c.sentence;
    EXPECT_EQ(c.summary.sections, 2u);
    EXPECT_EQ(c.summary.entries, 2u);
    // String values are counted as often as they occur, so the two uses of offset 4 count twice.
    EXPECT_EQ(c.summary.strings, 4u);
    EXPECT_EQ(c.summary.integers, 1u);
    EXPECT_EQ(c.summary.stored_strings, 5u);    // S, k, line1\nline2, "", tail
    // Distinct offsets count once however often they are used: 2 names both an entry and a
    // section. Offset 10 counts although no stored string starts there, and the empty string at 16
    // does not, since nothing refers to it.
    EXPECT_EQ(c.summary.referred_strings, 5u);  // 0, 2, 4, 10, 17
    // This one counts references, not offsets: "tail" at 17 is used as an entry's name and as a
    // value, and both run to the end of the block without meeting a NUL.
    EXPECT_EQ(c.summary.unterminated_references, 2u);
}

TEST(Summary, RecordsRunningPastTheBlockOffsetAndNoRecordsAtAll) {
    // The block starts at 14, inside the section record, which is read
    // whole: its entry count is the block's first two bytes (0).
    const Check past = check(bini_header(14) + u16(2) + Bytes("\0\0S\0", 4));
    // Records are read while they start before the block, so a section starting at 12 is taken
    // whole although the block begins at 14. Its name offset 2 leads to "S" at 16.
    ASSERT_EQ(past.result, INICODEC_OK) << past.sentence;
    EXPECT_EQ(past.summary.sections, 1u);
    // The end is where reading stopped, 12 + 4 = 16, which is two bytes into the block and not its
    // start at 14.
    EXPECT_EQ(past.summary.records_end, 16u);
    EXPECT_EQ(past.summary.stored_strings, 3u);  // "", "", "S"
    // A block offset below 12: no records, the header is part of the block.
    const Check none = check(bini_header(0) + kBlock);
    ASSERT_EQ(none.result, INICODEC_OK) << none.sentence;
    EXPECT_EQ(none.summary.sections, 0u);
    // With offset 0 the block is the whole file: 12 header bytes and the 4 of kBlock.
    EXPECT_EQ(none.summary.string_block_size, 16u);
    // Records begin behind the header, so their end stays at 12 even when the block's offset is
    // lower.
    EXPECT_EQ(none.summary.records_end, 12u);
}

// ---- BINI as JSON -----------------------------------------------------------

TEST(Json, OfTheExampleFile) {
    std::string json;
    ASSERT_EQ(write_json(kWindow, json), INICODEC_OK);
    // Compared as one text, so spacing, commas and line breaks are pinned as well. An entry
    // without values still gets its empty list, which keeps it apart from one that is missing.
    EXPECT_EQ(json,
              "{\"sections\": [\n"
              "  {\"name\": \"Window\", \"entries\": [\n"
              "    {\"name\": \"title\", \"values\": [\"Main\"]},\n"
              "    {\"name\": \"size\", \"values\": [640, 480]},\n"
              "    {\"name\": \"scale\", \"values\": [1.5]},\n"
              "    {\"name\": \"visible\", \"values\": []}\n"
              "  ]}\n"
              "]}\n");
    // The same when the file arrives a byte at a time.
    std::string again;
    // Fed this way, records and numbers are split between reads, so a reader that took a short
    // read for the end of the file would fail here.
    ASSERT_EQ(write_json(kWindow, again, 1), INICODEC_OK);
    EXPECT_EQ(again, json);
}

TEST(Json, EmptySectionsAndFiles) {
    std::string json;
    // The entryless sections stand first and last around a filled one, so the comma and the
    // closing brackets are tried after both kinds. "S" occurs twice and stays two objects, in file
    // order.
    ASSERT_EQ(write_json(bini(section(0, 0) + section(2, 1) + entry(0, 0) + section(0, 0), kBlock), json),
              INICODEC_OK);
    EXPECT_EQ(json,
              "{\"sections\": [\n"
              "  {\"name\": \"S\", \"entries\": []},\n"
              "  {\"name\": \"k\", \"entries\": [\n"
              "    {\"name\": \"S\", \"values\": []}\n"
              "  ]},\n"
              "  {\"name\": \"S\", \"entries\": []}\n"
              "]}\n");
    // The block begins at 12, right behind the header, so no record is read and the list closes on
    // the line where it opened.
    ASSERT_EQ(write_json(bini_header(12) + kBlock, json), INICODEC_OK);
    EXPECT_EQ(json, "{\"sections\": []}\n");
}

// One value and the text it must become inside the "values" list; the test adds the section and
// entry around it.
struct JsonValueCase {
    const char* name;
    Bytes value;  // a value record, its strings at 4 in the block
    // Appended to kBlock's 4 bytes, which is why the string values in the table refer to offset 4.
    // Numbers leave it empty.
    Bytes strings;
    const char* json;
};

// Prints a failing row by its name instead of as raw bytes.
void PrintTo(const JsonValueCase& c, std::ostream* os) { *os << c.name; }

// Comparing bits tells 0.0 from -0.0, which == calls equal.
std::uint32_t bits_of(float value) {
    std::uint32_t bits;
    // memcpy reads the float's representation without breaking the aliasing rules, as a pointer
    // cast would.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Finite floats take the shorter of fixed and scientific form, fixed on a tie, and ".0" is added
// only after that choice: 10000 and 1e+04 both have five characters, so fixed wins, while 100000
// loses to 1e+05. Fixed form pads with zeros: -71735926784 needs only the digits 7173593, and
// 71735930000 is one character shorter than 7.173593e+10. A NaN keeps its sign but not its
// payload. A string that is not valid UTF-8 goes to hex as a whole, its readable bytes included.
const JsonValueCase kJsonValues[] = {
    {"IntegerMinusOne", int_value(0xFFFFFFFF), "", "-1"},
    {"IntegerMin", int_value(0x80000000), "", "-2147483648"},
    {"IntegerMax", int_value(0x7FFFFFFF), "", "2147483647"},
    {"FloatWithFraction", float_value(1.5f), "", "1.5"},
    {"FloatWholeShowsItsPoint", float_value(640.0f), "", "640.0"},
    {"FloatSmallInShortestForm", float_value(1e-7f), "", "1e-07"},
    {"FloatLargeInShortestForm", float_value(1e10f), "", "1e+10"},
    {"FloatFixedOnATie", float_value(10000.0f), "", "10000.0"},  // as long as 1e+04
    {"FloatScientificWhenShorter", float_value(100000.0f), "", "1e+05"},
    {"FloatSmallFixed", float_value(0.001f), "", "0.001"},
    {"FloatFewestDigitsPaddedWithZeros", float_value(-71735926784.0f), "", "-71735930000.0"},
    {"FloatTenth", float_value(0.1f), "", "0.1"},
    {"FloatZero", float_bits(0x00000000), "", "0.0"},
    {"FloatNegativeZero", float_bits(0x80000000), "", "-0.0"},
    {"FloatLargest", float_bits(0x7F7FFFFF), "", "3.4028235e+38"},
    {"FloatMostNegative", float_bits(0xFF7FFFFF), "", "-3.4028235e+38"},
    {"FloatSmallestNormal", float_bits(0x00800000), "", "1.1754944e-38"},
    {"FloatSmallestSubnormal", float_bits(0x00000001), "", "1e-45"},
    {"FloatLargestSubnormal", float_bits(0x807FFFFF), "", "-1.1754942e-38"},
    {"FloatTwoToThe24", float_bits(0x4B800000), "", "16777216.0"},
    {"FloatNineDigitsWhole", float_value(123456792.0f), "", "123456790.0"},
    {"Infinity", float_bits(0x7F800000), "", "{\"float\": \"inf\"}"},
    {"NegativeInfinity", float_bits(0xFF800000), "", "{\"float\": \"-inf\"}"},
    {"QuietNan", float_bits(0x7FC00000), "", "{\"float\": \"nan\"}"},
    {"SignallingNanWithPayload", float_bits(0x7F800001), "", "{\"float\": \"nan\"}"},
    {"NegativeNan", float_bits(0xFFC00001), "", "{\"float\": \"-nan\"}"},
    {"EmptyString", string_value(4), Bytes("\0", 1), "\"\""},
    {"QuotesAndBackslashes", string_value(4), Bytes("a\"b\\c/\0", 7), "\"a\\\"b\\\\c/\""},
    {"ControlCharacters", string_value(4), Bytes("\x01\x1f\n\r\t\b\f\x1a\x7f\0", 10),
     "\"\\u0001\\u001f\\n\\r\\t\\b\\f\\u001a\x7f\""},
    {"Utf8AsItIs", string_value(4), Bytes("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\0", 14),
     "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\""},
    {"Latin1InHex", string_value(4), Bytes("A\xff\0", 3), "{\"hex\": \"41ff\"}"},
    {"OverlongInHex", string_value(4), Bytes("\xc0\xaf\0", 3), "{\"hex\": \"c0af\"}"},
    {"SurrogateInHex", string_value(4), Bytes("\xed\xa0\x80\0", 4), "{\"hex\": \"eda080\"}"},
    {"PastU10FFFFInHex", string_value(4), Bytes("\xf4\x90\x80\x80\0", 5), "{\"hex\": \"f4908080\"}"},
    {"CutCharacterInHex", string_value(4), Bytes("x\xe2\x82\0", 4), "{\"hex\": \"78e282\"}"},
    {"LoneContinuationInHex", string_value(4), Bytes("\x80\0", 2), "{\"hex\": \"80\"}"},
    {"ControlCharactersInHexAsBytes", string_value(4), Bytes("\n\"\xfe\0", 4), "{\"hex\": \"0a22fe\"}"},
    {"LastStringWithoutItsNul", string_value(4), Bytes("tail"), "\"tail\""},
};

// Hands each row of kJsonValues to the test below.
class JsonValue : public testing::TestWithParam<JsonValueCase> {};

// Tests the value in two ways: its exact JSON, and whether that JSON still carries enough to
// rebuild the converter's text. The second catches an expected string in the table that is itself
// wrong.
TEST_P(JsonValue, IsWrittenInItsForm) {
    const JsonValueCase& c = GetParam();
    // Section "S" (0) with entry "k" (2) holding the one value.
    const Bytes file = bini(section(0, 1) + entry(2, 1) + c.value, kBlock + c.strings);
    std::string json;
    ASSERT_EQ(write_json(file, json), INICODEC_OK);
    EXPECT_EQ(json, std::string("{\"sections\": [\n  {\"name\": \"S\", \"entries\": [\n    {\"name\": \"k\", \"values\": [") +
                        c.json + "]}\n  ]}\n]}\n");
    // Read back, it stands for BINIToFile's text.
    inicodec_test::JsonBini read;
    // An empty string from the reader means that it found nothing wrong; otherwise its message is
    // shown.
    ASSERT_EQ(inicodec_test::read_bini_json(json, read), "");
    const inicodec_test::BiniText expected = inicodec_test::bini_to_text(bytes_of(file), file.size());
    // The text rebuilt from the JSON passes through text_mode_write so that it has the same line
    // ends as the reference's text, which is compared as it comes.
    const inicodec_test::ByteVector text = inicodec_test::text_mode_write(bytes_of(read.text), read.text.size());
    EXPECT_EQ(Bytes(text.begin(), text.end()), Bytes(expected.text.begin(), expected.text.end()));
}

// Rows are named in the same way as the Fault cases, so the names must be unique here as well.
INSTANTIATE_TEST_SUITE_P(Cases, JsonValue, testing::ValuesIn(kJsonValues),
                         [](const testing::TestParamInfo<JsonValueCase>& param_info) { return std::string(param_info.param.name); });

TEST(Json, NamesThatAreNotUtf8AreInHex) {
    // The block holds the byte FF at 0, an empty string at 2 and "a", line feed, "b" at 3. The
    // section takes the first and the entry the last.
    const Bytes file = bini(section(0, 1) + entry(3, 0), Bytes("\xff\0\0a\nb\0", 7));
    std::string json;
    ASSERT_EQ(write_json(file, json), INICODEC_OK);
    // The form is chosen for each name by itself: the section's goes to hex, while the entry's
    // inside it stays a string with its line feed escaped.
    EXPECT_EQ(json,
              "{\"sections\": [\n"
              "  {\"name\": {\"hex\": \"ff\"}, \"entries\": [\n"
              "    {\"name\": \"a\\nb\", \"values\": []}\n"
              "  ]}\n"
              "]}\n");
}

// Long strings are written whole in both forms. Their 1000 bytes grow on the way out, so a writer
// that works in pieces has to join them without loss.
TEST(Json, LongStringsEscapedAndInHexWhole) {
    Bytes text;
    // Every third byte is a line feed, 334 in all, each becoming two characters, so escapes fall
    // at many different positions.
    for (int i = 0; i < 1000; ++i) text += static_cast<char>(i % 3 == 0 ? '\n' : 'a' + i % 26);
    // One invalid byte at the very end sends the whole string to hex, 2002 digits for its 1001
    // bytes. The writer cannot decide before it has looked at the last byte.
    const Bytes hex_text = text + "\xff";
    // The block is "S" and its NUL, the text from 2 to 1001, a NUL at 1002, then the second string
    // at 3 + 1000 = 1003. The entry shares the section's name at 0.
    const Bytes file = bini(section(0, 1) + entry(0, 2) + string_value(2) + string_value(static_cast<std::uint32_t>(3 + text.size())),
                            Bytes("S\0", 2) + text + Bytes("\0", 1) + hex_text + Bytes("\0", 1));
    std::string json;
    ASSERT_EQ(write_json(file, json), INICODEC_OK);
    inicodec_test::JsonBini read;
    ASSERT_EQ(inicodec_test::read_bini_json(json, read), "");
    // Asserted, not expected, because the next lines index the list.
    ASSERT_EQ(read.values.size(), 2u);
    // The decoded bytes are compared, not the JSON, so this holds wherever the writer splits its
    // output.
    EXPECT_EQ(read.values[0].bytes, text);
    EXPECT_EQ(read.values[1].bytes, hex_text);
}

TEST(Json, MalformedFilesGiveBINIToFilesResultAndHeaderFaultsNoOutput) {
    std::string json;
    // The block offset 1000 lies past the file's 16 bytes. That is known from the header alone, so
    // the opening of the JSON must not have been written yet.
    EXPECT_EQ(write_json(bini_header(1000) + section(0, 0), json), INICODEC_MALFORMED_BINI);
    EXPECT_EQ(json, "");
    EXPECT_EQ(write_json(Bytes("BINI") + u32(2) + u32(12), json), INICODEC_NOT_BINI);
    EXPECT_EQ(json, "");
}

TEST(Json, AFailedOutputIsAnOutputError) {
    // The example's JSON is longer than 100 bytes, so each limit is too small for it, from a sink
    // with no room to one that stops partway through the entries.
    for (std::size_t limit : {std::size_t{0}, std::size_t{10}, std::size_t{100}}) {
        inicodec::MemorySource in(kWindow.data(), kWindow.size());
        inicodec_test::LimitedSink out(limit);
        EXPECT_EQ(inicodec::write_bini_json(in, out), INICODEC_OUTPUT_ERROR) << limit;
    }
}

// Every float comes back as the same float (NaNs aside), and its text
// always shows that it is one.
void expect_round_trip(std::uint32_t bits) {
    // The argument must be the bits of a finite float: infinities have a form of their own in the
    // JSON. An ASSERT that fails returns from this helper only, and the caller's loop goes on.
    float value;
    std::memcpy(&value, &bits, sizeof value);
    char text[inicodec::kJsonFloatText];
    const std::size_t size = inicodec::format_json_float(value, text);
    // The size stays below the buffer's, so the text did not fill it to the brim.
    ASSERT_LT(size, sizeof text);
    const std::string shown(text, size);
    // Without a point or an exponent, 640 would read back as an integer and the value's type would
    // be lost; "640.0" and "1e+05" both pass.
    ASSERT_NE(shown.find_first_of(".e"), std::string::npos) << shown;
    float back = 0;
    // from_chars takes the end of the text explicitly, so no NUL is needed, and it ignores the
    // locale, in which a comma might stand for the point.
    const auto parsed = std::from_chars(text, text + size, back);
    // Stopping at text + size shows that the whole text belongs to the number; characters left
    // over would otherwise go unnoticed.
    ASSERT_TRUE(parsed.ec == std::errc() && parsed.ptr == text + size) << shown;
    ASSERT_EQ(bits_of(back), bits) << shown;
}

// splitmix64: the same values on every platform.
std::uint64_t next_random(std::uint64_t& state) {
    // The state goes up by an odd constant, wrapping modulo 2^64, so it runs through all 2^64
    // values before it repeats. The caller keeps it, and a fixed start gives a fixed sequence.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

TEST(JsonFloat, EveryKindOfFloatReadsBackExactly) {
    // Chosen at the edges where the spacing between neighbouring floats changes or ends, which
    // random mantissas would hardly ever hit.
    const std::uint32_t classes[] = {
        0x00000000, 0x80000000,              // zero and negative zero
        0x00000001, 0x00000002, 0x007FFFFF,  // subnormals: smallest, next, largest
        0x80000001, 0x807FFFFF,              // negative subnormals
        0x00800000, 0x00800001, 0x80800000,  // smallest normals
        0x7F7FFFFF, 0xFF7FFFFF, 0x7F7FFFFE,  // largest
        0x3F800000, 0x3F800001, 0x3F7FFFFF,  // 1 and its neighbours
        0x4B7FFFFF, 0x4B800000, 0x4B800001,  // around 2^24
        0x3DCCCCCD, 0x33D6BF95,              // 0.1, 1e-7
    };
    for (std::uint32_t bits : classes) expect_round_trip(bits);
    // Each exponent, with random mantissas and signs.
    std::uint64_t state = 24;
    // Stops before 255, the exponent of infinities and NaNs. Exponent 0 stays in, for the
    // subnormals.
    for (std::uint32_t exponent = 0; exponent < 255; ++exponent) {
        for (int i = 0; i < 2000; ++i) {
            // Keeps the low 32 of the 64 random bits.
            const auto random = static_cast<std::uint32_t>(next_random(state));
            // The mask keeps the random sign and the 23 mantissa bits and clears the exponent,
            // which is then put in its place; the shift binds tighter than the |. Exponent 127
            // becomes 0x3F800000, so those values lie from 1 up to 2, with either sign.
            expect_round_trip((random & 0x807FFFFFu) | exponent << 23);
        }
    }
}

// No shorter digits would do: for a sample, every precision below the one
// written reads back as another float (checked with the C library).
TEST(JsonFloat, DigitsAreTheShortest) {
    std::uint64_t state = 7;
    for (int i = 0; i < 20000; ++i) {
        std::uint32_t bits = static_cast<std::uint32_t>(next_random(state));
        // An exponent of all ones is an infinity or a NaN, which has no digits to shorten.
        if ((bits & 0x7F800000u) == 0x7F800000u) continue;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        char text[inicodec::kJsonFloatText];
        // The call fills text and returns its length before the string is built from both.
        const std::string shown(text, inicodec::format_json_float(value, text));
        // The significant digits written: those before "e", leading zeros,
        // the point and a sign aside, trailing zeros of a whole number too.
        std::string mantissa = shown.substr(0, shown.find('e'));
        // Takes off the ".0" that only marks a whole number as a float, so "640.0" becomes "640".
        // A point with other digits behind it stays.
        if (mantissa.size() > 2 && mantissa.compare(mantissa.size() - 2, 2, ".0") == 0) mantissa.resize(mantissa.size() - 2);
        std::string digits;
        for (char c : mantissa) {
            // Zeros are dropped only until the first other digit, so "0.00102" gives "102". Zero
            // itself gives no digits at all, and the loop below then has nothing to try.
            if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
        }
        while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
        // Tries each smaller number of digits. For 1.5 the digits are "15", so only one digit is
        // tried: it gives 2e+00, which is another float.
        for (std::size_t precision = 1; precision < digits.size(); ++precision) {
            char shorter[64];
            // "%.*e" counts the digits after the point, hence one less than the precision.
            // Widening a float to double is exact, so the rounding happens once, in snprintf.
            std::snprintf(shorter, sizeof shorter, "%.*e", static_cast<int>(precision - 1), static_cast<double>(value));
            ASSERT_NE(bits_of(std::strtof(shorter, nullptr)), bits) << shown << " could be " << shorter;
        }
    }
}

// ---- Lookup -----------------------------------------------------------------

// Sections and entries of repeated names:
//   [A] k = 1      [B] k = x      [A] k = 2; j; k = 3.5, x
const Bytes kRepeated = bini(section(0, 1) + entry(4, 1) + int_value(1) +              // 12 [A]: 16 k = 1
                                 section(2, 1) + entry(4, 1) + string_value(8) +       // 24 [B]: 28 k = x
                                 section(0, 3) + entry(4, 1) + int_value(2) +          // 36 [A]: 40 k = 2
                                 entry(6, 0) +                                         //     48 j
                                 entry(4, 2) + float_value(3.5f) + string_value(8),    //     51 k = 3.5, x
                             Bytes("A\0B\0k\0j\0x\0", 10));

// A match, its strings copied out of the lookup's string block.
struct Found {
    // `section` and `at` have the same type and are filled by position, so swapping them would
    // still compile.
    std::uint64_t section, at;
    std::uint32_t entry;
    // Their numbers can be used at any time, but their string pointers lead into the lookup's
    // block, which is gone once all_matches returns. Tests read strings instead.
    std::vector<inicodec::BiniValue> values;
    // One for each value, numbers included, so strings[i] belongs to values[i].
    std::vector<Bytes> strings;
};

// Collects the matches and hands back the lookup's result separately, because a file can yield
// matches and still end in a fault.
std::vector<Found> all_matches(const Bytes& file, const Bytes& section_name, const Bytes& name, std::int32_t& result) {
    inicodec::MemorySource in(file.data(), file.size());
    inicodec::BiniLookup lookup(in, bytes_of(section_name), section_name.size(), bytes_of(name), name.size());
    std::vector<Found> matches;
    inicodec::BiniEntryMatch match;
    // False means either the end of the file or a fault; only the result read after the loop tells
    // which.
    while (lookup.next(match)) {
        Found found{match.section, match.at, match.entry, {}, {}};
        for (std::uint32_t i = 0; i < match.value_count; ++i) {
            // Copied while the match is current, before the next call moves the lookup on.
            found.values.push_back(match.values[i]);
            found.strings.emplace_back(reinterpret_cast<const char*>(match.values[i].string.bytes),
                                       match.values[i].string.size);
        }
        matches.push_back(found);
    }
    // Read after the loop has ended, since a fault further on in the file is not known any
    // earlier.
    result = lookup.result();
    return matches;
}

TEST(Lookup, EveryMatchInFileOrder) {
    // Starts at a value other than INICODEC_OK, so the check below fails if the result is never
    // set.
    std::int32_t result = 1;
    const auto matches = all_matches(kRepeated, "A", "k", result);
    EXPECT_EQ(result, INICODEC_OK);
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0].section, 1u);
    EXPECT_EQ(matches[0].entry, 1u);
    EXPECT_EQ(matches[0].at, 16u);
    ASSERT_EQ(matches[0].values.size(), 1u);
    EXPECT_EQ(matches[0].values[0].type, inicodec::kBiniInteger);
    EXPECT_EQ(matches[0].values[0].integer(), 1);
    // Sections are counted over the whole file, [B] included, and the two sections named A are not
    // merged: the second one is number 3.
    EXPECT_EQ(matches[1].section, 3u);
    EXPECT_EQ(matches[1].entry, 1u);
    EXPECT_EQ(matches[1].values[0].integer(), 2);
    EXPECT_EQ(matches[2].section, 3u);
    // The entry j between them is counted too, which makes this k the third entry although it is
    // only the second of its name.
    EXPECT_EQ(matches[2].entry, 3u);
    // The third section begins at 36: 36 + 4 = 40 for k = 2, 40 + 3 + 5 = 48 for j, and 48 + 3 =
    // 51.
    EXPECT_EQ(matches[2].at, 51u);
    ASSERT_EQ(matches[2].values.size(), 2u);
    EXPECT_EQ(matches[2].values[0].type, inicodec::kBiniFloat);
    // 3.5 is exact in binary, so plain equality will do.
    EXPECT_EQ(matches[2].values[0].real(), 3.5f);
    EXPECT_EQ(matches[2].values[1].type, inicodec::kBiniString);
    EXPECT_EQ(matches[2].strings[1], "x");
}

TEST(Lookup, TheLastMatchAsGitConfigGives) {
    inicodec::MemorySource in(kRepeated.data(), kRepeated.size());
    inicodec::BiniLookup lookup(in, bytes_of("A"), 1, bytes_of("k"), 1);
    inicodec::BiniEntryMatch match;
    bool found = false;
    // The result and the flag are separate: a clean file without a match would give INICODEC_OK
    // too, so both are asserted.
    ASSERT_EQ(lookup.last(match, found), INICODEC_OK);
    ASSERT_TRUE(found);
    EXPECT_EQ(match.section, 3u);
    EXPECT_EQ(match.entry, 3u);
    // The last entry replaces the earlier ones with all its values; the 1 and 2 of the other
    // matches are not joined to it.
    EXPECT_EQ(match.value_count, 2u);
    // The values are read after the lookup has gone through the whole file, so the match it gives
    // back must still be usable then.
    EXPECT_EQ(match.values[0].real(), 3.5f);
}

TEST(Lookup, NamesAreComparedWhole) {
    // Each miss tests one mistake: "x" is stored but only as a value, "AB" begins with the
    // section's name, empty names must not match everything, and "A" with a NUL behind it is two
    // bytes long and so differs from the stored "A".
    const struct {
        Bytes section, name;
        std::size_t matches;
    } cases[] = {
        {"B", "k", 1}, {"A", "j", 1}, {"A", "x", 0}, {"C", "k", 0}, {"", "k", 0}, {"A", "", 0}, {"AB", "k", 0},
        {Bytes("A\0", 2), "k", 0},
    };
    for (const auto& c : cases) {
        std::int32_t result = 1;
        // The names are given as Bytes with their lengths, which is what lets the case with the
        // NUL inside reach the lookup whole.
        EXPECT_EQ(all_matches(kRepeated, c.section, c.name, result).size(), c.matches) << c.section << " " << c.name;
        // Finding nothing is not an error.
        EXPECT_EQ(result, INICODEC_OK);
    }
    // Empty names, and a name holding LF, match as BINIToFile prints them.
    const Bytes file = bini(section(0, 2) + entry(1, 1) + int_value(9) + entry(0, 0), Bytes("\0two\nlines\0", 11));
    std::int32_t result = 1;
    // The empty string at 0 names the section and the string at 1 its first entry, so an empty
    // name is searched for like another one.
    const auto lf = all_matches(file, "", "two\nlines", result);
    ASSERT_EQ(lf.size(), 1u);
    EXPECT_EQ(lf[0].values.at(0).integer(), 9);
    // The second entry is named at 0 as well and has no values; it still counts as a match.
    EXPECT_EQ(all_matches(file, "", "", result).size(), 1u);
}

TEST(Lookup, AFaultLaterInTheFileEndsTheLookupWithItsResult) {
    // A match, then a section named past the block: the match comes, then
    // the fault.
    const Bytes file = bini(section(0, 1) + entry(4, 1) + int_value(1) +  // 12 [A]: 16 k = 1
                                section(200, 0),                          // 24 a section named at 200
                            Bytes("A\0B\0k\0", 6));
    std::int32_t result = 0;
    // The match at 16 is handed out before the section at 24 is read, so a caller of next() must
    // look at the result before trusting that the list is complete.
    EXPECT_EQ(all_matches(file, "A", "k", result).size(), 1u);
    EXPECT_EQ(result, INICODEC_MALFORMED_BINI);
    inicodec::MemorySource in(file.data(), file.size());
    inicodec::BiniLookup lookup(in, bytes_of("A"), 1, bytes_of("k"), 1);
    inicodec::BiniEntryMatch match;
    bool found = false;
    // Here the earlier match does not rescue the call: the fault's result is returned instead of
    // INICODEC_OK.
    EXPECT_EQ(lookup.last(match, found), INICODEC_MALFORMED_BINI);
    // 12 + 4 for the section, 3 for the entry and 5 for its value: the faulty section begins at
    // 24.
    EXPECT_EQ(lookup.fault().at, 24u);
    // A fault among the values of the matching entry itself.
    const Bytes bad = bini(section(0, 1) + entry(4, 2) + int_value(1) + u8(9) + u32(0), Bytes("A\0B\0k\0", 6));
    // The first value is good and the second has type 9. A match is handed out only after its
    // values have been read, so this entry yields none.
    EXPECT_EQ(all_matches(bad, "A", "k", result).size(), 0u);
    EXPECT_EQ(result, INICODEC_BAD_VALUE_TYPE);
}

// Each value's text, joined as BINIToFile joins them, is BINIToFile's line.
TEST(Lookup, ValueTextIsBINIToFilesText) {
    // Nine values that are easily printed differently: the integer limits, a negative small float,
    // the largest float, a negative infinity and a NaN, then strings. Offset 4 holds a line feed
    // and a carriage return; offset 10 is one past the start of "tail" and reads "ail".
    const Bytes file = bini(section(0, 1) + entry(2, 9) + int_value(0xFFFFFFFF) + int_value(0x80000000) +
                                float_value(1.5f) + float_value(-1e-7f) + float_bits(0x7F7FFFFF) +
                                float_bits(0xFF800000) + float_bits(0xFFC00000) + string_value(4) + string_value(10),
                            Bytes("S\0k\0a\nb\r\0tail", 14));
    inicodec::MemorySource in(file.data(), file.size());
    inicodec::BiniLookup lookup(in, bytes_of("S"), 1, bytes_of("k"), 1);
    inicodec::BiniEntryMatch match;
    ASSERT_TRUE(lookup.next(match));
    std::string line = "[S]\nk = ";
    for (std::uint32_t i = 0; i < match.value_count; ++i) {
        // The text of a number may lie in this buffer, so it is appended to the line before the
        // buffer goes out of scope.
        char scratch[inicodec::kMaxNumberText];
        const inicodec::ValueText text = inicodec::bini_value_text(match.values[i], scratch);
        // Appended by size, as the text comes with its length and need not end in a NUL.
        line.append(reinterpret_cast<const char*>(text.bytes), text.size);
        // A comma and a blank go between values; the last value ends its line, and an empty line
        // closes the section.
        line += i + 1 < match.value_count ? ", " : "\n\n";
    }
    // The line was built with plain line feeds, so it is given the converter's line ends before
    // the two are compared.
    const inicodec_test::ByteVector stored = inicodec_test::text_mode_write(bytes_of(line), line.size());
    // The lookup has already moved through the first source, so the conversion starts on a fresh
    // one.
    inicodec::MemorySource again(file.data(), file.size());
    inicodec_test::MemorySink out;
    ASSERT_EQ(inicodec::convert_bini(again, out), INICODEC_OK);
    EXPECT_EQ(Bytes(stored.begin(), stored.end()), Bytes(out.bytes.begin(), out.bytes.end()));
}

}  // namespace
