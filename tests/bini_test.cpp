// BINI to text INI, in memory: the text layout byte for byte, header
// refusals, bad value types and malformed files with their partial output;
// number formatting against printf.
#include "bini/bini.h"
#include "bini/number_format.h"
#include "bini_reference.h"
#include "failing_io.h"
#include "inicodec.h"
#include "memory_bytes.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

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
using inicodec_test::Strings;
using inicodec_test::u16;
using inicodec_test::u32;
using inicodec_test::u8;

struct ConversionCase {
    const char* name;
    Bytes file;
    std::int32_t result;
    Bytes text;
};

// Test logs show a case by its name, not its bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

std::string case_name(const testing::TestParamInfo<ConversionCase>& test) { return test.param.name; }

std::vector<ConversionCase> conversion_cases() {
    std::vector<ConversionCase> cases;
    Strings s;
    const auto sec = s.add("S"), key = s.add("k"), two = s.add("T"), text = s.add("line1\nline2");
    // Strings past the 56 bytes copied in one block, with LFs at the start,
    // end and side by side, and runs between LFs longer than a block.
    const Bytes long_text_bytes = Bytes(200, 'x') + "y";
    const Bytes long_line = Bytes(130, 'L');
    const auto long_text = s.add(long_text_bytes), lfs = s.add("\na\n\nb\n"),
               long_lines = s.add(long_line + "\n" + long_line), exactly_short = s.add(Bytes(56, 's')),
               just_long = s.add(Bytes(57, 'u'));
    const Bytes& block = s.block;

    cases.push_back({"SectionWithoutEntries", bini(section(sec, 0), block), 0, "[S]\r\n\r\n"});
    cases.push_back({"TwoSections",
                     bini(section(sec, 1) + entry(key, 0) + section(two, 1) + entry(key, 1) + int_value(7), block), 0,
                     "[S]\r\nk\r\n\r\n[T]\r\nk = 7\r\n\r\n"});
    cases.push_back(
        {"Integers",
         bini(section(sec, 1) + entry(key, 3) + int_value(0xFFFFFFFF) + int_value(0x80000000) + int_value(0x7FFFFFFF),
              block),
         0, "[S]\r\nk = -1, -2147483648, 2147483647\r\n\r\n"});
    cases.push_back({"Floats",
                     bini(section(sec, 1) + entry(key, 5) + float_value(1.5f) + float_value(-0.25f) +
                              float_value(100.0f) + float_value(1e-7f) + float_value(-1e-7f),
                          block),
                     0, "[S]\r\nk = 1.500000, -0.250000, 100.000000, 0.000000, -0.000000\r\n\r\n"});
    cases.push_back(
        {"FloatExtremes",
         bini(section(sec, 1) + entry(key, 3) + float_bits(0x7F7FFFFF) + float_bits(0x00000001) + float_value(0.1f),
              block),
         0, "[S]\r\nk = 340282346638528859811704183484516925440.000000, 0.000000, 0.100000\r\n\r\n"});
    cases.push_back({"NonFiniteFloats",
                     bini(section(sec, 1) + entry(key, 4) + float_bits(0x7F800000) + float_bits(0xFF800000) +
                              float_bits(0x7FC00000) + float_bits(0xFFC00000),
                          block),
                     0, "[S]\r\nk = inf, -inf, nan, -nan\r\n\r\n"});
    cases.push_back(
        {"StringsSharedAndLfExpanded",
         bini(section(sec, 1) + entry(key, 3) + string_value(text) + string_value(two) + string_value(text), block), 0,
         "[S]\r\nk = line1\r\nline2, T, line1\r\nline2\r\n\r\n"});
    cases.push_back({"StringOffsetIntoTheMiddleOfAString",
                     bini(section(sec, 1) + entry(key, 1) + string_value(text + 6), block), 0,
                     "[S]\r\nk = line2\r\n\r\n"});
    cases.push_back({"LongStringsAndRunsBetweenLfs",
                     bini(section(sec, 1) + entry(key, 5) + string_value(long_text) + string_value(lfs) +
                              string_value(long_lines) + string_value(exactly_short) + string_value(just_long),
                          block),
                     0,
                     "[S]\r\nk = " + long_text_bytes + ", \r\na\r\n\r\nb\r\n, " + long_line + "\r\n" + long_line +
                         ", " + Bytes(56, 's') + ", " + Bytes(57, 'u') + "\r\n\r\n"});
    cases.push_back({"StringBlockOffsetTwelveIsEmptyOutput", bini_header(12) + section(sec, 0) + block, 0, ""});
    cases.push_back({"StringBlockOffsetBelowTwelveIsEmptyOutput", bini_header(0) + section(sec, 0) + block, 0, ""});
    cases.push_back(
        {"LastStringWithoutNulEndsWithTheBlock",
         bini(section(sec, 1) + entry(key, 1) + string_value(static_cast<std::uint32_t>(block.size())), block + "tail"),
         0, "[S]\r\nk = tail\r\n\r\n"});
    // The string block begins inside the first section record (offset 14):
    // the record is read whole, its entry count taken from the block's first
    // two bytes, and the loop ends at the next test.
    cases.push_back({"RecordRunningPastTheBlockOffsetIsReadWhole", bini_header(14) + u16(2) + u16(0) + Bytes("S\0", 2),
                     0, "[S]\r\n\r\n"});

    // Bad value types: everything before the record is out, nothing after.
    cases.push_back({"TypeZeroAtSecondValue",
                     bini(section(sec, 1) + entry(key, 2) + int_value(1) + u8(0) + u32(0), block), -1,
                     "[S]\r\nk = 1, "});
    cases.push_back(
        {"TypeFourAtFirstValue", bini(section(sec, 1) + entry(key, 1) + u8(4) + u32(0), block), -1, "[S]\r\nk = "});

    // Header refusals: not BINI version 1.
    cases.push_back({"VersionTwo", Bytes("BINI") + u32(2) + u32(12), 1, ""});
    cases.push_back({"LowerCaseMagic", Bytes("bini") + u32(1) + u32(12), 1, ""});
    cases.push_back({"ShorterThanEightBytes", Bytes("BINI") + u16(1), 1, ""});
    cases.push_back({"EmptyFile", Bytes(), 1, ""});

    // Malformed files.
    cases.push_back({"EndsInsideTheOffsetField", Bytes("BINI") + u32(1) + u16(12), -5, ""});
    cases.push_back({"StringBlockBeyondTheEnd", bini_header(1000) + section(sec, 0), -5, ""});
    cases.push_back({"EmptyBlockAtTheEndHasNoNames", bini_header(16) + section(0, 0), -5, ""});
    cases.push_back({"SectionNameOutsideTheBlock",
                     bini(section(sec, 0) + section(static_cast<unsigned>(block.size()), 0), block), -5,
                     "[S]\r\n\r\n"});
    cases.push_back({"EntryNameOutsideTheBlock", bini(section(sec, 1) + entry(0xFFFF, 0), block), -5, "[S]\r\n"});
    cases.push_back({"StringOffsetOutsideTheBlock",
                     bini(section(sec, 1) + entry(key, 2) + int_value(1) + string_value(0xFFFFFFFF), block), -5,
                     "[S]\r\nk = 1, "});
    // Files cut short inside a record: the records run on into the string
    // block and off the end of the file.
    cases.push_back({"EndsInsideASectionRecord", bini_header(14) + u16(0), -5, ""});
    cases.push_back({"EndsInsideAnEntryRecord", bini_header(16) + section(0, 1) + Bytes("S\0", 2), -5, "[S]\r\n"});
    // Block from offset 16: 04 00 01 | 01 'S' 00: an entry named "S" (offset
    // 4) with one value whose type 1 is followed by only two datum bytes.
    cases.push_back({"EndsInsideAValueRecord", bini_header(16) + section(4, 1) + Bytes("\x04\x00\x01\x01S\0", 6), -5,
                     "[S]\r\nS = "});
    // Whole entries before the cut are written: the last two bytes (07 00)
    // are the string block, one name "\x07" at offset 0, and the third
    // entry's second value has three of its five bytes.
    cases.push_back({"EndsInsideTheValuesOfTheLastOfSeveralEntries",
                     bini_header(41) + section(0, 3) + entry(0, 1) + int_value(1) + entry(0, 1) + int_value(2) +
                         entry(0, 2) + int_value(3) + u8(1) + u16(7),
                     -5, "[\x07]\r\n\x07 = 1\r\n\x07 = 2\r\n\x07 = 3, "});
    // The same with the third entry record cut: the block is 00 00, an
    // empty name at offset 0.
    cases.push_back({"EndsInsideTheLastOfSeveralEntryRecords",
                     bini_header(33) + section(0, 3) + entry(0, 1) + int_value(1) + entry(0, 1) + int_value(2) + u16(0),
                     -5, "[]\r\n = 1\r\n = 2\r\n"});
    return cases;
}

