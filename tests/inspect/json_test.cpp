// BINI as JSON byte for byte: the example, empty sections and files, every kind
// of value (read back, each stands for BINIToFile's text), names and strings
// that are not UTF-8, failures, and floats that read back exactly in the fewest digits.
#include "bini/inspect.h"
#include "bini_json_reading.h"
#include "bini_reference.h"
#include "failing_io.h"
#include "frame/byte_io.h"
#include "inicodec.h"
#include "inspect_fixture.h"
#include "test_util.h"
#include "text_reference.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

using inicodec_test::bini;
using inicodec_test::bini_header;
using inicodec_test::Bytes;
using inicodec_test::bytes_of;
using inicodec_test::entry;
using inicodec_test::float_bits;
using inicodec_test::float_value;
using inicodec_test::int_value;
using inicodec_test::kBlock;
using inicodec_test::kWindow;
using inicodec_test::section;
using inicodec_test::string_value;
using inicodec_test::u32;
using inicodec_test::u8;
using inicodec_test::write_json;

// ---- BINI as JSON -----------------------------------------------------------

TEST(Json, OfTheExampleFile) {
    // The fixture lists the byte offsets of kWindow's records. Entries come out in file order, one
    // to a line, with the values of an entry together on its line: "size" holds two integers and
    // gives [640, 480], while "visible" holds none and gives an empty array rather than being left
    // out.
    std::string json;
    ASSERT_EQ(write_json(kWindow, json), INICODEC_OK);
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
    ASSERT_EQ(write_json(kWindow, again, 1), INICODEC_OK);
    EXPECT_EQ(again, json);
}

TEST(Json, EmptySectionsAndFiles) {
    std::string json;
    // Names are offsets into kBlock, so 0 is "S" and 2 is "k", for sections and entries alike. The
    // two sections named "S" stay two objects in file order. Merging them, or making the name a
    // JSON key, would lose one of them.
    ASSERT_EQ(write_json(bini(section(0, 0) + section(2, 1) + entry(0, 0) + section(0, 0), kBlock), json), INICODEC_OK);
    EXPECT_EQ(json,
              "{\"sections\": [\n"
              "  {\"name\": \"S\", \"entries\": []},\n"
              "  {\"name\": \"k\", \"entries\": [\n"
              "    {\"name\": \"S\", \"values\": []}\n"
              "  ]},\n"
              "  {\"name\": \"S\", \"entries\": []}\n"
              "]}\n");
    // The string block starts at 12, right behind the header, so there is no room for a record and
    // the array closes on the line that opened it.
    ASSERT_EQ(write_json(bini_header(12) + kBlock, json), INICODEC_OK);
    EXPECT_EQ(json, "{\"sections\": []}\n");
}

// One row of the table below. The strings are appended to the four bytes of kBlock, so the first
// of them starts at offset 4, which is why the string rows use string_value(4). The json field is
// the text of the value alone, without the section and entry around it.
struct JsonValueCase {
    const char* name;
    Bytes value;  // a value record, its strings at 4 in the block
    Bytes strings;
    const char* json;
};

// GoogleTest finds this overload by the argument's type and shows the name of a failing case
// instead of a dump of the struct's bytes.
void PrintTo(const JsonValueCase& c, std::ostream* os) { *os << c.name; }

