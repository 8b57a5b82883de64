// BINI as JSON packed back, its round trips: the JSON of every hand-made
// file packs to a file of the same text and the same JSON, canonically laid
// out; and the JSON's forms (keys in any order, escapes, hex, numbers rounded
// to the nearest float) read as documented.
#include "bini_files.h"
#include "json_testing.h"
#include "packer_testing.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace packer_test {
namespace {

// The promises for the JSON of `file`, which decodes whole: it packs to a
// file of the same text and the same JSON (every value of the same type),
// canonically laid out, the same when read in pieces; and where the text
// packer reads the text as the same values, it packs the same bytes.
ByteVector expect_json_round_trip(const ByteVector& file) {
    const std::string json = json_of(file);
    SCOPED_TRACE(json.substr(0, 2000));
    const JsonPacked packed = pack_json(json);
    EXPECT_EQ(packed.result, INICODEC_OK) << packed.fault;
    if (packed.result != INICODEC_OK) return {};
    EXPECT_EQ(decode(packed.bytes), decode(file));
    EXPECT_EQ(json_of(packed.bytes), json);
    EXPECT_EQ(inicodec_test::canonical_fault(packed.bytes, false, inicodec_test::CanonicalRules::layout), "");
    for (std::size_t chunk : {1u, 3u, 7u}) {
        EXPECT_TRUE(pack_json(json, PackLimits(), chunk).bytes == packed.bytes) << "read in pieces of " << chunk;
    }
    const Packed text = pack(decode(file));
    if (text.result == INICODEC_OK && json_of(text.bytes) == json) {
        EXPECT_TRUE(text.bytes == packed.bytes) << "the packers laid the same values out differently";
    }
    return packed.bytes;
}

// ---- Round trips ---------------------------------------------------------

class JsonRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(JsonRoundTrip, TheJsonOfABiniFilePacksToItsTextAndTypes) {
    expect_json_round_trip(build_bini(GetParam().sections));
}

INSTANTIATE_TEST_SUITE_P(Files, JsonRoundTrip, testing::ValuesIn(round_trip_cases()),
                         [](const testing::TestParamInfo<RoundTripCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// What the JSON adds to the files above: names and strings as JSON strings
// with escapes or as hex, and floats only their fewest digits show.
std::vector<RoundTripCase> json_cases() {
    const std::string controls("\x01\x02\x1F\x7F\b\f\t\r\n", 9);
    return {
        {"RepeatedNames", {{"a", {{"k", {integer(1)}}, {"k", {integer(2)}}}}, {"a", {{"k", {}}}}, {"a", {}}}},
        {"NotUtf8",
         {{"\xFF", {{"\x80", {str("\xC3"), str("\xED\xA0\x80"), str("\xF4\x90\x80\x80"), str("ok")}}}},
          {"a\xC0\xAF", {{"k", {str("\xE0\x80\xAF"), str("caf\xC3\xA9\xFF")}}}}}},
        {"Utf8OfEveryLength",
         {{"\xC3\xA9", {{"\xE2\x82\xAC", {str("\xF0\x9F\x98\x80"), str("\xEF\xBF\xBF"), str("\xF4\x8F\xBF\xBF")}}}}}},
        {"ControlBytesQuotesAndBackslashes",
         {{controls, {{"\"\\/", {str(controls), str("\\u0041"), str("\""), str("\x1A")}}}}}},
        {"LineEndsWithoutNul", {{"a\nb", {{"c\n", {str("\n"), str("x\ny\n\nz"), str("\r\n")}}}}}},
        {"FloatsOfNineDigits",
         {{"f", {{"k", {float_bits(0x3C23D70Eu), float_bits(0x4CC48F03u), float_bits(0x3EAAAAABu)}}}}}},
        {"SignedZerosAndExtremes",
         {{"f",
           {{"k",
             {real(-0.0f), real(0.0f), float_bits(1), float_bits(0x807FFFFFu), real(FLT_MAX), real(-FLT_MIN),
              real(1e-7f), real(1e5f), real(123456790.0f)}}}}}},
        {"InfinitiesAndNans",
         {{"f",
           {{"k",
             {float_bits(0x7F800000u), float_bits(0xFF800000u), float_bits(0x7FC00000u), float_bits(0xFFC00000u)}}}}}},
        {"NameUsedAsAValueFirst", {{"s", {{"a", {str("b")}}, {"b", {str("a")}}}}}},
        {"AllEmpty", {{"", {}}}},
    };
}

class JsonForms : public testing::TestWithParam<RoundTripCase> {};

TEST_P(JsonForms, TheJsonOfABiniFilePacksToItsTextAndTypes) { expect_json_round_trip(build_bini(GetParam().sections)); }

INSTANTIATE_TEST_SUITE_P(Files, JsonForms, testing::ValuesIn(json_cases()),
                         [](const testing::TestParamInfo<RoundTripCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(JsonRoundTrip, NaNsKeepTheirSignNotTheirPayload) {
    const ByteVector file = build_bini({{"s", {{"k", {float_bits(0x7F800001u), float_bits(0xFFFFFFFFu)}}}}});
    const ByteVector packed = expect_json_round_trip(file);
    EXPECT_EQ(packed, build_bini({{"s", {{"k", {float_bits(0x7FC00000u), float_bits(0xFFC00000u)}}}}}));
}

TEST(JsonRoundTrip, ALargeFileAndStringsLongerThanTheReadBuffer) {
    std::vector<Entry> entries;
    for (int i = 0; i < 5000; ++i)
        entries.push_back(
            {"k" + std::to_string(i % 700), {integer(i), real(0.25f * float(i)), str("v" + std::to_string(i))}});
    entries.push_back({std::string(60000, 'n'), {str(std::string(300000, 'x')), str(std::string(70000, '\xFF'))}});
    expect_json_round_trip(build_bini({{"a", entries}, {"b", {}}}));
}

// ---- The JSON's forms ----------------------------------------------------

// JSON that means the window file, written otherwise.
struct SpellingCase {
    const char* name;
    std::string json;
};
void PrintTo(const SpellingCase& c, std::ostream* os) { *os << c.name; }

std::vector<SpellingCase> spelling_cases() {
    return {
        {"AsWritten", kWindowJson},
        {"Compact",
         "{\"sections\":[{\"name\":\"Window\",\"entries\":[{\"name\":\"title\",\"values\":[\"Main\"]},{\"name\":"
         "\"size\","
         "\"values\":[640,480]},{\"name\":\"scale\",\"values\":[1.5,{\"float\":\"-inf\"}]},{\"name\":\"visible\","
         "\"values\":[]}]},{\"name\":\"Empty\",\"entries\":[]}]}"},
        {"KeysSorted",  // as jq -S writes it: a section's entries before its name
         "{\"sections\": [{\"entries\": [{\"name\": \"title\", \"values\": [\"Main\"]}, {\"name\": \"size\", "
         "\"values\": "
         "[640, 480]}, {\"name\": \"scale\", \"values\": [1.5, {\"float\": \"-inf\"}]}, {\"name\": \"visible\", "
         "\"values\": []}], \"name\": \"Window\"}, {\"entries\": [], \"name\": \"Empty\"}]}"},
        {"ValuesBeforeNames",
         "{\"sections\": [{\"entries\": [{\"values\": [\"Main\"], \"name\": \"title\"}, {\"values\": [640, 480], "
         "\"name\": \"size\"}, {\"values\": [1.5, {\"float\": \"-inf\"}], \"name\": \"scale\"}, {\"values\": [], "
         "\"name\": \"visible\"}], \"name\": \"Window\"}, {\"name\": \"Empty\", \"entries\": []}]}"},
        {"WhitespaceEverywhereAndCrLf",
         "\r\n\t{ \"sections\" :\r\n [ { \"name\" : \"Window\" , \"entries\" : [ { \"name\" : \"title\" , \"values\" "
         ": [ \"Main\" ] } , {\"name\":\"size\",\"values\":[ 640 , 480 ]},{\"name\":\"scale\",\"values\":[1.5,{ "
         "\"float\" : \"-inf\" }]},{\"name\":\"visible\",\"values\":[ ]} ] } , {\"name\":\"Empty\",\"entries\":[ ]} ] "
         "}\r\n\t "},
        {"ByteOrderMark", "\xEF\xBB\xBF" + std::string(kWindowJson)},
        {"EscapesAndHex",
         "{\"sections\": [{\"name\": \"\\u0057indow\", \"entries\": [{\"name\": {\"hex\": \"7469746C65\"}, \"values\": "
         "[\"\\u004d\\u0061in\"]}, {\"name\": \"s\\u0069ze\", \"values\": [640, 480]}, {\"name\": \"scale\", "
         "\"values\": "
         "[1.5, {\"float\": \"-inf\"}]}, {\"name\": {\"hex\": \"76697369626C65\"}, \"values\": []}]}, {\"name\": "
         "{\"hex\": \"456d707479\"}, \"entries\": []}]}"},
        {"NumbersWrittenOtherwise",
         "{\"sections\": [{\"name\": \"Window\", \"entries\": [{\"name\": \"title\", \"values\": [\"Main\"]}, "
         "{\"name\": "
         "\"size\", \"values\": [640, 480]}, {\"name\": \"scale\", \"values\": [15E-1, {\"float\": \"-inf\"}]}, "
         "{\"name\": \"visible\", \"values\": []}]}, {\"name\": \"Empty\", \"entries\": []}]}"},
    };
}

class JsonSpelling : public testing::TestWithParam<SpellingCase> {};

TEST_P(JsonSpelling, PacksTheSameBytes) {
    const JsonPacked packed = pack_json(GetParam().json);
    ASSERT_EQ(packed.result, INICODEC_OK) << packed.fault;
    EXPECT_TRUE(packed.bytes == window_bini());
}

TEST(JsonSpelling, TheExampleIsTheFileOfItsRecords) {
    const JsonPacked packed = pack_json(kWindowJson);
    ASSERT_EQ(packed.result, INICODEC_OK) << packed.fault;
    EXPECT_EQ(json_of(packed.bytes), kWindowJson);
    EXPECT_EQ(decode(packed.bytes), decode(build_bini({{"Window",
                                                        {{"title", {str("Main")}},
                                                         {"size", {integer(640), integer(480)}},
                                                         {"scale", {real(1.5f), float_bits(0xFF800000u)}},
                                                         {"visible", {}}}},
                                                       {"Empty", {}}})));
    //  the names in the order of first use, then the value "Main"
    const char block[] = "Window\0title\0size\0scale\0visible\0Empty\0Main";
    EXPECT_EQ(text_of(packed.bytes).substr(packed.bytes.size() - sizeof block), std::string(block, sizeof block));
}

INSTANTIATE_TEST_SUITE_P(Json, JsonSpelling, testing::ValuesIn(spelling_cases()),
                         [](const testing::TestParamInfo<SpellingCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// Expects the JSON `value` to pack as `expected`, the one value of one entry.
void expect_value(const std::string& value, const Value& expected) {
    SCOPED_TRACE(value);
    const JsonPacked packed = pack_json(one_entry(value));
    ASSERT_EQ(packed.result, INICODEC_OK) << packed.fault;
    EXPECT_TRUE(packed.bytes == build_bini({{"s", {{"k", {expected}}}}}));
}

// One JSON string, as the bytes it stands for.
struct StringCase {
    const char* json;
    std::string bytes;
};

TEST(JsonStrings, EscapesAndHexStandForTheirBytes) {
    const StringCase cases[] = {
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
        {"\"\\u00e9\\u00E9\\u20AC\"", "\xC3\xA9\xC3\xA9\xE2\x82\xAC"},
        {"\"\\u0001\\u001f\\u007F\\u0080\\u07ff\\u0800\\uffff\"",
         "\x01\x1F\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {"\"\\ud83d\\ude00 \\uDBFF\\uDFFF \\uD800\\uDC00\"", "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xF0\x90\x80\x80"},
        {"\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"{\"hex\": \"\"}", ""},
        {"{\"hex\": \"FFfe0a\"}", "\xFF\xFE\n"},
        {"{ \"hex\" : \"41\" }", "A"},
    };
    for (const StringCase& c : cases) expect_value(c.json, str(c.bytes));
}

// One JSON number, as the value it stands for.
struct NumberCase {
    const char* json;
    Value value;
};

TEST(JsonNumbers, IntegersAreExactAndFloatsTheNearest) {
    const NumberCase cases[] = {
        {"0", integer(0)},
        {"-2147483648", integer(INT32_MIN)},
        {"2147483647", integer(INT32_MAX)},
        {"0.0", real(0.0f)},
        {"-0.0", float_bits(0x80000000u)},
        {"0e0", real(0.0f)},
        {"-0E+5", float_bits(0x80000000u)},
        {"640.0", real(640.0f)},
        {"1E2", real(100.0f)},
        {"2147483648.0", real(2147483648.0f)},
        {"1e-45", float_bits(1)},
        {"0.0100000035", float_bits(0x3C23D70Eu)},
        {"103053336.0", float_bits(0x4CC48F03u)},
        // More digits than a float holds: the nearest float, ties to even.
        {"0.1000000000000000055511151231257827", real(0.1f)},
        {"0.10000000149011612", real(0.1f)},
        {"16777217.0", real(16777216.0f)},
        {"16777219.0", real(16777220.0f)},
        {"3.14159265358979323846264338327950288", float_bits(0x40490FDBu)},
        // Past the largest float's rounding, refused (below); just under it, the largest.
        {"3.4028235677973366e+38", real(FLT_MAX)},
        {"-3.4028235677973366e38", real(-FLT_MAX)},
        // Too small for the least subnormal: 0, with its sign.
        {"7.006492321624085e-46", real(0.0f)},
        {"7.006492321624086e-46", float_bits(1)},
        {"1e-50", real(0.0f)},
        {"-1e-50", float_bits(0x80000000u)},
        {"-0.00000000000000000000000000000000000000000000000000000001", float_bits(0x80000000u)},
        {"1e-99999999999999999999", real(0.0f)},
        {"0e99999999999999999999", real(0.0f)},
    };
    for (const NumberCase& c : cases) expect_value(c.json, c.value);
}

}  // namespace
}  // namespace packer_test
