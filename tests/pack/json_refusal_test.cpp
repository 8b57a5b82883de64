// BINI as JSON packed back, its refusals: JSON that does not read so, or
// that BINI cannot hold, is refused at its first fault with its line, column
// and cause, and nothing is written.
#include "json_testing.h"
#include "packer_testing.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace packer_test {
namespace {

// ---- Refusals ------------------------------------------------------------

struct JsonRefusal {
    // A string literal, so the row owns nothing here. It serves twice: PrintTo writes it when a
    // case fails, and the generator at the end of the file makes it the test's suffix, which is
    // why it holds only letters and digits.
    const char* name;
    // The whole input, held as a std::string because it may carry a NUL. RawNul passes the length
    // 4 for its quote, letter, NUL and quote; built from the bare literal, the text would stop at
    // the NUL and a different fault would be met.
    std::string json;
    // Lines and columns count from 1, and a column is a character, not a byte. In
    // ColumnsCountCharacters the opening quote stands in column 26, three characters of 2, 3 and 4
    // bytes in 27 to 29, the closing quote in 30, the comma in 31 and the x in 33; counted in
    // bytes, the x would be in column 39. A tab is one column too, as Blank shows.
    std::string fault;  // describe_json_fault's sentence
    // Last, with a default, so that most rows can leave it out. The rows on the format's limits
    // lower one limit each, which reaches a refusal with a few bytes of JSON where the real limit
    // would need 64 KiB of names or 4 GiB of records or strings. The limits a row does not test
    // stay at 65536, 65535 and 0x100000000.
    PackLimits limits = PackLimits();
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// JsonRefusal. Without it a failing case would be shown as a dump of the struct's raw bytes
// instead of its name.
void PrintTo(const JsonRefusal& c, std::ostream* os) { *os << c.name; }

std::vector<JsonRefusal> refusal_cases() {
    // One value more than an entry can hold. Every value is a single digit, so each takes two
    // columns with its comma, and the 256th begins at column 26 + 255 * 2 = 536, where
    // The256thValue expects the fault.
    std::string values_256;
    // The remainder keeps values at one digit; writing i itself would widen them from 10 on and
    // shift the expected column. The comma goes before every value but the first, so no trailing
    // comma causes an earlier fault.
    for (int i = 0; i < 256; ++i) values_256 += (i == 0 ? "" : ",") + std::to_string(i % 10);
    std::string entries_4;
    // The conditional is wrapped in std::string because two character pointers cannot be added; in
    // the loop above, std::to_string already supplies a string operand.
    for (int i = 0; i < 4; ++i) entries_4 += std::string(i == 0 ? "" : ",\n") + "{\"name\": \"k\", \"values\": []}";
    // Some rows sit right at an edge. FloatAtTheTieAboveTheLargest is halfway between the largest
    // float and 2^128, where rounding to even gives infinity. In NamesPastTheLoweredLimit "ab" and
    // "cd" take 3 bytes each with their NUL and fill the limit of 6; the second "ab" adds nothing,
    // the value "zz" is not yet a name, and "ef" is refused. In StringsPastTheLoweredOffsetLimit
    // "s", "k" and the 40 x's take 2 + 2 + 41 bytes, so "y" starts at 45, below 46, the repeated
    // x's take no room, and "z" would start at 47.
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

// Needs no state of its own: each row is packed afresh from its own text and limits, so cases can
// run alone or in any order.
class JsonPackerRefusal : public testing::TestWithParam<JsonRefusal> {};

// Packs each row twice, the second time in the smallest possible reads. Numbers, escapes and
// multi-byte characters are then split between reads, and the fault must still name the same line,
// column and cause.
TEST_P(JsonPackerRefusal, NothingIsWrittenAndTheFaultSaysWhereAndWhy) {
    const JsonRefusal& c = GetParam();
    // Packed with the reader's default read size; the row's limits go along, since without them
    // the lowered-limit rows would hold nothing to refuse.
    const JsonPacked packed = pack_json(c.json, c.limits);
    // One result covers malformed JSON and JSON that BINI cannot hold alike; only the sentence
    // tells them apart. EXPECT lets the later checks run after a mismatch, so a failure shows the
    // actual sentence as well.
    EXPECT_EQ(packed.result, kJsonNotPackable);
    // Compared as a whole, so rewording a message or moving a position by one column means
    // changing the table too.
    EXPECT_EQ(packed.fault, c.fault);
    // Matters most for late faults: in TextAfterTheObject a complete, packable object has been
    // read before the stray x is met, and still no byte may come out.
    EXPECT_TRUE(packed.bytes.empty());
    // The same, read a byte at a time.
    const JsonPacked slowly = pack_json(c.json, c.limits, 1);
    EXPECT_EQ(slowly.fault, c.fault);
}

// ValuesIn copies the rows, so the temporary vector need not outlive this call. A new row becomes
// a test without any change here.
INSTANTIATE_TEST_SUITE_P(Json, JsonPackerRefusal, testing::ValuesIn(refusal_cases()),
                         [](const testing::TestParamInfo<JsonRefusal>& param_info) {
                             // GoogleTest requires these suffixes to be unique, not empty and made
                             // of letters, digits or underscores, so a new row needs a name no
                             // other row has. They replace the running index, which would shift
                             // for later rows whenever one is inserted.
                             return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace packer_test