// Comparing bits tells 0.0 from -0.0, which are equal as floats. The memcpy reads them without
// breaking the aliasing rules a pointer cast would break.
std::uint32_t bits_of(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Floats take the shorter of fixed and scientific form, fixed on a tie, and the ".0" is added
// after that choice: 100000 has six characters against five in 1e+05, but 10000 has five in both
// forms and becomes 10000.0. One byte that is not valid UTF-8 puts the whole string in hex, so
// "A\xff" gives 41ff with its "A" included. Strings with a NUL inside need the explicit length,
// since the constructor from a plain literal stops at the first NUL.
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

class JsonValue : public testing::TestWithParam<JsonValueCase> {};

// Each case is checked twice: against the exact text in the table, then by meaning, through a JSON
// reader and a reference conversion of the same file. The second check catches a table row that
// agrees with the writer but says something else than the file.
TEST_P(JsonValue, IsWrittenInItsForm) {
    const JsonValueCase& c = GetParam();
    // Section "S" (0) with entry "k" (2) holding the one value.
    const Bytes file = bini(section(0, 1) + entry(2, 1) + c.value, kBlock + c.strings);
    // From here on the expected text is the fixed frame of one section and one entry, with only
    // the value between the brackets changing from case to case.
    std::string json;
    ASSERT_EQ(write_json(file, json), INICODEC_OK);
    EXPECT_EQ(json,
              std::string("{\"sections\": [\n  {\"name\": \"S\", \"entries\": [\n    {\"name\": \"k\", \"values\": [") +
                  c.json + "]}\n  ]}\n]}\n");
    // Read back, it stands for BINIToFile's text.
    inicodec_test::JsonBini read;
    // The reader returns a message, empty when the JSON was read, so a failure here shows what it
    // objected to.
    ASSERT_EQ(inicodec_test::read_bini_json(json, read), "");
    const inicodec_test::BiniText expected = inicodec_test::bini_to_text(bytes_of(file), file.size());
    // The reference text is already in the form in which it is stored, so the text from the JSON
    // has to pass through text_mode_write before the two can be compared.
    const inicodec_test::ByteVector text = inicodec_test::text_mode_write(bytes_of(read.text), read.text.size());
    EXPECT_EQ(Bytes(text.begin(), text.end()), Bytes(expected.text.begin(), expected.text.end()));
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonValue, testing::ValuesIn(kJsonValues),
                         [](const testing::TestParamInfo<JsonValueCase>& param_info) {
                             // This becomes the end of the test's name. GoogleTest takes only
                             // letters, digits and underscores there and wants each name once, so
                             // a new row must keep to that.
                             return std::string(param_info.param.name);
                         });

TEST(Json, NamesThatAreNotUtf8AreInHex) {
    // In the block, "\xff" is at 0, an empty string at 2 and "a\nb" at 3. Names follow the rules
    // of string values: the first is not UTF-8 and becomes a hex object, the second is valid and
    // only has its LF escaped.
    const Bytes file = bini(section(0, 1) + entry(3, 0), Bytes("\xff\0\0a\nb\0", 7));
    std::string json;
    ASSERT_EQ(write_json(file, json), INICODEC_OK);
    EXPECT_EQ(json,
              "{\"sections\": [\n"
              "  {\"name\": {\"hex\": \"ff\"}, \"entries\": [\n"
              "    {\"name\": \"a\\nb\", \"values\": []}\n"
              "  ]}\n"
              "]}\n");
}

TEST(Json, LongStringsEscapedAndInHexWhole) {
    Bytes text;
    // Every third character is an LF, 334 of the 1000, so escaping grows the text to 1334
    // characters. That makes a run long enough to show a loss or a repeat wherever the writer
    // passes its output on in pieces.
    for (int i = 0; i < 1000; ++i) text += static_cast<char>(i % 3 == 0 ? '\n' : 'a' + i % 26);
    // The only invalid byte is the last one, so the choice of hex hangs on the end of the string:
    // a writer that began with plain text would be 1000 characters in before finding out.
    const Bytes hex_text = text + "\xff";
    // The first string starts at 2 and its NUL is at 1002, so the second starts at 1003, which is
    // 3 + text.size(). The entry uses offset 0 and so shares the section's name "S".
    const Bytes file =
        bini(section(0, 1) + entry(0, 2) + string_value(2) + string_value(static_cast<std::uint32_t>(3 + text.size())),
             Bytes("S\0", 2) + text + Bytes("\0", 1) + hex_text + Bytes("\0", 1));
    std::string json;
    ASSERT_EQ(write_json(file, json), INICODEC_OK);
    inicodec_test::JsonBini read;
    ASSERT_EQ(inicodec_test::read_bini_json(json, read), "");
    ASSERT_EQ(read.values.size(), 2u);
    EXPECT_EQ(read.values[0].bytes, text);
    EXPECT_EQ(read.values[1].bytes, hex_text);
}

TEST(Json, MalformedFilesGiveBINIToFilesResultAndHeaderFaultsNoOutput) {
    std::string json;
    // The header puts the string block at 1000 in a file of 16 bytes. The section before it is
    // well formed, yet nothing of it may be written. As write_json replaces the string on failure
    // too, the empty result is this call's own output.
    EXPECT_EQ(write_json(bini_header(1000) + section(0, 0), json), INICODEC_MALFORMED_BINI);
    EXPECT_EQ(json, "");
    // The magic is right and the version is 2, which is enough to make the file not a BINI file
    // rather than a malformed one.
    EXPECT_EQ(write_json(Bytes("BINI") + u32(2) + u32(12), json), INICODEC_NOT_BINI);
    EXPECT_EQ(json, "");
}

TEST(Json, AFailedOutputIsAnOutputError) {
    // The example's JSON is longer than each limit: its first line takes 15 bytes and its first
    // three 92. The limits therefore stand for a failure at the very start, inside the first line
    // and among the entries.
    for (std::size_t limit : {std::size_t{0}, std::size_t{10}, std::size_t{100}}) {
        inicodec::MemorySource in(kWindow.data(), kWindow.size());
        inicodec_test::LimitedSink out(limit);
        EXPECT_EQ(inicodec::write_bini_json(in, out), INICODEC_OUTPUT_ERROR) << limit;
    }
}

TEST(Json, BetweenFilesAsBINIToFileConverts) {
    const inicodec_test::TempDir dir;
    const std::string window = dir / "window.bini", json = dir / "window.json";
    inicodec_test::write_file(window, kWindow);
    ASSERT_EQ(inicodec::write_bini_json_file(window.c_str(), json.c_str()), INICODEC_OK);
    std::string expected;
    // The version in memory, checked byte for byte above, serves as the expected content, so this
    // test only has to show that going through files changes nothing.
    ASSERT_EQ(write_json(kWindow, expected), INICODEC_OK);
    EXPECT_EQ(inicodec_test::read_file(json), expected);

    // A header that fails makes no output; a fault in the records keeps the JSON before it.
    const std::string bad = dir / "bad.bini", never = dir / "never.json", cut = dir / "cut.json";
    inicodec_test::write_file(bad, Bytes("BINI") + u32(2) + u32(12));
    EXPECT_EQ(inicodec::write_bini_json_file(bad.c_str(), never.c_str()), INICODEC_NOT_BINI);
    EXPECT_FALSE(std::filesystem::exists(never));
    // Type 9 is no value type. By then the section, the entry's name and the opening bracket of
    // its values have been written, so the file that remains is not complete JSON, and a caller
    // has to go by the result and not by the file's existence.
    inicodec_test::write_file(bad, bini(section(0, 1) + entry(2, 1) + u8(9) + u32(0), kBlock));
    EXPECT_EQ(inicodec::write_bini_json_file(bad.c_str(), cut.c_str()), INICODEC_BAD_VALUE_TYPE);
    EXPECT_EQ(inicodec_test::read_file(cut),
              "{\"sections\": [\n  {\"name\": \"S\", \"entries\": [\n    {\"name\": \"k\", \"values\": [");

    // Input and output are the same path. The refusal has to come before the output is opened for
    // writing, since opening would empty the input; the next check shows that its bytes are still
    // there.
    EXPECT_EQ(inicodec::write_bini_json_file(window.c_str(), window.c_str()), INICODEC_SAME_FILE);
    EXPECT_EQ(inicodec_test::read_file(window), kWindow);
    EXPECT_EQ(inicodec::write_bini_json_file((dir / "missing.bini").c_str(), never.c_str()), INICODEC_INPUT_ERROR);
}

// Every float comes back as the same float (NaNs aside), and its text
// always shows that it is one.
void expect_round_trip(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    char text[inicodec::kJsonFloatText];
    const std::size_t size = inicodec::format_json_float(value, text);
    // The size is the only mark of where the text ends, so everything below works with it and not
    // with a terminating NUL.
    ASSERT_LT(size, sizeof text);
    const std::string shown(text, size);
    // Without a point or an exponent, 640.0 would be shown as 640 and could not be told from an
    // integer.
    ASSERT_NE(shown.find_first_of(".e"), std::string::npos) << shown;
    float back = 0;
    // std::from_chars stops at the first character it can't use and still reports success, so the
    // end pointer is checked too; otherwise trailing junk would pass.
    const auto parsed = std::from_chars(text, text + size, back);
    ASSERT_TRUE(parsed.ec == std::errc() && parsed.ptr == text + size) << shown;
    ASSERT_EQ(bits_of(back), bits) << shown;
}

// splitmix64: the same values on every platform.
std::uint64_t next_random(std::uint64_t& state) {
    // Only this line changes the caller's state; the rest mixes a copy. The sequence thus depends
    // on the starting value alone, and a failure comes back on the next run.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

TEST(JsonFloat, EveryKindOfFloatReadsBackExactly) {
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
    // Exponent 255 is left out because it holds the infinities and NaNs, which have no number to
    // read back. Exponent 0 gives zeros and subnormals.
    for (std::uint32_t exponent = 0; exponent < 255; ++exponent) {
        for (int i = 0; i < 2000; ++i) {
            const auto random = static_cast<std::uint32_t>(next_random(state));
            // The mask keeps the sign and the 23 mantissa bits and clears the exponent for the
            // loop's own. With all random bits set and exponent 127 this gives 0xBFFFFFFF, just
            // short of -2.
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
        // Infinities and NaNs have no digits to count, so these draws are passed over.
        if ((bits & 0x7F800000u) == 0x7F800000u) continue;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        char text[inicodec::kJsonFloatText];
        const std::string shown(text, inicodec::format_json_float(value, text));
        // The significant digits written: those before "e", leading zeros,
        // the point and a sign aside, trailing zeros of a whole number too.
        std::string mantissa = shown.substr(0, shown.find('e'));
        if (mantissa.size() > 2 && mantissa.compare(mantissa.size() - 2, 2, ".0") == 0)
            mantissa.resize(mantissa.size() - 2);
        std::string digits;
        for (char c : mantissa) {
            // Zeros count only after the first other digit, so 0.001 leaves "1", and
            // -71735930000.0 leaves "7173593" once its trailing zeros are gone. A zero leaves
            // nothing, and the loop over precisions then does not run.
            if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
        }
        while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
        for (std::size_t precision = 1; precision < digits.size(); ++precision) {
            char shorter[64];
            // The precision of %e counts the digits after the point, hence one less than the
            // significant digits. For 1.5, which has two, the only try is "2e+00", and that reads
            // back as another float.
            std::snprintf(shorter, sizeof shorter, "%.*e", static_cast<int>(precision - 1), static_cast<double>(value));
            ASSERT_NE(bits_of(std::strtof(shorter, nullptr)), bits) << shown << " could be " << shorter;
        }
    }
}

}  // namespace
