// The check of a BINI file: its result, fault, place and sentence for every
// kind of fault (the same result as BINIToFile, the JSON writer and the lookup
// give), read errors and memory faults, and the summary of good files.
#include "bini/bini.h"
#include "bini/inspect.h"
#include "bini_reference.h"
#include "failing_io.h"
#include "frame/byte_io.h"
#include "inicodec.h"
#include "inspect_fixture.h"
#include "memory_bytes.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using inicodec_test::bini;
using inicodec_test::bini_header;
using inicodec_test::Bytes;
using inicodec_test::bytes_of;
using inicodec_test::Check;
using inicodec_test::check;
using inicodec_test::convert;
using inicodec_test::entry;
using inicodec_test::int_value;
using inicodec_test::kBlock;
using inicodec_test::kWindow;
using inicodec_test::section;
using inicodec_test::string_value;
using inicodec_test::u16;
using inicodec_test::u32;
using inicodec_test::u8;
using inicodec_test::write_json;
using Kind = inicodec::BiniFaultKind;

// ---- Faults -----------------------------------------------------------------

struct FaultCase {
    const char* name;
    Bytes file;
    std::int32_t result;
    Kind kind;
    std::uint64_t at;
    const char* sentence;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

std::vector<FaultCase> fault_cases() {
    return {
        {"EmptyFile", "", 1, Kind::kHeaderCutShort, 0,
         "header cut short: the file ends after 0 of its 12 bytes (byte 0)"},
        {"ShortFileWithOtherBytes", "BX", 1, Kind::kBadMagic, 0,
         "not a BINI file: it starts with 42 58, not \"BINI\" (byte 0)"},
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
         bini_header(16) +     // 0 string block at 16
             section(0, 1) +   // 12 section "S" (0), 1 entry
             Bytes("S\0", 2),  // 16 the block "S", read as two of the entry's three bytes
         -5, Kind::kRecordCutShort, 16,
         "entry record cut short: the file ends after 2 of its 3 bytes at entry 1 of section 1 (byte 16)"},
        {"EndsInsideAValueRecord",
         bini_header(19) +    // 0 string block at 19
             section(0, 1) +  // 12 section "S" (0), 1 entry
             entry(2, 1) +    // 16 entry "k" (2), 1 value
             kBlock,          // 19 the block, read as four of the value's five bytes
         -5, Kind::kRecordCutShort, 19,
         "value record cut short: the file ends after 4 of its 5 bytes at value 1 of entry 1 of section 1 (byte 19)"},
        {"SectionNameAtTheBlocksEnd",
         bini(section(0, 0) +     // 12 section "S" (0), no entries
                  section(4, 0),  // 16 section named at 4: the block's size
              kBlock),            // 20 the block
         -5, Kind::kNameOutsideBlock, 16,
         "section name offset 4 past the string block of 4 bytes at section 2 (byte 16)"},
        {"NoNamesInAnEmptyBlock",
         bini_header(16) +   // 0 string block at 16: empty
             section(0, 0),  // 12 section named at 0
         -5, Kind::kNameOutsideBlock, 12,
         "section name offset 0 past the string block of 0 bytes at section 1 (byte 12)"},
        {"EntryNameOutsideTheBlock",
         bini(section(0, 1) +        // 12 section "S" (0), 1 entry
                  entry(0xFFFF, 0),  // 16 entry named at 65535
              kBlock),
         -5, Kind::kNameOutsideBlock, 16,
         "entry name offset 65535 past the string block of 4 bytes at entry 1 of section 1 (byte 16)"},
        {"StringOffsetAtTheBlocksEnd",
         bini(section(0, 1) +                   // 12 section "S" (0), 1 entry
                  entry(2, 2) + int_value(1) +  // 16 entry "k" (2), 2 values: 19 integer 1
                  string_value(4),              // 24 string at 4: the block's size
              kBlock),
         -5, Kind::kStringOutsideBlock, 24,
         "string offset 4 past the string block of 4 bytes at value 2 of entry 1 of section 1 (byte 24)"},
        {"StringOffsetFarOutside",
         bini(section(0, 1) +                // 12 section "S" (0), 1 entry
                  entry(2, 1) +              // 16 entry "k" (2), 1 value
                  string_value(0xFFFFFFFF),  // 19 string at 2^32 - 1
              kBlock),
         -5, Kind::kStringOutsideBlock, 19,
         "string offset 4294967295 past the string block of 4 bytes at value 1 of entry 1 of section 1 (byte 19)"},
        {"TypeZeroAtTheSecondValue",
         bini(section(0, 1) +                   // 12 section "S" (0), 1 entry
                  entry(2, 2) + int_value(1) +  // 16 entry "k" (2), 2 values: 19 integer 1
                  u8(0) + u32(0),               // 24 type 0
              kBlock),
         -1, Kind::kBadValueType, 24, "value type 0 (not 1, 2 or 3) at value 2 of entry 1 of section 1 (byte 24)"},
        {"TypeFourInTheSecondSection",
         bini(section(0, 1) + entry(2, 0) +      // 12 section "S": 16 entry "k", no values
                  section(0, 2) +                // 19 section "S", 2 entries
                  entry(2, 1) + int_value(5) +   // 23 entry "k": 26 integer 5
                  entry(2, 1) + u8(4) + u32(0),  // 31 entry "k": 34 type 4
              kBlock),
         -1, Kind::kBadValueType, 34, "value type 4 (not 1, 2 or 3) at value 1 of entry 2 of section 2 (byte 34)"},
    };
}

