// BINI as JSON packed back: the JSON of every hand-made file packs to a file
// of the same text and the same JSON, canonically laid out; the JSON's
// forms (keys in any order, escapes, hex, numbers rounded to the nearest
// float) read as documented; JSON that does not read so, or that BINI
// cannot hold, is refused with its line, column and cause; failing inputs,
// outputs and paths.
#include "pack/json_pack.h"
#include "bini/inspect.h"
#include "bini_files.h"
#include "failing_io.h"
#include "frame/byte_io.h"
#include "inicodec.h"
#include "memory_bytes.h"
#include "packer_testing.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace packer_test {
namespace {

using inicodec::kJsonNotPackable;

// What one run of the packer left behind, gathered so that a test can look at result, output and
// message together.
struct JsonPacked {
    std::int32_t result;
    // Whatever reached the sink. The refusal tests expect it to be empty.
    ByteVector bytes;
    std::string fault;  // describe_json_fault's sentence, after kJsonNotPackable
};

// Runs the library's packer in memory. The limits can be lowered so that a small JSON meets them,
// and chunk sets the size of the pieces the source hands out, whole by default.
JsonPacked pack_json(const std::string& json, const PackLimits& limits = PackLimits(), std::size_t chunk = SIZE_MAX) {
    inicodec::MemorySource source(json.data(), json.size(), chunk);
    inicodec_test::MemorySink sink;
    inicodec::JsonFault fault;
    // The members of a braced list are initialised from left to right, so the packer has finished
    // writing before the sink's bytes are moved out. Putting bytes ahead of result in the struct
    // would move an empty vector.
    JsonPacked packed{inicodec::pack_json(source, sink, fault, limits), std::move(sink.bytes), ""};
    // The fault is put into words for this result alone. After an input or output error the
    // sentence stays empty, so a message that prints it shows nothing more.
    if (packed.result == kJsonNotPackable) {
        char sentence[inicodec::kJsonFaultTextSize];
        // describe_json_fault returns the length of the sentence it wrote, which is what bounds
        // the copy out of the buffer.
        packed.fault.assign(sentence, inicodec::describe_json_fault(fault, sentence));
    }
    return packed;
}

// Writes a BINI file as JSON with the library's own writer, the counterpart of the packer under
// test.
std::string json_of(const ByteVector& file) {
    inicodec::MemorySource source(file.data(), file.size());
    inicodec_test::MemorySink sink;
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. After a
    // failure the caller gets whatever had been written so far.
    EXPECT_EQ(inicodec::write_bini_json(source, sink), INICODEC_OK);
    return std::string(sink.bytes.begin(), sink.bytes.end());
}

// The promises for the JSON of `file`, which decodes whole: it packs to a
// file of the same text and the same JSON (every value of the same type),
// canonically laid out, the same when read in pieces; and where the text
// packer reads the text as the same values, it packs the same bytes.
ByteVector expect_json_round_trip(const ByteVector& file) {
    const std::string json = json_of(file);
    // Adds the JSON to the message of a failure below. The cut at 2000 characters matters for the
    // large file, whose JSON runs to hundreds of kilobytes.
    SCOPED_TRACE(json.substr(0, 2000));
    const JsonPacked packed = pack_json(json);
    EXPECT_EQ(packed.result, INICODEC_OK) << packed.fault;
    // Ends here after a refusal, as there is no packed file for the checks below to decode. The
    // caller then gets an empty vector.
    if (packed.result != INICODEC_OK) return {};
    // Compares the decoded text, which does not show types: the string "640" and the integer 640
    // read the same there. The JSON comparison on the next line tells them apart, since one is
    // quoted.
    EXPECT_EQ(decode(packed.bytes), decode(file));
    EXPECT_EQ(json_of(packed.bytes), json);
    // An empty answer means that no departure from the canonical layout was found. The round trip
    // alone would not notice one, because a file with its strings in another order decodes to the
    // same text.
    EXPECT_EQ(inicodec_test::canonical_fault(packed.bytes, false, inicodec_test::CanonicalRules::layout), "");
    // Small pieces split keys, escapes, numbers and multi-byte characters between two reads, so
    // this fails if the parser loses state at the edge of a buffer.
    for (std::size_t chunk : {1u, 3u, 7u}) {
        EXPECT_TRUE(pack_json(json, PackLimits(), chunk).bytes == packed.bytes) << "read in pieces of " << chunk;
    }
    // The text packer has no types to go by, so it may turn the string "640" into an integer. Its
    // bytes are compared only if they give the same JSON; for other files the difference is
    // expected and the check is skipped.
    const Packed text = pack(decode(file));
    if (text.result == INICODEC_OK && json_of(text.bytes) == json) {
        EXPECT_TRUE(text.bytes == packed.bytes) << "the packers laid the same values out differently";
    }
    // The packed file goes back to the caller for checks of its own, such as the exact bytes of a
    // NaN.
    return packed.bytes;
}

// ---- Round trips ---------------------------------------------------------

class JsonRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Builds the file from its records with build_bini, whose string order may differ from the
// packer's. That is why the helper compares text, JSON and layout, and not the bytes of the two
// files.
TEST_P(JsonRoundTrip, TheJsonOfABiniFilePacksToItsTextAndTypes) {
    expect_json_round_trip(build_bini(GetParam().sections));
}

// Runs the shared table of files. A case added to round_trip_cases is picked up here without
// further changes.
INSTANTIATE_TEST_SUITE_P(Files, JsonRoundTrip, testing::ValuesIn(round_trip_cases()),
                         [](const testing::TestParamInfo<RoundTripCase>& param_info) {
                             // GoogleTest takes this as the last part of the test's name, so a
                             // single case can be picked with a filter. It accepts letters, digits
                             // and underscores, and no name twice.
                             return std::string(param_info.param.name);
                         });

// What the JSON adds to the files above: names and strings as JSON strings
// with escapes or as hex, and floats only their fewest digits show.
std::vector<RoundTripCase> json_cases() {
    // The length is given by hand and must match the nine bytes of the literal when one is added
    // or removed. A longer count would read past the literal, a shorter one would drop the line
    // ends.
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

// A fixture of its own for json_cases, so that these cases are listed and filtered apart from
// those of round_trip_cases. The check itself is the same.
class JsonForms : public testing::TestWithParam<RoundTripCase> {};

TEST_P(JsonForms, TheJsonOfABiniFilePacksToItsTextAndTypes) { expect_json_round_trip(build_bini(GetParam().sections)); }

// The prefix Files is used for JsonRoundTrip too. The full names still differ, because the
// fixture's name follows the prefix.
INSTANTIATE_TEST_SUITE_P(Files, JsonForms, testing::ValuesIn(json_cases()),
                         [](const testing::TestParamInfo<RoundTripCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// A plain test may share the name JsonRoundTrip with the fixture, because the parameterised tests
// run under Files/JsonRoundTrip.
TEST(JsonRoundTrip, NaNsKeepTheirSignNotTheirPayload) {
    // One positive and one negative NaN, neither with the usual payload. The JSON has just "nan"
    // and "-nan" for them, so the payload is gone once the file has been written as JSON.
    const ByteVector file = build_bini({{"s", {{"k", {float_bits(0x7F800001u), float_bits(0xFFFFFFFFu)}}}}});
    const ByteVector packed = expect_json_round_trip(file);
    // Whole files can be compared here: the strings are "s" and "k" alone, and both layouts store
    // them in that order. The NaNs come back as 0x7FC00000 and 0xFFC00000, the sign bit kept.
    EXPECT_EQ(packed, build_bini({{"s", {{"k", {float_bits(0x7FC00000u), float_bits(0xFFC00000u)}}}}}));
}

// Covers volume and length together: thousands of entries with repeated names, then single strings
// far longer than the others.
TEST(JsonRoundTrip, ALargeFileAndStringsLongerThanTheReadBuffer) {
    std::vector<Entry> entries;
    // Names repeat after 700 entries, so entry 700 is called "k0" again and must reuse the stored
    // name, while the 5000 value strings are all different.
    for (int i = 0; i < 5000; ++i)
        entries.push_back(
            {"k" + std::to_string(i % 700), {integer(i), real(0.25f * float(i)), str("v" + std::to_string(i))}});
    // The name of 60000 bytes stays below the 64 KiB of the names. The 70000 bytes of 0xFF are not
    // UTF-8, so the JSON holds them as 140000 hex digits, which tries a long hex string as well as
    // a long plain one.
    entries.push_back({std::string(60000, 'n'), {str(std::string(300000, 'x')), str(std::string(70000, '\xFF'))}});
    expect_json_round_trip(build_bini({{"a", entries}, {"b", {}}}));
}

// ---- The JSON's forms ----------------------------------------------------

const char* const kWindowJson =
    "{\"sections\": [\n"
    "  {\"name\": \"Window\", \"entries\": [\n"
    "    {\"name\": \"title\", \"values\": [\"Main\"]},\n"
    "    {\"name\": \"size\", \"values\": [640, 480]},\n"
    "    {\"name\": \"scale\", \"values\": [1.5, {\"float\": \"-inf\"}]},\n"
    "    {\"name\": \"visible\", \"values\": []}\n"
    "  ]},\n"
    "  {\"name\": \"Empty\", \"entries\": []}\n"
    "]}\n";

// The window file as the packer lays it out.
ByteVector window_bini() {
    // The reference for the spelling tests is the packer's own output, so those tests show that
    // spellings agree, not that the bytes are right. TheExampleIsTheFileOfItsRecords checks the
    // content separately.
    const JsonPacked packed = pack_json(kWindowJson);
    // If this fails the function returns an empty vector, and the comparison in the calling test
    // fails too.
    EXPECT_EQ(packed.result, INICODEC_OK) << packed.fault;
    return packed.bytes;
}

// JSON that means the window file, written otherwise.
struct SpellingCase {
    // Becomes the last part of the test's name, so the rules for such names hold: letters, digits,
    // underscores, no duplicates.
    const char* name;
    // A whole document, not a fragment: it goes to the packer unchanged.
    std::string json;
};
// Without this GoogleTest would dump the struct's raw bytes when a case fails.
void PrintTo(const SpellingCase& c, std::ostream* os) { *os << c.name; }

// The spellings vary the order of keys, the whitespace, the byte order mark, the escapes and the
// form of numbers, as in 15E-1 for 1.5. With the entries ahead of a section's name, the packer has
// to hold back the entry names: the section's name must still come before them in the string block
// for the bytes to agree.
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

// Takes a spelling as its parameter, and each one must lead to the same file.
class JsonSpelling : public testing::TestWithParam<SpellingCase> {};

TEST_P(JsonSpelling, PacksTheSameBytes) {
    const JsonPacked packed = pack_json(GetParam().json);
    ASSERT_EQ(packed.result, INICODEC_OK) << packed.fault;
    // Comparing the bytes and not the decoded text also catches a string order or a value type
    // that depends on the spelling.
    EXPECT_TRUE(packed.bytes == window_bini());
}

// Ties the example to facts outside the packer: the JSON writer's output, the records built by
// hand, and a string block written out in full.
TEST(JsonSpelling, TheExampleIsTheFileOfItsRecords) {
    const JsonPacked packed = pack_json(kWindowJson);
    ASSERT_EQ(packed.result, INICODEC_OK) << packed.fault;
    // The example is spelled exactly as the JSON writer lays it out, spaces and line ends
    // included. A change to the writer's format therefore needs a change to kWindowJson.
    EXPECT_EQ(json_of(packed.bytes), kWindowJson);
    // The text is compared here because build_bini stores "Main" right after "title", while the
    // packer stores it after the last name. The bytes of the two files differ although their
    // meaning is the same.
    EXPECT_EQ(decode(packed.bytes), decode(build_bini({{"Window",
                                                        {{"title", {str("Main")}},
                                                         {"size", {integer(640), integer(480)}},
                                                         {"scale", {real(1.5f), float_bits(0xFF800000u)}},
                                                         {"visible", {}}}},
                                                       {"Empty", {}}})));
    //  the names in the order of first use, then the value "Main"
    const char block[] = "Window\0title\0size\0scale\0visible\0Empty\0Main";
    // The string block ends the file, so its size counted back from the end finds its start.
    // sizeof includes the NUL the compiler adds, which serves as the end of "Main"; the length
    // must be given because the literal holds further NULs. None of them is followed by an octal
    // digit, which would change the escape.
    EXPECT_EQ(text_of(packed.bytes).substr(packed.bytes.size() - sizeof block), std::string(block, sizeof block));
}

// Evaluates the list of spellings and names each test after its case.
INSTANTIATE_TEST_SUITE_P(Json, JsonSpelling, testing::ValuesIn(spelling_cases()),
                         [](const testing::TestParamInfo<SpellingCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// `values` as the one entry "k" of the one section "s", from line 2.
std::string one_entry(const std::string& values) {
    return "{\"sections\": [\n{\"name\": \"s\", \"entries\": [\n{\"name\": \"k\", \"values\": [" + values + "]}]}]}";
}

// Expects the JSON `value` to pack as `expected`, the one value of one entry.
void expect_value(const std::string& value, const Value& expected) {
    // Names the JSON in a failure's message, since the callers run many values through here in one
    // test.
    SCOPED_TRACE(value);
    const JsonPacked packed = pack_json(one_entry(value));
    // Leaves this helper but not the test that called it, so the loop goes on to the next value.
    ASSERT_EQ(packed.result, INICODEC_OK) << packed.fault;
    // With one entry, build_bini stores "s", "k" and then the value's text, which is the packer's
    // order too, so the bytes can be compared. This also checks the type: an integer 100 would not
    // pass for the float of 1E2.
    EXPECT_TRUE(packed.bytes == build_bini({{"s", {{"k", {expected}}}}}));
}

// One JSON string, as the bytes it stands for.
struct StringCase {
    // The JSON form with its quotes or its object, ready to be placed in a list of values.
    const char* json;
    // Built from a literal, so it would stop at a NUL. The cases hold none, as BINI strings
    // cannot.
    std::string bytes;
};

// The escapes include the edges of the UTF-8 lengths: U+007F is the last of one byte, U+0080 and
// U+07FF the first and last of two, U+0800 and U+FFFF those of three. Surrogate pairs make one
// character: D83D with DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, four bytes in UTF-8.
// Hex digits may be of either case, and an empty hex string is an empty string.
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
    // Kept as text, because the way a number is written decides its type: 640 is an integer, 640.0
    // a float.
    const char* json;
    // Floats near a rounding edge are given by their bits, which also tell -0.0 from 0.0.
    Value value;
};

// A fraction or an exponent makes a float, even where the value is whole, as in 1E2. 16777217 lies
// halfway between the floats 16777216 and 16777218 and goes to the one with the even last bit;
// 16777219 goes up to 16777220 by the same rule. Half the least subnormal lies between the two
// values near 7.0064923e-46, so the lower becomes 0 and the upper becomes bits 1. An exponent of
// twenty digits fits no 64-bit integer and must still give 0.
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
    // The comparison is by bytes, so a result that is off by one unit in the last place fails.
    for (const NumberCase& c : cases) expect_value(c.json, c.value);
}

// ---- Refusals ------------------------------------------------------------

struct JsonRefusal {
    // Serves as the test's name, so it must stay unique in the whole list, across its groups.
    const char* name;
    // A std::string and not a pointer, since some cases are put together at run time and RawNul
    // holds a NUL byte.
    std::string json;
    std::string fault;  // describe_json_fault's sentence
    // The default lets a case leave out its fourth member and run with the format's real limits.
    // The cases at the end lower them to reach a limit with a few bytes of JSON.
    PackLimits limits = PackLimits();
};
// Shows the case's name in a failure in place of the struct's bytes.
void PrintTo(const JsonRefusal& c, std::ostream* os) { *os << c.name; }

// The lowered limits can be traced by hand. With names limited to 6, "ab" starts at 0, "cd" at 3
// and "ef" at 6, which is refused; "zz" is a value there and does not count. With 5, a section's
// name given last still goes first: "s" at 0, "ab" at 2, "cd" at 5, refused. With offsets limited
// to 34, the records of three values end at 12 + 4 + 3 + 15 = 34, where the block would start, so
// the third value is refused.
std::vector<JsonRefusal> refusal_cases() {
    std::string values_256;
    // Single digits and commas without spaces make value i start at column 26 + 2 * i, so the
    // 256th, with i = 255, stands at column 536. That is the column its case expects.
    for (int i = 0; i < 256; ++i) values_256 += (i == 0 ? "" : ",") + std::to_string(i % 10);
    std::string entries_4;
    for (int i = 0; i < 4; ++i) entries_4 += std::string(i == 0 ? "" : ",\n") + "{\"name\": \"k\", \"values\": []}";
    // Lines and columns count from 1, and a column is a character, not a byte: in
    // ColumnsCountCharacters the three characters between the quotes take nine bytes but three
    // columns, so the x stands at 33. A fault inside a string points at the offending character or
    // at the backslash of its escape, while a string left open is reported at its opening quote. A
    // fault at the end of the input points just past the last character.
    return {
        // The shape.
        {"Empty", "", "line 1, column 1: expected '{' to open the file's object, found the end of the input"},
        {"Blank", " \n\t", "line 2, column 2: expected '{' to open the file's object, found the end of the input"},
        {"AnArray", "[]", "line 1, column 1: expected '{' to open the file's object, found '['"},
        {"NotAByteOrderMark", "\xEF\xBB{}",
         "line 1, column 1: expected '{' to open the file's object, found byte 0xef"},
        {"NoSections", "{}", "line 1, column 2: the file's object needs \"sections\""},
        {"AnotherTopKey", "{\"section\": []}",
         "line 1, column 2: expected \"sections\" as the key of the file's object, found another key"},
        {"SectionsTwice", "{\"sections\": [], \"sections\": []}",
         "line 1, column 18: a second \"sections\" in the file's object"},
        {"NoColon", "{\"sections\" []}", "line 1, column 13: expected ':' after the key, found '['"},
        {"SectionsNotAList", "{\"sections\": {}}",
         "line 1, column 14: expected '[' to open the list of sections, found '{'"},
        {"TextAfterTheObject", "{\"sections\": []} x",
         "line 1, column 18: expected the end of the input after the file's object, found 'x'"},
        {"TwoObjects", "{\"sections\": []}{\"sections\": []}",
         "line 1, column 17: expected the end of the input after the file's object, found '{'"},
        {"NotClosed", "{\"sections\": [",
         "line 1, column 15: expected '{' to open a section, found the end of the input"},
        {"TrailingComma", "{\"sections\": [{\"name\": \"s\", \"entries\": []},]}",
         "line 1, column 44: expected '{' to open a section, found ']'"},
        {"SectionWithoutName", "{\"sections\": [{\"entries\": []}]}", "line 1, column 29: a section needs \"name\""},
        {"SectionWithoutEntries", "{\"sections\": [\n  {\"name\": \"s\"}]}",
         "line 2, column 15: a section needs \"entries\""},
        {"EmptySection", "{\"sections\": [{}]}", "line 1, column 16: a section needs \"name\""},
        {"SectionWithAnotherKey", "{\"sections\": [{\"name\": \"s\", \"values\": []}]}",
         "line 1, column 29: expected \"name\" or \"entries\" as the key of a section, found another key"},
        {"SectionNamedTwice", "{\"sections\": [{\"name\": \"s\", \"name\": \"t\", \"entries\": []}]}",
         "line 1, column 29: a second \"name\" in a section"},
        {"EntryWithoutValues", "{\"sections\": [\n{\"name\": \"s\", \"entries\": [\n{\"name\": \"k\"}]}]}",
         "line 3, column 13: an entry needs \"values\""},
        {"EntryNameANumber", "{\"sections\": [\n{\"name\": \"s\", \"entries\": [\n{\"name\": 12, \"values\": []}]}]}",
         "line 3, column 10: expected a string for the entry's name, found a number"},
        {"SectionNameNull", "{\"sections\": [{\"name\": null, \"entries\": []}]}",
         "line 1, column 24: expected a string for the section's name, found 'n'"},
        {"ValuesNotAList", "{\"sections\": [{\"name\": \"s\", \"entries\": [{\"name\": \"k\", \"values\": 1}]}]}",
         "line 1, column 65: expected '[' to open the list of an entry's values, found a number"},
        {"MissingComma", one_entry("1 2"), "line 3, column 28: expected ',' or ']' after a value, found a number"},
        {"MissingCommaBetweenEntries",
         "{\"sections\": [{\"name\": \"s\", \"entries\": [{\"name\": \"k\", \"values\": []} {}]}]}",
         "line 1, column 69: expected ',' or ']' after an entry, found '{'"},
        {"MissingCommaInAnEntry",
         "{\"sections\": [{\"name\": \"s\", \"entries\": [{\"name\": \"k\" \"values\": []}]}]}",
         "line 1, column 54: expected ',' or '}' in an entry, found a string"},
        // Values.
        {"True", one_entry("true"),
         "line 3, column 26: expected a value: a number, a string, {\"hex\": ...} or {\"float\": ...}, found 't'"},
        {"AList", one_entry("[1]"),
         "line 3, column 26: expected a value: a number, a string, {\"hex\": ...} or {\"float\": ...}, found '['"},
        {"EmptyValueObject", one_entry("{}"),
         "line 3, column 27: expected \"hex\" or \"float\" as the key of a value's object, found '}'"},
        {"ValueObjectOfTwoKeys", one_entry("{\"hex\": \"41\", \"float\": \"nan\"}"),
         "line 3, column 38: expected '}': a value's object holds one key, found ','"},
        {"ValueObjectOfAnotherKey", one_entry("{\"int\": 1}"),
         "line 3, column 27: expected \"hex\" or \"float\" as the key of a value's object, found another key"},
        {"NameObjectOfFloat", "{\"sections\": [{\"name\": {\"float\": \"nan\"}, \"entries\": []}]}",
         "line 1, column 25: expected \"hex\" as the key of a name's object, found another key"},
        {"FloatSpelledOtherwise", one_entry("{\"float\": \"Infinity\"}"),
         "line 3, column 36: expected \"inf\", \"-inf\", \"nan\" or \"-nan\" as a float that is not a number, found "
         "another string"},
        {"FloatAsANumber", one_entry("{\"float\": 1.5}"),
         "line 3, column 36: expected \"inf\", \"-inf\", \"nan\" or \"-nan\" as a float that is not a number, found a "
         "number"},
        {"BareNaN", one_entry("NaN"),
         "line 3, column 26: expected a value: a number, a string, {\"hex\": ...} or {\"float\": ...}, found 'N'"},
        // Numbers.
        {"PlusSign", one_entry("+1"),
         "line 3, column 26: expected a value: a number, a string, {\"hex\": ...} or {\"float\": ...}, found '+'"},
        {"LeadingZero", one_entry("01"), "line 3, column 26: a number with a leading 0 (JSON writes no leading zeros)"},
        {"NegativeLeadingZero", one_entry("-00.5"),
         "line 3, column 26: a number with a leading 0 (JSON writes no leading zeros)"},
        {"LonelyMinus", one_entry("-"), "line 3, column 27: expected a digit after '-', found ']'"},
        {"PointWithoutDigits", one_entry("1."),
         "line 3, column 28: expected a digit after the decimal point, found ']'"},
        {"PointFirst", one_entry(".5"),
         "line 3, column 26: expected a value: a number, a string, {\"hex\": ...} or {\"float\": ...}, found '.'"},
        {"ExponentWithoutDigits", one_entry("1e+"), "line 3, column 29: expected a digit in the exponent, found ']'"},
        {"TextAfterANumber", one_entry("12abc"), "line 3, column 28: expected ',' or ']' after a value, found 'a'"},
        {"NegativeZeroInteger", one_entry("7, -0"),
         "line 3, column 29: -0 is no 32-bit integer: write 0, or -0.0 for the float"},
        {"IntegerPastInt32", one_entry("2147483648"),
         "line 3, column 26: an integer outside the signed 32-bit range (a number with \".0\" is a float)"},
        {"IntegerBelowInt32", one_entry("-2147483649"),
         "line 3, column 26: an integer outside the signed 32-bit range (a number with \".0\" is a float)"},
        {"HugeInteger", one_entry("123456789012345678901234567890"),
         "line 3, column 26: an integer outside the signed 32-bit range (a number with \".0\" is a float)"},
        {"FloatPastTheLargest", one_entry("3.4028235677973367e+38"),
         "line 3, column 26: a number past the largest float (write {\"float\": \"inf\"} for infinity)"},
        {"FloatAtTheTieAboveTheLargest", one_entry("-340282356779733661637539395458142568448.0"),
         "line 3, column 26: a number past the largest float (write {\"float\": \"inf\"} for infinity)"},
        {"HugeExponent", one_entry("1e99999999999999999999"),
         "line 3, column 26: a number past the largest float (write {\"float\": \"inf\"} for infinity)"},
        // Strings.
        {"StringNotClosed", one_entry("\"abc"),
         "line 3, column 26: a string that is not closed before the end of the input"},
        {"RawLineEnd", one_entry("\"a\nb\""),
         "line 3, column 28: a control character in a string must be escaped (as \\n, \\t or \\u00XX)"},
        {"RawTab", one_entry("\"a\tb\""),
         "line 3, column 28: a control character in a string must be escaped (as \\n, \\t or \\u00XX)"},
        {"RawNul", one_entry(std::string("\"a\0\"", 4)),
         "line 3, column 28: a string cannot hold a NUL byte (BINI strings end at one)"},
        {"EscapedNul", one_entry("\"a\\u0000\""),
         "line 3, column 28: a string cannot hold a NUL byte (BINI strings end at one)"},
        {"UnknownEscape", one_entry("\"\\x41\""),
         "line 3, column 27: unknown escape in a string (JSON has \\\" \\\\ \\/ \\b \\f \\n \\r \\t \\uXXXX)"},
        {"ShortUnicodeEscape", one_entry("\"\\u12\""), "line 3, column 27: expected four hex digits after \\u"},
        {"LoneLowSurrogate", one_entry("\"a\\uDC00\""),
         "line 3, column 28: a low surrogate escape without a high one before it (bytes that are not UTF-8 are "
         "written {\"hex\": ...})"},
        {"LoneHighSurrogate", one_entry("\"\\uD800x\""),
         "line 3, column 27: a high surrogate escape without a low one after it"},
        {"HighSurrogateThenAnother", one_entry("\"\\uD800\\uD800\""),
         "line 3, column 27: a high surrogate escape without a low one after it"},
        {"HighSurrogateThenOtherEscape", one_entry("\"\\uD800\\n\""),
         "line 3, column 27: a high surrogate escape without a low one after it"},
        {"InvalidUtf8", one_entry("\"ab\xFF\""),
         "line 3, column 29: invalid UTF-8 in a string (bytes that are not UTF-8 are written {\"hex\": ...})"},
        {"Utf8CutShort", one_entry("\"\xC3\""),
         "line 3, column 27: invalid UTF-8 in a string (bytes that are not UTF-8 are written {\"hex\": ...})"},
        {"OverlongUtf8", one_entry("\"\xC0\xAF\""),
         "line 3, column 27: invalid UTF-8 in a string (bytes that are not UTF-8 are written {\"hex\": ...})"},
        {"Utf8Surrogate", one_entry("\"\xC3\xA9\xED\xA0\x80\""),
         "line 3, column 28: invalid UTF-8 in a string (bytes that are not UTF-8 are written {\"hex\": ...})"},
        {"Utf8PastTheLast", one_entry("\"\xF4\x90\x80\x80\""),
         "line 3, column 27: invalid UTF-8 in a string (bytes that are not UTF-8 are written {\"hex\": ...})"},
        {"InvalidUtf8InAKey", "{\"sections\xFF\": []}",
         "line 1, column 11: invalid UTF-8 in a string (bytes that are not UTF-8 are written {\"hex\": ...})"},
        {"ColumnsCountCharacters", one_entry("\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\", x"),
         "line 3, column 33: expected a value: a number, a string, {\"hex\": ...} or {\"float\": ...}, found 'x'"},
        // Hex.
        {"OddHex", one_entry("{\"hex\": \"414\"}"), "line 3, column 38: an odd number of hex digits: two make a byte"},
        {"NotHex", one_entry("{\"hex\": \"4g\"}"),
         "line 3, column 36: expected a hex digit (two make a byte), found 'g'"},
        {"HexWithAnEscape", one_entry("{\"hex\": \"\\u0034\"}"),
         "line 3, column 35: expected a hex digit (two make a byte), found '\\'"},
        {"HexNul", one_entry("{\"hex\": \"4100\"}"),
         "line 3, column 37: a string cannot hold a NUL byte (BINI strings end at one)"},
        {"HexNotAString", one_entry("{\"hex\": 41}"),
         "line 3, column 34: expected a string of hex digits, found a number"},
        {"HexNotClosed", "{\"sections\": [{\"name\": {\"hex\": \"41",
         "line 1, column 32: a string that is not closed before the end of the input"},
        // The format's limits.
        {"The256thValue", one_entry(values_256), "line 3, column 536: an entry holds at most 255 values"},
        {"EntriesPastTheLoweredLimit", "{\"sections\": [{\"name\": \"s\", \"entries\": [\n" + entries_4 + "]}]}",
         "line 5, column 1: a section holds at most 3 entries", limits(65536, 3, 0x100000000u)},
        {"NamesPastTheLoweredLimit",
         "{\"sections\": [{\"name\": \"ab\", \"entries\": [\n{\"name\": \"cd\", \"values\": [\"ab\", \"zz\"]},\n"
         "{\"name\": \"ab\", \"values\": []}, {\"name\": \"ef\", \"values\": []}]}]}",
         "line 3, column 40: the names (each once) pass the 16-bit offsets that reach them (64 KiB)",
         limits(6, 65535, 0x100000000u)},
        {"ValueTurnedNamePastTheLoweredLimit",
         "{\"sections\": [{\"name\": \"ab\", \"entries\": [{\"name\": \"c\", \"values\": [\"zz\"]}]},\n"
         "{\"name\": \"zz\", \"entries\": []}]}",
         "line 2, column 10: the names (each once) pass the 16-bit offsets that reach them (64 KiB)",
         limits(5, 65535, 0x100000000u)},
        {"PendingEntryNamesPastTheLoweredLimit",
         "{\"sections\": [{\"entries\": [{\"name\": \"ab\", \"values\": []},\n{\"name\": \"cd\", \"values\": []}], "
         "\"name\": \"s\"}]}",
         "line 2, column 10: the names (each once) pass the 16-bit offsets that reach them (64 KiB)",
         limits(5, 65535, 0x100000000u)},
        {"RecordsPastTheLoweredOffsetLimit", one_entry("1, 2, 3"),
         "line 3, column 32: the records pass the 32-bit offset of the string block (4 GiB)", limits(65536, 65535, 34)},
        {"StringsPastTheLoweredOffsetLimit",
         "{\"sections\": [{\"name\": \"s\", \"entries\": [{\"name\": \"k\", \"values\": [\n\"" + std::string(40, 'x') +
             "\", \"y\", \"" + std::string(40, 'x') + "\",\n\"z\"]}]}]}",
         "line 3, column 1: the strings pass the 32-bit offsets that reach them (4 GiB): this one starts past them",
         limits(65536, 65535, 46)},
    };
}

// Takes a refused document as its parameter, together with the sentence and the limits that belong
// to it.
class JsonPackerRefusal : public testing::TestWithParam<JsonRefusal> {};

// Checks result, sentence and empty output. The sentences are compared in full, so a change to a
// message in the library has to be made in refusal_cases as well.
TEST_P(JsonPackerRefusal, NothingIsWrittenAndTheFaultSaysWhereAndWhy) {
    const JsonRefusal& c = GetParam();
    const JsonPacked packed = pack_json(c.json, c.limits);
    EXPECT_EQ(packed.result, kJsonNotPackable);
    EXPECT_EQ(packed.fault, c.fault);
    // The output must be untouched even if the fault comes after entries that were fine, as with
    // the 256th value. The packer can therefore write nothing until it has accepted the whole
    // input.
    EXPECT_TRUE(packed.bytes.empty());
    // The same, read a byte at a time.
    const JsonPacked slowly = pack_json(c.json, c.limits, 1);
    // Line and column must not depend on where a read ends. Single bytes also split the UTF-8
    // sequences and the surrogate pairs at each possible place.
    EXPECT_EQ(slowly.fault, c.fault);
}

// Evaluates the whole table of refusals, so a new case needs no more than a line there.
INSTANTIATE_TEST_SUITE_P(Json, JsonPackerRefusal, testing::ValuesIn(refusal_cases()),
                         [](const testing::TestParamInfo<JsonRefusal>& param_info) {
                             return std::string(param_info.param.name);
                         });

// ---- The format's limits -------------------------------------------------

std::string entries_json(std::size_t count) {
    // The list stays on one line, and the empty name is stored once for the whole section. Neither
    // the offsets of names nor those of strings come near their limits, so the entry count is met
    // first.
    std::string json = "{\"sections\": [{\"name\": \"s\", \"entries\": [";
    for (std::size_t i = 0; i < count; ++i)
        json += i == 0 ? "{\"name\":\"\",\"values\":[]}" : ",{\"name\":\"\",\"values\":[]}";
    return json + "]}]}";
}

// The counts come from the record fields: 16 bits for a section's entries and 8 bits for an
// entry's values. The largest count of each must pass, and one entry more must be refused.
TEST(JsonPackerLimits, The65535thEntryAndThe255thValueFit) {
    const JsonPacked entries = pack_json(entries_json(65535));
    ASSERT_EQ(entries.result, INICODEC_OK) << entries.fault;
    // The last two terms are the string block: "s" with its NUL, then the empty name that the
    // entries share.
    EXPECT_EQ(entries.bytes.size(), 12u + 4 + 65535u * 3 + 2 + 1);
    const JsonPacked more = pack_json(entries_json(65536));
    EXPECT_EQ(more.result, kJsonNotPackable);
    // The column here runs into the hundreds of thousands, so just the cause after the colon is
    // compared. A fault without a colon would make substr throw.
    EXPECT_EQ(more.fault.substr(more.fault.find(':')), ": a section holds at most 65535 entries");

    std::string values;
    // The numbers 0 to 254 make 255 values, the most a one-byte count can state.
    for (int i = 0; i < 255; ++i) values += (i == 0 ? "" : ", ") + std::to_string(i);
    const JsonPacked full = pack_json(one_entry(values));
    ASSERT_EQ(full.result, INICODEC_OK) << full.fault;
    // Past the header (12), the section record (4) and the entry's name offset (2) comes the count
    // byte, read here as 255.
    EXPECT_EQ(full.bytes[12 + 4 + 2], 255);
}

TEST(JsonPackerLimits, NamesFitUpTo65535AndStringsUpToTheOffsetLimit) {
    // Names of 9 bytes and a NUL: the 6554th starts at 65530, the 6555th past 65535.
    const auto names_json = [](int count) {
        std::string json = "{\"sections\": [{\"name\": \"s\", \"entries\": [";
        char name[16];
        for (int i = 0; i < count; ++i) {
            // The buffer of 16 holds the nine characters and their NUL. Distinct names are needed,
            // since a repeated one would be stored once and take no room.
            std::snprintf(name, sizeof name, "n%08d", i);
            // One entry a line makes the line number equal to i + 1, and the name's opening quote
            // is at column 10.
            json += std::string(i == 0 ? "" : ",\n") + "{\"name\": \"" + name + "\", \"values\": []}";
        }
        return json + "]}]}";
    };
    // "s" takes 2 bytes: names at 2 + 10 i, the 6554th (i = 6553) at 65532.
    EXPECT_EQ(pack_json(names_json(6554)).result, INICODEC_OK);
    // The first name that no longer fits has i = 6554, and 2 + 10 * 6554 = 65542 is more than 16
    // bits can hold.
    EXPECT_EQ(pack_json(names_json(6555)).fault,
              "line 6555, column 10: the names (each once) pass the 16-bit offsets that reach them (64 KiB)");

    // A string may start right below the offset limit and end past it.
    const std::string two_strings = one_entry("\"" + std::string(40, 'y') + "\", \"abc\"");
    // Names "s", "k" (4 bytes), then the long one at 4 and "abc" at 45.
    EXPECT_EQ(pack_json(two_strings, limits(65536, 65535, 46)).result, INICODEC_OK);
    // With the limit at 45 the string that would start at 45 is refused, so the limit is the first
    // offset that cannot be used. In the passing case above, "abc" starts at 45 and its NUL is at
    // 48, past the limit of 46.
    EXPECT_EQ(
        pack_json(two_strings, limits(65536, 65535, 45)).fault,
        "line 3, column 70: the strings pass the 32-bit offsets that reach them (4 GiB): this one starts past them");
}

// ---- Inputs, outputs and paths -------------------------------------------

TEST(JsonPackerIo, AFailingReadIsAnInputErrorWhereverItComes) {
    const std::string json = kWindowJson;
    // The failing place moves through the document from offset 0, so a read can fail before the
    // first token, within a string and between sections.
    for (std::size_t good = 0; good < json.size(); good += 13) {
        inicodec_test::FailingSource source(reinterpret_cast<const std::uint8_t*>(json.data()), json.size(), good, 5);
        inicodec_test::MemorySink sink;
        inicodec::JsonFault fault;
        EXPECT_EQ(inicodec::pack_json(source, sink, fault), INICODEC_INPUT_ERROR) << "reads fail from " << good;
        // Part of the JSON has been parsed by the time most of these reads fail, yet none of it
        // may have been written.
        EXPECT_TRUE(sink.bytes.empty());
    }
}

TEST(JsonPackerIo, AFailingOutputIsAnOutputError) {
    const std::string json = kWindowJson;
    // The three limits stop the output at its first byte, one byte before the end of the header,
    // and within the records. The packer has to report a failed write at each of these stages.
    for (std::size_t limit : {0u, 11u, 40u}) {
        inicodec::MemorySource source(json.data(), json.size());
        inicodec_test::LimitedSink sink(limit);
        inicodec::JsonFault fault;
        EXPECT_EQ(inicodec::pack_json(source, sink, fault), INICODEC_OUTPUT_ERROR) << "the output holds " << limit;
    }
}

TEST(JsonPackerIo, FilesArePackedAndARefusalMakesNoFile) {
    const inicodec_test::TempDir dir;
    const std::string good = dir / "good.json", bad = dir / "bad.json", out = dir / "out.bini";
    inicodec_test::write_file(good, kWindowJson);
    // A list that holds a number in place of a section: valid JSON, but not the shape the packer
    // reads.
    inicodec_test::write_file(bad, "{\"sections\": [1]}");
    inicodec::JsonFault fault;
    // Fatal on failure, because the lines below read the file that this call makes.
    ASSERT_EQ(inicodec::pack_json_file(good.c_str(), out.c_str(), fault), INICODEC_OK);
    const inicodec_test::Bytes packed = inicodec_test::read_file(out);
    // The bytes are copied into a ByteVector so that the two sides have the same type, and the
    // file must match what packing in memory gives.
    EXPECT_TRUE(ByteVector(packed.begin(), packed.end()) == window_bini());

    const std::string never = dir / "never.bini";
    EXPECT_EQ(inicodec::pack_json_file(bad.c_str(), never.c_str(), fault), kJsonNotPackable);
    EXPECT_FALSE(std::filesystem::exists(never));
    EXPECT_EQ(fault.line, 1u);
    // Column 15 is the 1 after the bracket, so the file interface reports the same position as the
    // one in memory.
    EXPECT_EQ(fault.column, 15u);
    EXPECT_EQ(inicodec::pack_json_file(good.c_str(), good.c_str(), fault), INICODEC_SAME_FILE);
    // The input must survive the refused call whole. Creating the output before comparing the two
    // paths would have emptied it.
    EXPECT_EQ(inicodec_test::read_file(good), kWindowJson);
    // An input that cannot be opened gives the same result as one that fails while being read.
    EXPECT_EQ(inicodec::pack_json_file((dir / "missing.json").c_str(), never.c_str(), fault), INICODEC_INPUT_ERROR);
}

}  // namespace
}  // namespace packer_test