Bytes read_file_bytes() { return inicodec_test::read_file(std::string(INICODEC_EXAMPLES) + "/window.bini"); }

class BiniConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(BiniConversion, ResultAndTextAreExact) {
    const auto& c = GetParam();
    inicodec::MemorySource in(c.file.data(), c.file.size());
    inicodec_test::MemorySink out;
    EXPECT_EQ(inicodec::convert_bini(in, out), c.result);
    EXPECT_EQ(Bytes(out.bytes.begin(), out.bytes.end()), c.text);
}

// The plain reference the fuzzer and the two-thread tests trust gives the
// same hand-written answers.
TEST_P(BiniConversion, TheReferenceAgrees) {
    const auto& c = GetParam();
    const inicodec_test::BiniText expected =
        inicodec_test::bini_to_text(reinterpret_cast<const std::uint8_t*>(c.file.data()), c.file.size());
    EXPECT_EQ(expected.result, c.result);
    EXPECT_EQ(Bytes(expected.text.begin(), expected.text.end()), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, BiniConversion, testing::ValuesIn(conversion_cases()), case_name);

TEST(BiniConversion, AReadErrorAnywhereIsAnInputErrorNotAMalformedFile) {
    const Bytes file = read_file_bytes();
    // Fail in the header, in the records and in the string block (offset 0x30).
    for (std::size_t good : {std::size_t{2}, std::size_t{10}, std::size_t{20}, std::size_t{0x35}}) {
        inicodec_test::FailingSource in(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), good, 1);
        inicodec_test::MemorySink out;
        EXPECT_EQ(inicodec::convert_bini(in, out), INICODEC_INPUT_ERROR) << good;
    }
}

