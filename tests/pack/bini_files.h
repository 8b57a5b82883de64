// Hand-made BINI files for the packers' tests, described by their records:
// the table of files whose texts every packer must bring back, covering
// empty names and sections, awkward bytes, line ends, separators, strings
// that read as numbers, every value type and the 255 values of an entry.
#ifndef INICODEC_TESTS_PACK_BINI_FILES_H
#define INICODEC_TESTS_PACK_BINI_FILES_H

#include "packer_testing.h"
#include "test_util.h"

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace packer_test {

// BINI files described by their records; strings are stored once each, in
// the order met, which is not always the canonical order.
struct Value {
    // 1 marks an integer, 2 a float and 3 a string, as the builders below set it. build_bini
    // treats 3 apart and writes the other two alike.
    std::uint8_t type;
    // The record's four data bytes for an integer or a float. For a string it stays 0 and goes
    // unread, because the offset is known only once build_bini has stored the text.
    std::uint32_t datum;
    std::string text;
};
// The cast wraps modulo 2^32, which gives the two's complement bits: -1 becomes 0xFFFFFFFF and
// INT32_MIN becomes 0x80000000.
inline Value integer(std::int32_t v) { return {1, static_cast<std::uint32_t>(v), ""}; }
// Takes the bits as they are, so that a NaN payload such as 0x7F800001 does not have to pass
// through a float on its way to the record.
inline Value float_bits(std::uint32_t bits) { return {2, bits, ""}; }
inline Value real(float v) {
    std::uint32_t bits;
    // Copies the representation instead of converting the number: 1.5f gives 0x3FC00000, and -0.0f
    // keeps its sign as 0x80000000.
    std::memcpy(&bits, &v, sizeof bits);
    return float_bits(bits);
}
inline Value str(const std::string& text) { return {3, 0, text}; }

struct Entry {
    std::string name;
    std::vector<Value> values;
};
struct Section {
    std::string name;
    std::vector<Entry> entries;
};

// Walks the records in file order and stores a string when it is first met, so a value's text can
// land between two names. For the entries "title" with "Main" and then "size", the block reads
// title, Main, size, whereas the packers put the names first.
inline ByteVector build_bini(const std::vector<Section>& sections) {
    inicodec_test::Strings strings;
    std::vector<std::pair<std::string, std::uint32_t>> stored;
    // Returns the offset of a text, adding it to the block on first use. Both returns must give
    // the same type, std::uint32_t, or the lambda's return type cannot be deduced.
    auto offset = [&](const std::string& text) {
        for (const auto& [known, at] : stored) {
            if (known == text) return at;
        }
        stored.emplace_back(text, strings.add(text));
        return stored.back().second;
    };
    inicodec_test::Bytes records;
    for (const Section& section : sections) {
        records += inicodec_test::section(offset(section.name), static_cast<unsigned>(section.entries.size()));
        for (const Entry& entry : section.entries) {
            records += inicodec_test::entry(offset(entry.name), static_cast<unsigned>(entry.values.size()));
            for (const Value& value : entry.values) {
                // Five bytes a value: the type, then an offset for a string or the raw bits for a
                // number.
                records += inicodec_test::u8(value.type) +
                           inicodec_test::u32(value.type == 3 ? offset(value.text) : value.datum);
            }
        }
    }
    // The block is complete only after the loops, since the calls to offset fill it while the
    // records are built.
    return bytes_of(inicodec_test::bini(records, strings.block));
}

// The name becomes part of a GoogleTest test name, so it must be unique in its list and made of
// letters, digits or underscores.
struct RoundTripCase {
    const char* name;
    std::vector<Section> sections;
};
// GoogleTest finds this by argument-dependent lookup, so a failing case is printed by name.
inline void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

// Cycles through the three types: integer 0, float 0.5, string "s2", integer 3 and so on. A count
// of 255 gives 85 of each.
inline std::vector<Value> many_values(int count) {
    std::vector<Value> values;
    for (int i = 0; i < count; ++i)
        values.push_back(i % 3 == 0 ? integer(i) : i % 3 == 1 ? real(0.5f * float(i)) : str("s" + std::to_string(i)));
    return values;
}

// Holds no NUL, because a BINI string ends at one.
inline const std::string kAwkward = std::string("\r[]] = , \x1A\x80\xFF\xC3\xA9") + "\r\n[x]\n\n";

inline std::vector<RoundTripCase> round_trip_cases() {
    return {
        {"NoSections", {}},
        {"SectionsWithoutEntries", {{"a", {}}, {"b", {}}, {"a", {}}}},
        {"EmptyNamesAndStrings", {{"", {{"", {}}, {"", {str(""), str("")}}, {"k", {str("")}}}}, {"", {}}}},
        {"AwkwardBytesEverywhere",
         {{"s" + kAwkward, {{kAwkward, {str(kAwkward), integer(1), str(kAwkward + "2")}}, {"k", {str(kAwkward)}}}},
          {kAwkward, {{kAwkward, {}}}}}},
        {"FirstSectionNameWithLineEnds", {{"a\nb\n\nc", {{"k", {integer(1)}}}}, {"d", {}}}},
        {"FirstSectionNameOnlyLineEnds", {{"\n", {}}, {"\n\n", {}}}},
        {"FirstSectionNameEndingInBracketOnAnEarlierLine", {{"a]\n[b", {{"k", {}}}}}},
        {"FirstSectionNameEndingInLf", {{"a\n", {{"k", {}}}}}},
        {"BracketNames", {{"]", {{"[", {}}, {"]", {}}}}, {"[", {}}, {"[]", {}}}},
        {"LaterSectionNameWithLf", {{"a", {{"k", {}}}}, {"b\nc]", {{"m", {integer(2)}}}}}},
        {"EntryNamesThatLookLikeHeadings", {{"a", {{"[b]", {}}, {"[c]", {integer(1)}}, {"[d", {str("e]")}}}}}},
        {"BlankNamedEntryBeforeAHeadingShapedOne", {{"a", {{"", {}}, {"[b]", {}}, {"k", {}}}}, {"c", {}}}},
        {"BlankNamedEntriesLast", {{"a", {{"k", {}}, {"", {}}, {"", {}}}}, {"b", {{"", {}}}}}},
        {"StringsHoldingBlankLinesAndHeadings", {{"a", {{"k", {str("v\n\n[x]"), str("\n")}}, {"m", {str("\n\n")}}}}}},
        {"StringsHoldingLineEnds", {{"a", {{"k\r", {}}, {"m", {str("x\r\ny"), str("z\r")}}, {"n\r\nq", {str("\r")}}}}}},
        {"NamesHoldingTheSeparators", {{"a", {{"x = y", {}}, {"p, q", {integer(3)}}, {"r", {str("s = t")}}}}}},
        {"StringsHoldingCommas", {{"a", {{"k", {str("1, 2"), str(", "), str(",,, ,")}}}}}},
        {"StringsThatReadAsNumbers",
         {{"a", {{"k", {str("640"), str("-2147483648"), str("1.500000"), str("-nan"), str("inf")}}}}}},
        {"NumberLookingStrings",
         {{"a", {{"k", {str("007"), str("1.5"), str("+1"), str("-0"), str("2147483648"), str(" 1")}}}}}},
        {"Integers", {{"a", {{"k", {integer(0), integer(-1), integer(INT32_MIN), integer(INT32_MAX), integer(640)}}}}}},
        {"Floats",
         {{"a",
           {{"k",
             {real(1.5f), real(-0.0f), real(0.0f), real(1e-7f), real(-1e-7f), real(FLT_MAX), real(-FLT_MAX),
              real(FLT_MIN), float_bits(1), real(0.1f), real(16777216.0f), real(0.0078125f)}},
            {"m",
             {float_bits(0x7F800000), float_bits(0xFF800000), float_bits(0x7FC00000), float_bits(0xFFC00000),
              float_bits(0x7F800001), float_bits(0xFFFFFFFF)}}}}}},
        {"TwoHundredFiftyFiveValues", {{"a", {{"k", many_values(255)}, {"m", many_values(254)}}}}},
        {"OneStringSeveralRoles", {{"x", {{"x", {str("x")}}, {"y", {str("x"), str("y")}}}}, {"y", {{"z", {}}}}}},
    };
}

}  // namespace packer_test

#endif