class Fault : public testing::TestWithParam<FaultCase> {};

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
    EXPECT_EQ(inicodec_test::bini_to_text(bytes_of(c.file), c.file.size()).result, c.result);
    std::string json;
    EXPECT_EQ(write_json(c.file, json), c.result);
    inicodec::MemorySource in(c.file.data(), c.file.size());
    inicodec::BiniLookup lookup(in, bytes_of("S"), 1, bytes_of("k"), 1);
    inicodec::BiniEntryMatch match;
    bool found = false;
    EXPECT_EQ(lookup.last(match, found), c.result);
}

INSTANTIATE_TEST_SUITE_P(Cases, Fault, testing::ValuesIn(fault_cases()),
                         [](const testing::TestParamInfo<FaultCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// Reads of the records fail at `from` and beyond (up to the string block,
// which is read first and whole).
class RecordsFailFrom final : public inicodec::ByteSource {
public:
    RecordsFailFrom(const Bytes& file, std::size_t from, std::size_t block)
        : inner_(file.data(), file.size(), 1), from_(from), block_(block) {}
    std::ptrdiff_t read(std::uint8_t* dst, std::size_t capacity) override {
        if (at_ >= from_ && at_ < block_) return -1;
        const std::ptrdiff_t got = inner_.read(dst, capacity);
        at_ += static_cast<std::size_t>(got);
        return got;
    }
    bool seek(std::uint64_t offset) override {
        at_ = static_cast<std::size_t>(offset);
        return inner_.seek(offset);
    }
    bool size(std::uint64_t& out) override { return inner_.size(out); }

private:
    inicodec::MemorySource inner_;
    std::size_t from_, block_;
    std::size_t at_ = 0;
};

TEST(Fault, ReadErrorsAreToldWhereTheyHappen) {
    auto failing_at = [](std::size_t good) {
        return [good] {
            return std::make_unique<inicodec_test::FailingSource>(bytes_of(kWindow), kWindow.size(), good, 1);
        };
    };
    auto records_failing_from = [](std::size_t from) {
        return [from] { return std::make_unique<RecordsFailFrom>(kWindow, from, 48); };
    };
    const struct {
        std::function<std::unique_ptr<inicodec::ByteSource>()> source;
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
        const auto source = c.source();
        const Check found = check(*source);
        EXPECT_EQ(found.result, INICODEC_INPUT_ERROR);
        EXPECT_EQ(found.fault.kind, Kind::kReadError);
        EXPECT_EQ(found.sentence, c.sentence);
        inicodec_test::MemorySink out;
        EXPECT_EQ(inicodec::convert_bini(*c.source(), out), INICODEC_INPUT_ERROR);
    }
}

// A file of `size` bytes that begins with `header` and holds zeros after it,
// without the memory for them.
class LargeSource final : public inicodec::ByteSource {
public:
    LargeSource(const Bytes& header, std::uint64_t size) : header_(header), size_(size) {}
    std::ptrdiff_t read(std::uint8_t* dst, std::size_t capacity) override {
        const std::uint64_t left = size_ - at_;
        const std::size_t n = left < capacity ? static_cast<std::size_t>(left) : capacity;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t at = at_ + i;
            dst[i] = at < header_.size() ? static_cast<std::uint8_t>(header_[static_cast<std::size_t>(at)]) : 0;
        }
        at_ += n;
        return static_cast<std::ptrdiff_t>(n);
    }
    bool seek(std::uint64_t offset) override {
        at_ = offset;
        return offset <= size_;
    }
    bool size(std::uint64_t& out) override {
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
    if (SIZE_MAX > UINT32_MAX) GTEST_SKIP() << "for 32-bit hosts";
    for (const std::uint64_t size : {std::uint64_t{5} << 30, std::uint64_t{0xFFFF0000u}}) {
        const Bytes header = bini_header(12);
        LargeSource in(header, size);
        const Check found = check(in);
        EXPECT_EQ(found.result, INICODEC_OUT_OF_MEMORY) << size;
        EXPECT_EQ(found.sentence,
                  "no memory for the string block of " + std::to_string(size - 12) + " bytes (byte 12)");
        LargeSource again(header, size);
        inicodec_test::MemorySink out;
        EXPECT_EQ(inicodec::convert_bini(again, out), INICODEC_OUT_OF_MEMORY) << size;
    }
}

TEST(Fault, MemoryFaultsHaveSentencesToo) {
    using inicodec::BiniPlace;
    inicodec::BiniFault block;
    block.kind = Kind::kOutOfMemory;
    block.place = BiniPlace::kStringBlock;
    block.at = 48;
    block.found = 3000000000u;
    inicodec::BiniFault buffer;
    buffer.kind = Kind::kOutOfMemory;
    char text[inicodec::kFaultTextSize];
    inicodec::describe_bini_fault(block, text);
    EXPECT_STREQ(text, "no memory for the string block of 3000000000 bytes (byte 48)");
    inicodec::describe_bini_fault(buffer, text);
    EXPECT_STREQ(text, "no memory for the read buffer");
    EXPECT_EQ(inicodec::bini_fault_result(block), INICODEC_OUT_OF_MEMORY);
}

// The longest sentence fits, its numbers whole.
TEST(Fault, TheLongestSentenceFits) {
    inicodec::BiniFault fault;
    fault.kind = Kind::kRecordCutShort;
    fault.place = inicodec::BiniPlace::kValue;
    fault.at = fault.section = UINT64_MAX;
    fault.entry = fault.value = UINT32_MAX;
    fault.found = fault.limit = UINT64_MAX;
    char text[inicodec::kFaultTextSize];
    const std::size_t size = inicodec::describe_bini_fault(fault, text);
    EXPECT_EQ(std::strlen(text), size);
    EXPECT_NE(std::string(text).find("(byte 18446744073709551615)"), std::string::npos) << text;
}

// ---- Summary ----------------------------------------------------------------

TEST(Summary, OfTheExampleFile) {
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
    EXPECT_EQ(c.summary.stored_strings, 6u);
    EXPECT_EQ(c.summary.referred_strings, 6u);
    EXPECT_EQ(c.summary.unterminated_references, 0u);
}

TEST(Summary, StringsSharedReferredIntoAndUnterminated) {
    // The block: "S" 0, "k" 2, "line1\nline2" 4, "" 16, then "tail" at 17
    // without its NUL.
    const Bytes block("S\0k\0line1\nline2\0\0tail", 21);
    const Bytes file =
        bini(section(0, 2) +                                         // 12 section "S"
                 entry(2, 3) + string_value(4) + string_value(10) +  // 16 "k": line1.., line2 (inside it)
                 string_value(4) +                                   //    line1.. again
                 entry(17, 2) + string_value(17) + int_value(7) +    // 34 "tail": tail, 7
                 section(2, 0),                                      // 47 section "k"
             block);
    const Check c = check(file);
    ASSERT_EQ(c.result, INICODEC_OK) << c.sentence;
    EXPECT_EQ(c.summary.sections, 2u);
    EXPECT_EQ(c.summary.entries, 2u);
    EXPECT_EQ(c.summary.strings, 4u);
    EXPECT_EQ(c.summary.integers, 1u);
    EXPECT_EQ(c.summary.stored_strings, 5u);    // S, k, line1\nline2, "", tail
    EXPECT_EQ(c.summary.referred_strings, 5u);  // 0, 2, 4, 10, 17
    EXPECT_EQ(c.summary.unterminated_references, 2u);
}

TEST(Summary, RecordsRunningPastTheBlockOffsetAndNoRecordsAtAll) {
    // The block starts at 14, inside the section record, which is read
    // whole: its entry count is the block's first two bytes (0).
    const Check past = check(bini_header(14) + u16(2) + Bytes("\0\0S\0", 4));
    ASSERT_EQ(past.result, INICODEC_OK) << past.sentence;
    EXPECT_EQ(past.summary.sections, 1u);
    EXPECT_EQ(past.summary.records_end, 16u);
    EXPECT_EQ(past.summary.stored_strings, 3u);  // "", "", "S"
    // A block offset below 12: no records, the header is part of the block.
    const Check none = check(bini_header(0) + kBlock);
    ASSERT_EQ(none.result, INICODEC_OK) << none.sentence;
    EXPECT_EQ(none.summary.sections, 0u);
    EXPECT_EQ(none.summary.string_block_size, 16u);
    EXPECT_EQ(none.summary.records_end, 12u);
}

}  // namespace