// Names are looked up in a table in files with many records, and measured
// one by one in the others (small files): the same text and result either
// way. Sections convert independently, so a file with enough records for
// the table gives the text of its sections converted as two smaller files.
TEST(BiniConversion, NamesGiveTheSameTextWithOrWithoutTheLengthTable) {
    Strings s;
    const unsigned names[] = {s.add("S"),          s.add("key"),         s.add("two\nlines"), s.add(Bytes(70, 'n')),
                              s.add("middle") + 3, s.add(Bytes(56, 'e'))};
    const unsigned value = s.add("v");
    const auto past_the_block = static_cast<unsigned>(s.block.size());
    auto convert = [&s](const Bytes& records, Bytes& text) {
        const Bytes file = bini(records, s.block);
        inicodec::MemorySource in(file.data(), file.size());
        inicodec_test::MemorySink out;
        const std::int32_t result = inicodec::convert_bini(in, out);
        text.assign(out.bytes.begin(), out.bytes.end());
        return result;
    };
    for (const bool malformed : {false, true}) {
        Bytes sections[3];
        for (unsigned n = 0; n < 3; ++n) {
            sections[n] = section(names[n], 50000);
            for (unsigned i = 0; i < 50000; ++i) {
                const bool last = n == 2 && i == 49999;
                sections[n] += entry(malformed && last ? past_the_block : names[i % 6], i % 3);
                for (unsigned v = 0; v < i % 3; ++v) sections[n] += v == 0 ? int_value(i) : string_value(value);
            }
        }
        const Bytes all = sections[0] + sections[1] + sections[2];
        ASSERT_GE(all.size(), std::size_t{1} << 20);                               // a table
        ASSERT_LT(sections[0].size() + sections[1].size(), std::size_t{1} << 20);  // none
        Bytes whole, first, second;
        const std::int32_t result = convert(all, whole);
        EXPECT_EQ(result, malformed ? INICODEC_MALFORMED_BINI : INICODEC_OK);
        EXPECT_EQ(convert(sections[0] + sections[1], first), INICODEC_OK);
        EXPECT_EQ(convert(sections[2], second), result);
        EXPECT_TRUE(whole == first + second);  // (no dump of megabytes on failure)
        EXPECT_NE(whole.find("\r\ntwo\r\nlines = 2, v\r\n"), Bytes::npos);
        EXPECT_NE(whole.find("\r\ndle = 4\r\n"), Bytes::npos);
        EXPECT_NE(whole.find("\r\n" + Bytes(70, 'n') + "\r\n"), Bytes::npos);
    }
}

// A string block too large to be mapped whole: strings that start past the
// mapped part, and ones that run out of it, with and without an LF.
TEST(BiniConversion, StringsBeyondTheMappedPartOfALargeBlock) {
    constexpr std::size_t kMapped = std::size_t{32} << 20;
    Strings s;
    const auto sec = s.add("S"), key = s.add("k");
    s.block.resize(kMapped - 3, 'f');  // one filler string up to the edge
    s.block.push_back('\0');
    const auto across = s.add("abcdef"), across_lf = s.add("gh\nij"), beyond = s.add("beyond");
    const Bytes file = bini(section(sec, 1) + entry(key, 4) + string_value(across) + string_value(across_lf) +
                                string_value(beyond) + string_value(across + 4),
                            s.block);
    inicodec::MemorySource in(file.data(), file.size());
    inicodec_test::MemorySink out;
    EXPECT_EQ(inicodec::convert_bini(in, out), INICODEC_OK);
    EXPECT_EQ(Bytes(out.bytes.begin(), out.bytes.end()), "[S]\r\nk = abcdef, gh\r\nij, beyond, ef\r\n\r\n");
}

// Number formatting, compared with the C library's printf of the same value.
std::string printf_int(std::int32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

std::string printf_float(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

std::string format_int(std::int32_t value) {
    char text[inicodec::kMaxNumberText];
    return std::string(text, inicodec::format_int(value, text));
}

std::string format_float(float value) {
    char text[inicodec::kMaxNumberText];
    return std::string(text, inicodec::format_float(value, text));
}

float float_from_bits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(NumberFormat, IntegersAtEveryDigitCountMatchPrintf) {
    std::vector<std::int32_t> values = {0, INT_MAX, INT_MIN, INT_MIN + 1};
    for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
        for (std::int64_t v : {power - 1, power, power + 1, 2 * power, 4 * power + 7}) {
            if (v > INT_MAX) continue;
            values.push_back(static_cast<std::int32_t>(v));
            values.push_back(static_cast<std::int32_t>(-v));
        }
    }
    for (std::int32_t value : values) EXPECT_EQ(format_int(value), printf_int(value)) << value;
}

TEST(NumberFormat, FloatEdgesMatchPrintf) {
    const std::uint32_t bit_patterns[] = {
        0x00000000, 0x80000000,              // 0 and -0
        0x00000001, 0x807FFFFF,              // subnormals, smallest and largest
        0x00800000, 0x35000000,              // smallest normal; 2^-21, just under half a millionth
        0x35800000, 0x358637BD,              // 2^-20; the float nearest 1e-6
        0x4B7FFFFF, 0x4B800000,              // 2^24 - 1 and 2^24
        0x4CBEBC1F, 0x4CBEBC20, 0x4CBEBC21,  // around 10^8
        0x557FFFFF, 0x55800000, 0x55800001,  // around 2^44
        0x5F7FFFFF, 0x5F800000, 0x5F800001,  // around 2^64
        0x7F7FFFFF, 0xFF7FFFFF,              // the largest floats
    };
    for (std::uint32_t bits : bit_patterns) {
        const float value = float_from_bits(bits);
        EXPECT_EQ(format_float(value), printf_float(value)) << std::hex << bits;
    }
    // Exact ties in the sixth decimal (odd multiples of 1/128) go to the even
    // neighbour, as printf's do; so do ties on larger whole parts.
    for (int k = -301; k <= 301; k += 2) {
        for (float whole : {0.0f, 1.0f, 4096.0f, 65536.0f}) {
            const float value = whole + static_cast<float>(k) / 128.0f;
            EXPECT_EQ(format_float(value), printf_float(value)) << value;
        }
    }
}

// splitmix64: the same values on every platform.
std::uint64_t next_random(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

TEST(NumberFormat, RandomBitPatternsMatchPrintf) {
    std::uint64_t state = 2024;
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t r = next_random(state);
        const auto int_value = static_cast<std::int32_t>(static_cast<std::uint32_t>(r));
        ASSERT_EQ(format_int(int_value), printf_int(int_value)) << int_value;
        // Half the floats with small exponents, where the fraction is busiest.
        auto bits = static_cast<std::uint32_t>(r >> 32);
        if (i % 2 == 0) bits = (bits & 0x807FFFFFu) | ((0x60u + (bits >> 23) % 0x3Au) << 23);
        const float value = float_from_bits(bits);
        if (!std::isfinite(value)) continue;  // covered by the conversion cases
        ASSERT_EQ(format_float(value), printf_float(value)) << std::hex << bits;
    }
}

}  // namespace
