// Text INI back to BINI: every text BINIToFile writes packs and decodes back
// byte for byte (hand-made files and generated ones), values get the type
// their text calls for, the output is canonical, line ends, limits and the
// notes, and failing inputs, outputs and paths.
#include "bini/packer.h"
#include "frame/byte_io.h"
#include "memory_bytes.h"
#include "inicodec.h"
#include "bini_canonical.h"
#include "bini_reference.h"
#include "data_gen.h"
#include "deadline.h"
#include "failing_io.h"
#include "plain_reading.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using inicodec::kTextNotPackable;
using inicodec::PackLimits;
using inicodec::PackNoteKind;
using inicodec::PackOptions;
using inicodec_test::ByteVector;

// Copying by iterators keeps NUL bytes in the middle, which the refused texts and the binary files
// both need.
ByteVector bytes_of(const std::string& text) { return ByteVector(text.begin(), text.end()); }
std::string text_of(const ByteVector& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct Note {
    PackNoteKind kind;
    std::uint64_t line;
    std::string text;
    std::string section;
    PackNoteKind cause;
    std::uint64_t cause_line;
};

struct Packed {
    std::int32_t result;
    ByteVector bytes;
    std::vector<Note> notes;
};

void collect_note(void* context, const inicodec::PackNote& note) {
    static_cast<std::vector<Note>*>(context)->push_back(
        {note.kind, note.line, std::string(reinterpret_cast<const char*>(note.text), note.text_size),
         std::string(reinterpret_cast<const char*>(note.section), note.section_size), note.cause, note.cause_line});
}

PackOptions options_of(const PackLimits& limits, bool multiline_values) {
    PackOptions options;
    options.limits = limits;
    options.multiline_values = multiline_values;
    return options;
}

Packed pack_with(const std::string& text, const PackOptions& options, std::size_t chunk = SIZE_MAX) {
    inicodec::MemorySource source(text.data(), text.size(), chunk);
    inicodec_test::MemorySink sink;
    Packed packed{};
    packed.result = inicodec::pack_text(source, sink, collect_note, &packed.notes, options);
    packed.bytes = std::move(sink.bytes);
    return packed;
}

// As the tool packs by default: every line read as it looks.
Packed pack(const std::string& text, const PackLimits& limits = PackLimits(), std::size_t chunk = SIZE_MAX) {
    return pack_with(text, options_of(limits, false), chunk);
}

// As `ini2bini --multiline-values` packs: values may span lines where the
// text would not fit otherwise.
Packed pack_multiline(const std::string& text, const PackLimits& limits = PackLimits(), std::size_t chunk = SIZE_MAX) {
    return pack_with(text, options_of(limits, true), chunk);
}

inicodec_test::PlainReading read_plain(const std::string& text) {
    return inicodec_test::read_plain(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The reference's text of a BINI file that it must decode whole.
std::string decode(const ByteVector& file) {
    const inicodec_test::BiniText decoded = inicodec_test::bini_to_text(file);
    EXPECT_EQ(decoded.result, INICODEC_OK);
    return text_of(decoded.text);
}

// Keeps the order in which the notes were told, so callers can index the result by line order.
std::vector<Note> notes_of_kind(const Packed& packed, PackNoteKind kind) {
    std::vector<Note> found;
    for (const Note& note : packed.notes) {
        if (note.kind == kind) found.push_back(note);
    }
    return found;
}

// Whether the packer read lines as continued values, so that values may hold LF.
bool values_span_lines(const Packed& packed) {
    // Either kind of note means a string value may contain LF, which `canonical_fault` has to be
    // told through its second argument.
    return !notes_of_kind(packed, PackNoteKind::lines_continue_values).empty() ||
           !notes_of_kind(packed, PackNoteKind::all_lines_continue_values).empty();
}

// The promises for a text BINIToFile writes: it packs, decodes back exactly,
// as the entries it reads as, canonically laid out, packs again to the same
// bytes, and reading it in small pieces changes nothing, nor allowing values
// over lines. Returns the packed bytes.
ByteVector expect_exact_round_trip(const std::string& text) {
    const Packed packed = pack(text);
    EXPECT_EQ(packed.result, INICODEC_OK);
    if (packed.result != INICODEC_OK) return {};
    for (const Note& note : packed.notes) EXPECT_FALSE(inicodec::is_pack_error(note.kind));
    EXPECT_FALSE(values_span_lines(packed));
    EXPECT_EQ(decode(packed.bytes), text);
    EXPECT_EQ(inicodec_test::sections_fault(packed.bytes, read_plain(text)), "");
    EXPECT_EQ(inicodec_test::canonical_fault(packed.bytes), "");
    EXPECT_TRUE(pack_multiline(text).bytes == packed.bytes) << "values over lines, where no limit called for them";
    EXPECT_TRUE(pack(decode(packed.bytes)).bytes == packed.bytes) << "packing its own text gave other bytes";
    for (std::size_t chunk : {1u, 3u, 7u}) {
        EXPECT_TRUE(pack(text, PackLimits(), chunk).bytes == packed.bytes) << "read in pieces of " << chunk;
    }
    // Records made again from a second reading, from the start or once the
    // kept ones pass 100 bytes.
    for (std::size_t kept : {0u, 100u}) {
        PackLimits reread;
        reread.records_in_memory = kept;
        EXPECT_TRUE(pack(text, reread, 4093).bytes == packed.bytes) << "records kept up to " << kept << " bytes";
    }
    return packed.bytes;
}

// BINI files described by their records; strings are stored once each, in
// the order met, which is not always the canonical order.
struct Value {
    // One value as the file types it: 1 is an integer, 2 a float, 3 a string. `datum` counts for
    // types 1 and 2, `text` for type 3, whose offset is known only once `build_bini` stores the
    // string.
    std::uint8_t type;
    std::uint32_t datum;
    std::string text;
};
// The signed value is kept as its 32-bit pattern: -1 becomes 0xFFFFFFFF.
Value integer(std::int32_t v) { return {1, static_cast<std::uint32_t>(v), ""}; }
// Takes the pattern itself, for values that should not pass through a float variable on the way: a
// NaN such as 0x7F800001 could come out with other bits.
Value float_bits(std::uint32_t bits) { return {2, bits, ""}; }
// Copies the bits instead of converting the number: 1.5f gives 0x3FC00000, where a cast would give
// 1.
Value real(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return float_bits(bits);
}
// The zero datum is a placeholder that `build_bini` does not read for type 3.
Value str(const std::string& text) { return {3, 0, text}; }

// The number of values is written as a single byte, so an entry can have at most 255 of them.
struct Entry {
    std::string name;
    std::vector<Value> values;
};
struct Section {
    std::string name;
    std::vector<Entry> entries;
};

// Lays out header, records and string block in one go over the tree. Strings are added as their
// first use is met: for section "x" with entry "x" = "x" and then entry "y", "x" goes to offset 0
// and "y" to 2, and later uses get the same offsets.
ByteVector build_bini(const std::vector<Section>& sections) {
    inicodec_test::Strings strings;
    std::vector<std::pair<std::string, std::uint32_t>> stored;
    // Looks the string up by a linear search, which is enough for these small files, and adds it
    // on a miss. One string serves in any role, as section name, entry name or value.
    auto offset = [&](const std::string& text) {
        for (const auto& [known, at] : stored) {
            if (known == text) return at;
        }
        stored.emplace_back(text, strings.add(text));
        return stored.back().second;
    };
    inicodec_test::Bytes records;
    for (const Section& section : sections) {
        // The count comes before the entries it covers, so it is taken from the vector's size and
        // not counted along the way.
        records += inicodec_test::section(offset(section.name), static_cast<unsigned>(section.entries.size()));
        for (const Entry& entry : section.entries) {
            records += inicodec_test::entry(offset(entry.name), static_cast<unsigned>(entry.values.size()));
            for (const Value& value : entry.values) {
                // For a string the datum is its offset in the block; for the numeric types the
                // stored bits go out unchanged.
                records += inicodec_test::u8(value.type) +
                           inicodec_test::u32(value.type == 3 ? offset(value.text) : value.datum);
            }
        }
    }
    return bytes_of(inicodec_test::bini(records, strings.block));
}

// Appends `count` lines to `before`, with i from 0 to count - 1. `format` may use at most one int
// conversion; "k\r\n" uses none, which printf allows. A line has to fit in 63 characters or
// snprintf cuts it.
std::string lines_of(int count, const std::string& before, const char* format) {
    std::string text = before;
    char line[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, format, i);
        text += line;
    }
    return text;
}

// A text past the read buffer, with one line longer than the buffer.
std::string large_text() {
    // About 849 KB in all. The 300,000-byte value is more than twice 128 KiB, so at least one
    // whole buffer lies inside it. There are 20,001 entries but just three distinct names, which
    // keeps the text clear of the limits on names and entries.
    return lines_of(20000, "[s]\r\n", "k = %d, 2.500000, value\r\n") + "long = " + std::string(300000, 'v') +
           "\r\n\r\n";
}

struct RoundTripCase {
    const char* name;
    // The content from which the reference makes the text; the packer itself sees just that text.
    std::vector<Section> sections;
};
// Lets googletest print a failing parameter by its name rather than as raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

// Cycles through the three types: 0, 0.5, "s2", 3, 2.0, "s5" and so on. The floats are multiples
// of one half, so six decimals print them exactly and they are read back as floats.
std::vector<Value> many_values(int count) {
    std::vector<Value> values;
    for (int i = 0; i < count; ++i) values.push_back(i % 3 == 0 ? integer(i) : i % 3 == 1 ? real(0.5f * float(i)) : str("s" + std::to_string(i)));
    return values;
}

// Puts into one string what could upset a line reader: both separators, brackets, a lone CR, bytes
// outside ASCII, a line shaped like a heading and blank lines. It holds no NUL, since a NUL ends a
// string in the block.
const std::string kAwkward = std::string("\r[]] = , \x1A\x80\xFF\xC3\xA9") + "\r\n[x]\n\n";

// The `name` of a case becomes part of the test's name, so it must be unique and made of letters
// and digits. Some cases do not keep their records: str("640") prints as 640 and is packed as an
// integer. What must survive is the text.
std::vector<RoundTripCase> round_trip_cases() {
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
        {"StringsThatReadAsNumbers", {{"a", {{"k", {str("640"), str("-2147483648"), str("1.500000"), str("-nan"), str("inf")}}}}}},
        {"NumberLookingStrings", {{"a", {{"k", {str("007"), str("1.5"), str("+1"), str("-0"), str("2147483648"), str(" 1")}}}}}},
        {"Integers", {{"a", {{"k", {integer(0), integer(-1), integer(INT32_MIN), integer(INT32_MAX), integer(640)}}}}}},
        {"Floats",
         {{"a",
           {{"k",
             {real(1.5f), real(-0.0f), real(0.0f), real(1e-7f), real(-1e-7f), real(FLT_MAX), real(-FLT_MAX),
              real(FLT_MIN), float_bits(1), real(0.1f), real(16777216.0f), real(0.0078125f)}},
            {"m", {float_bits(0x7F800000), float_bits(0xFF800000), float_bits(0x7FC00000), float_bits(0xFFC00000),
                   float_bits(0x7F800001), float_bits(0xFFFFFFFF)}}}}}},
        {"TwoHundredFiftyFiveValues", {{"a", {{"k", many_values(255)}, {"m", many_values(254)}}}}},
        {"OneStringSeveralRoles", {{"x", {{"x", {str("x")}}, {"y", {str("x"), str("y")}}}}, {"y", {{"z", {}}}}}},
    };
}

// The parameterized tests run as the suite "Files/PackerRoundTrip", so the plain TESTs that use
// the same suite name stay separate from them and do not use this class.
class PackerRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(PackerRoundTrip, TheTextOfABiniFileComesBackExactly) {
    // The file built here is not compared with the packed one. Its strings may be in another order
    // and its types may differ, as text does not show whether 640 was a string or an integer.
    const std::string text = decode(build_bini(GetParam().sections));
    // PrintToString escapes CR, LF and other control bytes, which would make a raw trace
    // unreadable.
    SCOPED_TRACE(testing::PrintToString(text));
    expect_exact_round_trip(text);
}

INSTANTIATE_TEST_SUITE_P(Files, PackerRoundTrip, testing::ValuesIn(round_trip_cases()),
                         [](const testing::TestParamInfo<RoundTripCase>& param_info) { return std::string(param_info.param.name); });

TEST(PackerRoundTrip, TextsAroundTheReadBufferAndLinesLongerThanIt) {
    // The sizes below lie on both sides of 128 KiB, where an error of one in refilling would show.
    const std::size_t buffer = std::size_t{128} << 10;
    const std::string head = "[s]\r\nk = ";
    const std::string tail = "\r\n\r\n";
    for (std::size_t size : {buffer - 1, buffer, buffer + 1, 3 * buffer + 7}) {
        SCOPED_TRACE("a text of " + std::to_string(size) + " bytes, one line");
        // The filler makes up the difference, so the text has exactly `size` bytes: 9 for the
        // head, 4 for the tail, and 131,059 times 'x' when the size is 131,072.
        expect_exact_round_trip(head + std::string(size - head.size() - tail.size(), 'x') + tail);
    }
    expect_exact_round_trip(large_text());
}

TEST(PackerRoundTrip, EmptyTextIsAHeaderAlone) {
    const Packed packed = pack("");
    ASSERT_EQ(packed.result, INICODEC_OK);
    // The length is given because the header contains NULs, at which a plain literal would end.
    // The offset of the string block is 12, right after the header, as there are no records and no
    // strings.
    EXPECT_EQ(text_of(packed.bytes), std::string("BINI\1\0\0\0\x0C\0\0\0", 12));
    EXPECT_TRUE(packed.notes.empty());
}

TEST(PackerRoundTrip, GeneratedFilesComeBackExactly) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("small file, seed " + std::to_string(seed));
        inicodec_test::VectorOutput file;
        inicodec_test::generate_small_bini(file, seed, seed % 3 == 0 ? 20000 : 0);
        expect_exact_round_trip(decode(file.bytes));
    }
    // Large files. String values holding an LF start lines of their own, and
    // from about 600 KB on, read as entries their names pass 64 KiB: such a
    // text is refused, unless values may span lines; the packer then reads
    // such lines as continued values.
    const struct {
        std::uint64_t size, seed;
        bool continued;
    } large[] = {{256u << 10, 1, false}, {512u << 10, 2, false}, {1u << 20, 1, true}, {4u << 20, 2, true}};
    for (const auto& file_kind : large) {
        SCOPED_TRACE("large file of " + std::to_string(file_kind.size) + " bytes, seed " + std::to_string(file_kind.seed));
        inicodec_test::VectorOutput file;
        inicodec_test::generate_bini(file, file_kind.size, file_kind.seed);
        const std::string text = decode(file.bytes);
        const Packed plain = pack(text);
        const Packed packed = pack_multiline(text);
        ASSERT_EQ(packed.result, INICODEC_OK);
        EXPECT_TRUE(decode(packed.bytes) == text);
        const std::vector<Note> continued = notes_of_kind(packed, PackNoteKind::lines_continue_values);
        ASSERT_EQ(continued.size(), file_kind.continued ? 1u : 0u);
        if (file_kind.continued) {
            ASSERT_EQ(plain.result, kTextNotPackable);
            EXPECT_EQ(plain.notes.back().kind, PackNoteKind::names_past_16_bits);
            EXPECT_EQ(continued[0].cause, PackNoteKind::names_past_16_bits);
            EXPECT_EQ(continued[0].cause_line, plain.notes.back().line);
        } else {
            ASSERT_EQ(plain.result, INICODEC_OK);
            EXPECT_TRUE(plain.bytes == packed.bytes);
            EXPECT_EQ(inicodec_test::sections_fault(plain.bytes, read_plain(text)), "");
        }
        EXPECT_EQ(inicodec_test::canonical_fault(packed.bytes, file_kind.continued), "");
        EXPECT_TRUE(pack_multiline(text, PackLimits(), 4093).bytes == packed.bytes);
        EXPECT_TRUE(pack_multiline(decode(packed.bytes)).bytes == packed.bytes);
    }
}

// ---- Typing --------------------------------------------------------------

struct TypingCase {
    // Stands alone as the value of one entry, so it must not contain ", " or a line end, which
    // would split it.
    const char* text;
    std::uint8_t type;
    std::optional<std::uint32_t> datum;  // for floats: unset when any float printing as `text` will do
    std::optional<bool> numeric_note;    // unset where "looks numeric" is a matter of taste
};
void PrintTo(const TypingCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// A value becomes a number only where the decoder would print that number as the same text. "007"
// as an integer would come back as 7, "-0" as 0 and "1.5" as 1.500000, so these stay strings.
// "-0.000000" is a float of its own, with just the sign bit set.
const TypingCase kTypingCases[] = {
    {"0", 1, 0u, false},
    {"640", 1, 640u, false},
    {"-1", 1, 0xFFFFFFFFu, false},
    {"2147483647", 1, 0x7FFFFFFFu, false},
    {"-2147483648", 1, 0x80000000u, false},
    {"1.500000", 2, 0x3FC00000u, false},
    {"-2.250000", 2, 0xC0100000u, false},
    {"0.000000", 2, 0x00000000u, false},
    {"-0.000000", 2, 0x80000000u, false},
    {"16777216.000000", 2, 0x4B800000u, false},
    {"340282346638528859811704183484516925440.000000", 2, 0x7F7FFFFFu, false},
    {"-340282346638528859811704183484516925440.000000", 2, 0xFF7FFFFFu, false},
    {"inf", 2, 0x7F800000u, false},
    {"-inf", 2, 0xFF800000u, false},
    {"nan", 2, std::nullopt, false},
    {"-nan", 2, std::nullopt, false},
    {"0.000001", 2, std::nullopt, false},
    {"0.100000", 2, std::nullopt, false},
    {"3.141593", 2, std::nullopt, false},
    {"007", 3, std::nullopt, true},
    {"1.5", 3, std::nullopt, true},
    {"+1", 3, std::nullopt, true},
    {"-0", 3, std::nullopt, true},
    {"00", 3, std::nullopt, true},
    {"2147483648", 3, std::nullopt, true},
    {"-2147483649", 3, std::nullopt, true},
    {"4294967296", 3, std::nullopt, true},
    {"1.50000", 3, std::nullopt, true},
    {"1.5000000", 3, std::nullopt, true},
    {"+1.500000", 3, std::nullopt, true},
    {"01.500000", 3, std::nullopt, true},
    {"16777217.000000", 3, std::nullopt, true},  // between two floats: no float prints it
    {"340282356779733661637539395458142568448.000000", 3, std::nullopt, true},  // 2^128, past FLT_MAX
    {" 1", 3, std::nullopt, std::nullopt},
    {"1 ", 3, std::nullopt, std::nullopt},
    {"1e3", 3, std::nullopt, std::nullopt},
    {"0x10", 3, std::nullopt, std::nullopt},
    {".500000", 3, std::nullopt, std::nullopt},
    {"1.", 3, std::nullopt, std::nullopt},
    {"NaN", 3, std::nullopt, std::nullopt},
    {"INF", 3, std::nullopt, std::nullopt},
    {"+inf", 3, std::nullopt, std::nullopt},
    {"nan(1)", 3, std::nullopt, std::nullopt},
    {"-", 3, std::nullopt, false},
    {"", 3, std::nullopt, false},
    {"abc", 3, std::nullopt, false},
    {"data\\x1.ini", 3, std::nullopt, false},
};

// Works on a minimal file with one section, one entry and one value, so the value's place in the
// output is fixed.
class PackerTyping : public testing::TestWithParam<TypingCase> {};

TEST_P(PackerTyping, ValueTypeAndDatumAreWhatTheTextCallsFor) {
    const TypingCase& c = GetParam();
    const std::string text = std::string("[s]\r\nk = ") + c.text + "\r\n\r\n";
    const Packed packed = pack(text);
    ASSERT_EQ(packed.result, INICODEC_OK);
    ASSERT_EQ(decode(packed.bytes), text);
    ASSERT_GE(packed.bytes.size(), 24u);
    const std::uint8_t* value = packed.bytes.data() + 12 + 4 + 3;  // header, section, entry
    std::uint32_t datum;
    std::memcpy(&datum, value + 1, sizeof datum);  // little-endian hosts only
    EXPECT_EQ(value[0], c.type);
    if (c.datum) {
        EXPECT_EQ(datum, *c.datum) << std::hex;
    }
    if (c.type == 2 && !c.datum) {
        float single;
        std::memcpy(&single, &datum, sizeof single);
        EXPECT_EQ(inicodec_test::float_text(single), c.text);
    }
    if (c.type == 3) {
        const auto block = static_cast<std::size_t>(packed.bytes[8] | packed.bytes[9] << 8);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(packed.bytes.data()) + block + datum), c.text);
    }
    const std::vector<Note> numeric = notes_of_kind(packed, PackNoteKind::numeric_looking_string);
    if (c.numeric_note) {
        EXPECT_EQ(numeric.size(), *c.numeric_note ? 1u : 0u);
        if (!numeric.empty()) {
            EXPECT_EQ(numeric[0].text, c.text);
            EXPECT_EQ(numeric[0].line, 2u);
        }
    }
    EXPECT_EQ(inicodec_test::canonical_fault(packed.bytes), "");
}

INSTANTIATE_TEST_SUITE_P(Values, PackerTyping, testing::ValuesIn(kTypingCases));

// ---- Canonical output ----------------------------------------------------

ByteVector from_hex(const char* hex) {
    ByteVector bytes;
    // Spaces are skipped one at a time and digits are taken in pairs, so the input must hold whole
    // pairs: `p` moves on by two after each byte.
    for (const char* p = hex; *p != 0;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        unsigned byte = 0;
        std::sscanf(p, "%2x", &byte);
        bytes.push_back(static_cast<std::uint8_t>(byte));
        p += 2;
    }
    return bytes;
}

// A window's settings, as an 85-byte file keeps them, with "Main" (a value)
// stored between the names. Packing its text puts the names first: "Main"
// moves from offset 13 to 32, and "size", "scale" and "visible" move up by
// five, so the title's datum and three entry names change.
TEST(PackerCanonical, TheWindowFileStoresItsValueStringAfterTheNames) {
    const ByteVector original = from_hex(
        "42 49 4E 49 01 00 00 00 30 00 00 00 00 00 04 00 07 00 01 03 0D 00 00 00 12 00 02 01 80 02 00 00 01 E0 01 "
        "00 00 17 00 01 02 00 00 C0 3F 1D 00 00 57 69 6E 64 6F 77 00 74 69 74 6C 65 00 4D 61 69 6E 00 73 69 7A 65 "
        "00 73 63 61 6C 65 00 76 69 73 69 62 6C 65 00");
    const ByteVector canonical = from_hex(
        "42 49 4E 49 01 00 00 00 30 00 00 00 "  // header: the block at 48
        "00 00 04 00 "                          // [Window], 4 entries
        "07 00 01 03 20 00 00 00 "              // title = "Main" (32)
        "0D 00 02 01 80 02 00 00 01 E0 01 00 00 "  // size = 640, 480
        "12 00 01 02 00 00 C0 3F "              // scale = 1.5f
        "18 00 00 "                             // visible
        "57 69 6E 64 6F 77 00 74 69 74 6C 65 00 73 69 7A 65 00 73 63 61 6C 65 00 76 69 73 69 62 6C 65 00 "
        "4D 61 69 6E 00");
    const std::string text = "[Window]\r\ntitle = Main\r\nsize = 640, 480\r\nscale = 1.500000\r\nvisible\r\n\r\n";
    ASSERT_EQ(original.size(), 85u);
    ASSERT_EQ(canonical.size(), 85u);
    ASSERT_EQ(decode(original), text);
    ASSERT_EQ(decode(canonical), text);
    EXPECT_NE(inicodec_test::canonical_fault(original), "");
    EXPECT_EQ(inicodec_test::canonical_fault(canonical), "");

    const Packed packed = pack(text);
    ASSERT_EQ(packed.result, INICODEC_OK);
    EXPECT_TRUE(packed.bytes == canonical) << testing::PrintToString(packed.bytes);
    EXPECT_TRUE(packed.notes.empty());
}

TEST(PackerCanonical, AStringUsedAsAValueFirstAndANameLaterSitsAmongTheNames) {
    // Names s, k, v (met as a value on line 2, as a name on line 3); then w.
    const Packed packed = pack("[s]\r\nk = v, w, k\r\nv = w, s\r\n\r\n");
    ASSERT_EQ(packed.result, INICODEC_OK);
    const std::size_t block = 12 + 4 + (3 + 15) + (3 + 10);
    ASSERT_EQ(packed.bytes.size(), block + 8);
    EXPECT_EQ(std::string(packed.bytes.begin() + block, packed.bytes.end()), std::string("s\0k\0v\0w\0", 8));
    EXPECT_EQ(inicodec_test::canonical_fault(packed.bytes), "");
}

// ---- Line ends -----------------------------------------------------------

TEST(PackerLineEnds, LfAndCrLfGiveTheSameFileAndOtherCrsAreData) {
    const struct {
        const char* lf;
        const char* cr_lf;
    } pairs[] = {
        {"[a]\nk = 1, x\nm\n\n[b]\n\n", "[a]\r\nk = 1, x\r\nm\r\n\r\n[b]\r\n\r\n"},
        {"[a\nb]\n\nk\n\n", "[a\r\nb]\r\n\r\nk\r\n\r\n"},
        {"[a]\nk = 1\r\nm\n\r\n", "[a]\r\nk = 1\r\nm\r\n\r\n"},  // mixed
        {"[a]\nk", "[a]\r\nk"},                                   // no line end at the end
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.lf);
        const Packed lf = pack(pair.lf), cr_lf = pack(pair.cr_lf);
        ASSERT_EQ(lf.result, INICODEC_OK);
        ASSERT_EQ(cr_lf.result, INICODEC_OK);
        // Comparing bytes rather than decoded text also catches a CR left inside a stored string.
        EXPECT_TRUE(lf.bytes == cr_lf.bytes);
    }

    // A CR not right before an LF stays in the name or string it is in.
    const struct {
        const char* text;
        const char* decoded;
    } crs[] = {
        {"[a\r]\r\nk = x\ry\r\n\r\n", "[a\r]\r\nk = x\ry\r\n\r\n"},
        {"[a]\nk\r\r\nm = \r\r\n\n", "[a]\r\nk\r\r\nm = \r\r\n\r\n"},
        {"[a]\r\n\r", "[a]\r\n\r\r\n\r\n"},  // the last line, a CR alone
        {"[a]\r\n\r\r\n\r\n", "[a]\r\n\r\r\n\r\n"},
    };
    for (const auto& c : crs) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        const Packed packed = pack(c.text);
        ASSERT_EQ(packed.result, INICODEC_OK);
        // The expected texts use CR LF throughout, as the reference writes it. In "k\r\r\n" the
        // second CR belongs to the line end and the first to the name, so "k\r" is what is stored.
        EXPECT_EQ(decode(packed.bytes), c.decoded);
    }
}

// ---- Limits, errors and notes --------------------------------------------

std::string values_line(int count, const std::string& name) {
    std::string line = name + " = ";
    for (int i = 1; i <= count; ++i) line += std::to_string(i) + (i < count ? ", " : "\r\n");
    return line;
}

// `names` and `offsets` are exclusive, `entries` is inclusive: a name at offset 8 is refused with
// 8 and fits with 9, while a limit of 3 entries lets three through. Calls pass 65536, 65535 and
// 2^32 for the limits they do not want to lower.
PackLimits limits(std::uint32_t names, std::uint32_t entries, std::uint64_t offsets) {
    PackLimits lowered;
    lowered.name_offset_limit = names;
    lowered.entries_per_section = entries;
    lowered.offset_limit = offsets;
    return lowered;
}

// The defaults, under which the limits of the format still hold: the cases with too many names or
// entries are refused with these as well.
const PackLimits kNoLimits;

struct RefusalCase {
    const char* name;
    std::string text;
    PackLimits limits;
    PackNoteKind kind;
    std::uint64_t line;  // 0: where it is reported is not fixed
    // Packs with values over lines (told from that line), where it is refused otherwise.
    std::uint64_t multiline_from = 0;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

std::vector<RefusalCase> refusal_cases() {
    using K = PackNoteKind;
    const std::string nul(1, '\0');
    const std::string big_name_section = lines_of(6555, "[ssss]\r\n", "n%08d\r\n");  // names at 5 + 10 i
    return {
        {"NulInAValue", "[s]\r\nk = 1\r\nv = a" + nul + "b\r\n\r\n", kNoLimits, K::nul_byte, 3},
        {"NulInTheFirstHeading", "[s" + nul + "]\r\n\r\n", kNoLimits, K::nul_byte, 1},
        {"NulInTheFirstHeadingsSecondLine", "[s\r\n" + nul + "]\r\n\r\n", kNoLimits, K::nul_byte, 2},
        {"NulInAName", "[s]\nk" + nul + " = 1\n\n", kNoLimits, K::nul_byte, 2},
        {"NulAlone", "[s]\r\n\r\n[t]\r\n" + nul, kNoLimits, K::nul_byte, 4},
        {"NulFarDown", lines_of(5000, "[s]\r\n", "k%d = 1\r\n") + nul + "\r\n", kNoLimits, K::nul_byte,
         5002},
        {"EntryFirst", "k = 1\r\n[s]\r\n\r\n", kNoLimits, K::text_before_heading, 1},
        {"BlankLineFirst", "\r\n[s]\r\n\r\n", kNoLimits, K::text_before_heading, 1},
        {"LfFirst", "\n[s]\n\n", kNoLimits, K::text_before_heading, 1},
        {"SpaceBeforeTheHeading", " [s]\r\n\r\n", kNoLimits, K::text_before_heading, 1},
        {"OneByte", "x", kNoLimits, K::text_before_heading, 1},
        {"HeadingNeverClosed", "[s\r\nk = 1\r\n\r\n", kNoLimits, K::text_before_heading, 0},
        // Nothing here follows an entry with values in its section: no reading
        // of lines as continued values can save these.
        {"NamePastTheLoweredLimit", "[s]\r\nab\r\ncd\r\nab\r\ncd\r\nef = 2\r\n\r\n",
         limits(8, 65535, 0x100000000u), K::names_past_16_bits, 6},
        {"ValueTurnedNamePastTheLoweredLimit", "[s]\r\nab = zz\r\n\r\n[t]\r\nzz = 1\r\n\r\n",
         limits(7, 65535, 0x100000000u), K::names_past_16_bits, 5},
        {"NamePast64KiB", big_name_section, kNoLimits, K::names_past_16_bits, 6556},
        // Entries with values, each line as it looks: never made into one
        // value silently. With values over lines, these fit.
        {"EntriesPastTheLoweredLimitAfterEntriesWithValues",
         "[A]\r\nx = 1\r\ny = 2\r\n\r\n[B]\r\n" + lines_of(8, "", "e = 1\r\n") + "\r\n",
         limits(65536, 5, 0x100000000u), K::too_many_entries, 11, 3},
        {"DistinctNamesPastTheLoweredLimit", lines_of(20, "[A]\r\nx = 1\r\n", "name%05d = 1\r\n") + "\r\n",
         limits(100, 65535, 0x100000000u), K::names_past_16_bits, 13, 3},
        {"NamesWithoutEqualsPastTheLoweredLimit", "[s]\r\nab = 1\r\ncd\r\nef, 2\r\n\r\nk\r\n\r\n[t]\r\n\r\n",
         limits(9, 65535, 0x100000000u), K::names_past_16_bits, 5, 3},
        {"EntriesPastTheLoweredLimit", "[s]\r\na\r\n\r\n[t]\r\na\r\n\r\nb\r\n[c]\r\n\r\n",
         limits(65536, 3, 0x100000000u), K::too_many_entries, 8},
        {"The65536thEntry", lines_of(65536, "[s]\r\n", "k\r\n"), kNoLimits, K::too_many_entries, 65537},
        {"RecordsPastTheLoweredOffsetLimit", "[s]\r\nk\r\n" + values_line(255, "v") + "\r\n",
         limits(65536, 65535, 600), K::past_4_gib, 3},
        // A string must start within the limit (its 32-bit datum); it may end past it.
        {"StringsPastTheLoweredOffsetLimit", "[s]\r\nk = " + std::string(700, 'x') + "\r\n\r\n[t]\r\nv = yy\r\n\r\n",
         limits(65536, 65535, 600), K::past_4_gib, 5},
    };
}

class PackerRefusal : public testing::TestWithParam<RefusalCase> {};

// Notes that stand once the packer is done: those after the last withdrawal.
std::vector<Note> standing_notes(const Packed& packed) {
    std::vector<Note> standing;
    for (const Note& note : packed.notes) {
        if (note.kind == PackNoteKind::warnings_withdrawn) {
            standing.clear();
        } else {
            standing.push_back(note);
        }
    }
    return standing;
}

TEST_P(PackerRefusal, NothingIsWrittenAndTheLastNoteSaysWhyAndWhere) {
    const RefusalCase& c = GetParam();
    const Packed packed = pack(c.text, c.limits);
    EXPECT_EQ(packed.result, kTextNotPackable);
    EXPECT_TRUE(packed.bytes.empty());
    ASSERT_FALSE(packed.notes.empty());
    const Note& last = packed.notes.back();
    EXPECT_EQ(last.kind, c.kind);
    if (c.line != 0) {
        EXPECT_EQ(last.line, c.line);
    }
    for (std::size_t i = 0; i + 1 < packed.notes.size(); ++i) EXPECT_FALSE(inicodec::is_pack_error(packed.notes[i].kind));
    EXPECT_FALSE(values_span_lines(packed));
    // The plain reading of the tests' support finds the same fault first.
    const inicodec_test::PlainFault expected = inicodec_test::first_plain_fault(read_plain(c.text), c.limits);
    EXPECT_EQ(expected.kind, last.kind);
    EXPECT_EQ(expected.line, last.line);

    // Values over lines: where no reading fits, the same fault and notes as
    // without; else the text packs as it reads, and that is told.
    const Packed multiline = pack_multiline(c.text, c.limits);
    if (c.multiline_from == 0) {
        EXPECT_EQ(multiline.result, kTextNotPackable);
        const std::vector<Note> standing = standing_notes(multiline);
        ASSERT_EQ(standing.size(), packed.notes.size());
        for (std::size_t i = 0; i < standing.size(); ++i) {
            EXPECT_EQ(standing[i].kind, packed.notes[i].kind);
            EXPECT_EQ(standing[i].line, packed.notes[i].line);
        }
        return;
    }
    ASSERT_EQ(multiline.result, INICODEC_OK);
    EXPECT_EQ(decode(multiline.bytes), text_of(inicodec_test::plain_text(read_plain(c.text))));
    const std::vector<Note> standing = standing_notes(multiline);
    ASSERT_EQ(standing.size(), 1u);
    EXPECT_TRUE(standing[0].kind == PackNoteKind::lines_continue_values ||
                standing[0].kind == PackNoteKind::all_lines_continue_values);
    EXPECT_EQ(standing[0].line, c.multiline_from);
    EXPECT_EQ(standing[0].cause, c.kind);
    EXPECT_EQ(standing[0].cause_line, c.line);
    EXPECT_EQ(standing[0].section, last.section);
}

INSTANTIATE_TEST_SUITE_P(Texts, PackerRefusal, testing::ValuesIn(refusal_cases()),
                         [](const testing::TestParamInfo<RefusalCase>& param_info) { return std::string(param_info.param.name); });

// The counterpart of the refusals: the same limits approached from inside, so that a check off by
// one fails either here or there.
TEST(PackerLimits, TheLastPlaceWithinEachLimitPacks) {
    // A name starting at 65,535, the last offset a 16-bit field holds.
    expect_exact_round_trip(lines_of(6554, "[ssss]\r\n", "n%08d\r\n") + "\r\n");
    // 65,535 entries, then more in the next section.
    expect_exact_round_trip(lines_of(65535, "[s]\r\n", "k\r\n") + "\r\n[t]\r\nk\r\n\r\n");
    // Strings after the names do not push the names back: 100 KB of values
    // first, then a name near the end of the 16-bit range.
    expect_exact_round_trip(lines_of(10000, "[s]\r\n", "k = value string %05d\r\n") +
                            lines_of(6500, "", "n%08d = 1\r\n") + "\r\n");

    // "s" is at 0, "ab" at 2, "cd" at 5 and "ef" at 8. The second "ab" and "cd" reuse the stored
    // names and take no room.
    const std::string names = "[s]\r\nab\r\ncd\r\nab\r\ncd\r\nef = 2\r\n\r\n";
    EXPECT_EQ(pack(names, limits(9, 65535, 0x100000000u)).result, INICODEC_OK);  // "ef" at 8
    const std::string entries = "[s]\r\na\r\nb\r\nc\r\n\r\n[t]\r\na\r\n\r\n";
    EXPECT_EQ(pack(entries, limits(65536, 3, 0x100000000u)).result, INICODEC_OK);
    const std::string offsets = "[s]\r\nk\r\n" + values_line(255, "v") + "\r\n";
    const Packed whole = pack(offsets);
    ASSERT_EQ(whole.result, INICODEC_OK);
    // With the limit at the file's full size, no offset in it can reach the limit.
    EXPECT_EQ(pack(offsets, limits(65536, 65535, whole.bytes.size())).result, INICODEC_OK);
    // The string block's offset, 12 + 1,285 bytes of records, must fit the
    // 32-bit field: below the limit, as 2^32 itself would not.
    const std::uint64_t block = 12 + 4 + 3 + 3 + 255 * 5;
    EXPECT_EQ(pack(offsets, limits(65536, 65535, block + 1)).result, INICODEC_OK);
    const Packed at_limit = pack(offsets, limits(65536, 65535, block));
    EXPECT_EQ(at_limit.result, kTextNotPackable);
    ASSERT_FALSE(at_limit.notes.empty());
    EXPECT_EQ(at_limit.notes.back().kind, PackNoteKind::past_4_gib);
    // A string starting at the last offset below the limit, and running past it.
    const std::string strings = "[s]\r\nk = " + std::string(700, 'x') + "\r\nv = yy\r\n\r\n";
    EXPECT_EQ(pack(strings, limits(65536, 65535, 6 + 701 + 1)).result, INICODEC_OK);  // "yy" at 707
}

// With values over lines allowed, where reading lines as entries would pass
// a limit, lines without " = " after an entry with values continue its last
// value, as a string holding LF is written, and where that does not fit
// either, every line does; the text still comes back exactly, and the note
// says from where and why. Without, the text is refused for that limit.
TEST(PackerLimits, WithMultilineValuesLinesContinueValuesWhereNamesOrEntriesWouldNotFit) {
    using K = PackNoteKind;
    const struct {
        const char* text;
        PackLimits limits;
        PackNoteKind kind;     // lines without " = ", or every line, continue values
        std::uint64_t line;    // of the note
        std::uint8_t entries;  // in the first section
        PackNoteKind cause;    // the limit passed read as entries
        std::uint64_t cause_line;
    } cases[] = {
        {"[s]\r\nab = 1\r\ncd\r\nef, 2\r\n\r\nk\r\n\r\n[t]\r\n\r\n", limits(9, 65535, 0x100000000u),
         K::lines_continue_values, 3, 3, K::names_past_16_bits, 5},
        {"[s]\r\nk = 1\r\nm\r\nn\r\n[x]\r\n\r\n", limits(65536, 2, 0x100000000u), K::lines_continue_values, 3, 1,
         K::too_many_entries, 4},
        {"[s]\nk = 1\nm\nn\n[x]\n\n", limits(65536, 2, 0x100000000u), K::lines_continue_values, 3, 1,
         K::too_many_entries, 4},
        // Names on lines with " = " fit only as parts of a value, blank lines too.
        {"[s]\r\nk = 1\r\nab = 2\r\n\r\ncd = 3, 4\r\n\r\n[t]\r\n\r\n", limits(5, 65535, 0x100000000u),
         K::all_lines_continue_values, 3, 1, K::names_past_16_bits, 4},
        {"[s]\r\nk = 1\r\nab = 2\r\ncd = 3\r\n\r\n", limits(65536, 2, 0x100000000u), K::all_lines_continue_values, 3, 1,
         K::too_many_entries, 4},
        // A blank line alone continues the value: k = "v\n".
        {"[s]\r\nk = v\r\n\r\n\r\n", limits(65536, 1, 0x100000000u), K::all_lines_continue_values, 3, 1,
         K::too_many_entries, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        const Packed refused = pack(c.text, c.limits);
        ASSERT_EQ(refused.result, kTextNotPackable);
        EXPECT_EQ(refused.notes.back().kind, c.cause);
        EXPECT_EQ(refused.notes.back().line, c.cause_line);

        const Packed packed = pack_multiline(c.text, c.limits);
        ASSERT_EQ(packed.result, INICODEC_OK);
        EXPECT_EQ(decode(packed.bytes), decode(pack(c.text).bytes));
        EXPECT_EQ(inicodec_test::canonical_fault(packed.bytes, true), "");
        const std::vector<Note> notes = notes_of_kind(packed, c.kind);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].line, c.line);
        EXPECT_EQ(notes[0].cause, c.cause);
        EXPECT_EQ(notes[0].cause_line, c.cause_line);
        EXPECT_EQ(notes[0].section, c.cause == K::too_many_entries ? "s" : "");
        EXPECT_EQ(packed.bytes[14], c.entries);
        EXPECT_TRUE(pack_multiline(decode(packed.bytes), c.limits).bytes == packed.bytes);
    }

    // What the first reading told no longer holds: "[x]" is part of a value now.
    const Packed packed = pack_multiline("[s]\r\nab = 1\r\n[x]\r\ncd\r\n\r\n", limits(8, 65535, 0x100000000u));
    ASSERT_EQ(packed.result, INICODEC_OK);
    const std::vector<Note> standing = standing_notes(packed);
    ASSERT_EQ(standing.size(), 1u);
    EXPECT_EQ(standing[0].kind, PackNoteKind::lines_continue_values);
    EXPECT_EQ(standing[0].line, 3u);
    EXPECT_EQ(packed.bytes[14], 1);
}

// With values over lines allowed, where no reading fits, the text is refused
// for the first limit it passes read as entries, with the notes of that
// reading: here a further reading meets a NUL byte at line 6 instead.
TEST(PackerLimits, WithMultilineValuesWhereNoReadingFitsTheTextReadAsEntriesIsTold) {
    const std::string text = "[s]\r\nk = 1\r\n[h]\r\ncd\r\n\r\nx = a" + std::string(1, '\0') + "\r\n\r\n";
    const PackLimits lowered = limits(6, 65535, 0x100000000u);  // s, k and [h] fit; cd starts at 8
    const Packed plain = pack(text, lowered);
    ASSERT_EQ(plain.result, kTextNotPackable);
    const Packed multiline = pack_multiline(text, lowered);
    ASSERT_EQ(multiline.result, kTextNotPackable);
    EXPECT_TRUE(multiline.bytes.empty());
    const std::vector<Note> standing = standing_notes(multiline);
    ASSERT_EQ(standing.size(), 2u);
    ASSERT_EQ(plain.notes.size(), 2u);
    for (const std::vector<Note>* notes : {&standing, &plain.notes}) {
        EXPECT_EQ((*notes)[0].kind, PackNoteKind::heading_not_after_blank);
        EXPECT_EQ((*notes)[0].line, 3u);
        EXPECT_EQ((*notes)[1].kind, PackNoteKind::names_past_16_bits);
        EXPECT_EQ((*notes)[1].line, 4u);
    }
    // A NUL byte, though, no reading avoids.
    const Packed nul = pack_multiline(text, PackLimits());
    ASSERT_EQ(nul.result, kTextNotPackable);
    EXPECT_EQ(nul.notes.back().kind, PackNoteKind::nul_byte);
    EXPECT_EQ(nul.notes.back().line, 6u);
}

TEST(PackerNotes, MoreThan255ValuesLeaveTheRestInTheLastOne) {
    const std::string text = "[s]\r\nk = 1\r\n" + values_line(300, "v") + "w = x\r\n\r\n";
    // A value list that is too long is not an error: the text still has to come back exactly, and
    // the helper checks that before the layout is looked at.
    const ByteVector bytes = expect_exact_round_trip(text);
    const Packed packed = pack(text);
    const std::vector<Note> notes = notes_of_kind(packed, PackNoteKind::values_past_255);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].line, 3u);
    // The entry "v": 255 values, the last a string holding "255, 256, ..., 300".
    const std::size_t entry_at = 12 + 4 + 8;
    // Also stops the test if the helper returned no bytes, before anything is read through the
    // pointers below.
    ASSERT_GT(bytes.size(), entry_at + 3 + 255 * 5);
    EXPECT_EQ(bytes[entry_at + 2], 255);
    // The 255th value, index 254. The separators after it are no longer split on, so its text runs
    // to the end of the line.
    const std::uint8_t* last = bytes.data() + entry_at + 3 + 254 * 5;
    EXPECT_EQ(last[0], 3);
    std::uint32_t offset;
    std::memcpy(&offset, last + 1, sizeof offset);
    // The block starts at 1,310 here, so two bytes of the field hold all of its offset.
    const auto block = static_cast<std::size_t>(bytes[8] | bytes[9] << 8);
    std::string rest;
    for (int i = 255; i <= 300; ++i) rest += std::to_string(i) + (i < 300 ? ", " : "");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + block + offset), rest);

    // Exactly 255 is no note, and the 255th is a number like the rest.
    const Packed exact = pack("[s]\r\n" + values_line(255, "v") + "\r\n");
    ASSERT_EQ(exact.result, INICODEC_OK);
    EXPECT_TRUE(notes_of_kind(exact, PackNoteKind::values_past_255).empty());
    // Type 1: being in the last place does not make a value a string when nothing is left over.
    EXPECT_EQ(exact.bytes[12 + 4 + 3 + 254 * 5], 1);
}

TEST(PackerNotes, AHeadingShapedLineNotAfterABlankIsAnEntry) {
    // "[b]" follows an entry and "[d = 1]" follows a heading, so neither starts a section. "[c]"
    // comes after a blank line and does. "[d = 1]" is split at " = " like any entry, into "[d" and
    // "1]".
    const std::string text = "[x\r\ny]\r\nk = 1\r\n[b]\r\nm\r\n\r\n[c]\r\n[d = 1]\r\n\r\n";
    expect_exact_round_trip(text);
    const Packed packed = pack(text);
    const std::vector<Note> notes = notes_of_kind(packed, PackNoteKind::heading_not_after_blank);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].line, 4u);
    EXPECT_EQ(notes[0].text, "[b]");
    // The section is given by its stored name, where the line end inside the heading is LF
    // although the text had CR LF.
    EXPECT_EQ(notes[0].section, "x\ny");
    EXPECT_EQ(notes[1].line, 8u);
    // The note carries the whole line, not just the entry's name "[d".
    EXPECT_EQ(notes[1].text, "[d = 1]");
    EXPECT_EQ(notes[1].section, "c");
    // One section holding three entries, and one holding one.
    ASSERT_GE(packed.bytes.size(), 16u);
    EXPECT_EQ(packed.bytes[14], 3);
}

TEST(PackerNotes, NotesComeInTheOrderOfTheTextAndAnErrorLast) {
    const std::string text = "[s]\r\nk = 007\r\n[t]\r\n" + values_line(256, "v") + "m = 1.5\r\n";
    const Packed packed = pack(text + "\r\n");
    ASSERT_EQ(packed.result, INICODEC_OK);
    ASSERT_EQ(packed.notes.size(), 4u);
    const PackNoteKind kinds[] = {PackNoteKind::numeric_looking_string, PackNoteKind::heading_not_after_blank,
                                  PackNoteKind::values_past_255, PackNoteKind::numeric_looking_string};
    const std::uint64_t lines[] = {2, 3, 4, 5};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(packed.notes[i].kind, kinds[i]);
        EXPECT_EQ(packed.notes[i].line, lines[i]);
    }

    // With values over lines, an entry's own notes come before the line
    // that continues it, and before a heading-shaped line after it.
    const Packed multiline = pack_multiline("[s]\r\nk = 007, x\r\nmore\r\n[h = 1]\r\nm = 1.5\r\n\r\n",
                                            limits(65536, 3, 0x100000000u));
    ASSERT_EQ(multiline.result, INICODEC_OK);
    const std::vector<Note> standing = standing_notes(multiline);
    const PackNoteKind multiline_kinds[] = {PackNoteKind::numeric_looking_string, PackNoteKind::lines_continue_values,
                                            PackNoteKind::heading_not_after_blank, PackNoteKind::numeric_looking_string};
    ASSERT_EQ(standing.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(standing[i].kind, multiline_kinds[i]);
        EXPECT_EQ(standing[i].line, i + 2);
    }

    // Whatever was told before it, the error comes last.
    const Packed refused = pack(text + "n = " + std::string(1, '\0') + "\r\n\r\n");
    EXPECT_EQ(refused.result, kTextNotPackable);
    ASSERT_FALSE(refused.notes.empty());
    EXPECT_EQ(refused.notes.back().kind, PackNoteKind::nul_byte);
    EXPECT_EQ(refused.notes.back().line, 6u);

    // No listener is fine.
    inicodec::MemorySource source(text.data(), text.size());
    inicodec_test::MemorySink sink;
    EXPECT_EQ(inicodec::pack_text(source, sink, nullptr, nullptr), INICODEC_OK);
    EXPECT_TRUE(sink.bytes == pack(text).bytes);
}

// ---- Failing inputs, outputs and paths -----------------------------------

const std::string kSmallText = "[Window]\r\ntitle = Main\r\nsize = 640, 480\r\nscale = 1.500000\r\nvisible\r\n\r\n";

TEST(PackerFailures, AFailingReadIsAnInputError) {
    for (std::size_t good = 0; good < kSmallText.size(); good += 3) {
        for (std::size_t chunk : {1u, 5u, 4096u}) {
            SCOPED_TRACE("reads fail from " + std::to_string(good) + ", pieces of " + std::to_string(chunk));
            inicodec_test::FailingSource source(reinterpret_cast<const std::uint8_t*>(kSmallText.data()),
                                                kSmallText.size(), good, chunk);
            inicodec_test::MemorySink sink;
            EXPECT_EQ(inicodec::pack_text(source, sink, nullptr, nullptr), INICODEC_INPUT_ERROR);
        }
    }
}

// Records not kept between the passes are made again from a second reading
// of the source: a source that fails only then.
class FailsWhenReadAgain final : public inicodec::ByteSource {
public:
    // Pieces of 5000 bytes spread the first reading over many calls, which must all succeed.
    explicit FailsWhenReadAgain(const std::string& text) : inner_(text.data(), text.size(), 5000) {}
    std::ptrdiff_t read(std::uint8_t* dst, std::size_t capacity) override {
        // Once a second reading has begun, each read fails; before that, the calls go to the inner
        // source.
        if (read_again_) return -1;
        reads_started_ = true;
        return inner_.read(dst, capacity);
    }
    bool seek(std::uint64_t offset) override {
        // A seek before the first read is no second reading, so the packer may position the source
        // at the start. After a read, any seek counts as one, wherever it goes, and this stays so.
        read_again_ = read_again_ || reads_started_;
        return inner_.seek(offset);
    }
    bool size(std::uint64_t& out) override { return inner_.size(out); }

private:
    inicodec::MemorySource inner_;
    bool reads_started_ = false;
    bool read_again_ = false;
};

TEST(PackerFailures, AFailingReadIsAnInputErrorInEitherPass) {
    const std::string text = large_text();
    ASSERT_EQ(pack(text).result, INICODEC_OK);
    for (std::size_t kept : {0u, 100000u}) {
        SCOPED_TRACE("records kept up to " + std::to_string(kept) + " bytes");
        PackLimits reread;
        reread.records_in_memory = kept;
        FailsWhenReadAgain source(text);
        inicodec_test::MemorySink sink;
        EXPECT_EQ(inicodec::pack_text(source, sink, nullptr, nullptr, options_of(reread, false)), INICODEC_INPUT_ERROR);
    }
}

TEST(PackerFailures, AFullOutputIsAnOutputError) {
    for (const std::string& text : {kSmallText, large_text()}) {
        const Packed whole = pack(text);
        ASSERT_EQ(whole.result, INICODEC_OK);
        const std::size_t size = whole.bytes.size();
        // The small file is 85 bytes, so each possible shortfall is tried. For the large one the
        // first 201 positions are tried one by one and the rest in steps of 4093.
        for (std::size_t limit = 0; limit < size; limit += limit < 200 ? 1 : 4093) {
            // Takes the room from both ends, 0 and size - 1, 1 and size - 2 and so on. Neither
            // figure reaches the full size, so success would mean that a lost write went
            // unnoticed.
            for (std::size_t room : {limit, size - 1 - limit}) {
                SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
                inicodec::MemorySource source(text.data(), text.size());
                inicodec_test::LimitedSink sink(room);
                EXPECT_EQ(inicodec::pack_text(source, sink, nullptr, nullptr), INICODEC_OUTPUT_ERROR);
            }
        }
    }
}

// A text, and how much of it is read after the output failed.
class WatchedText final : public inicodec::ByteSource {
public:
    WatchedText(const std::string& text, const std::atomic<bool>& output_failed)
        : inner_(text.data(), text.size()), output_failed_(output_failed) {}
    std::ptrdiff_t read(std::uint8_t* dst, std::size_t capacity) override {
        const std::ptrdiff_t got = inner_.read(dst, capacity);
        if (output_failed_.load() && got > 0) read_after_failure += static_cast<std::size_t>(got);
        return got;
    }
    bool seek(std::uint64_t offset) override { return inner_.seek(offset); }
    bool size(std::uint64_t& out) override { return inner_.size(out); }
    std::size_t read_after_failure = 0;

private:
    inicodec::MemorySource inner_;
    const std::atomic<bool>& output_failed_;
};

// Records not kept between the passes are made again from a second reading
// of the text: a failed write stops that reading, whether the text's lines
// are entries or only section headings, instead of reading on to its end.
TEST(PackerFailures, AFailedWriteStopsTheSecondReading) {
    std::string headings, entries;
    while (headings.size() < (std::size_t{2} << 20)) headings += "[s]\r\n\r\n";
    while (entries.size() < (std::size_t{2} << 20)) entries += "[s]\r\nk = 1, 2\r\n\r\n";
    inicodec::PackOptions reread;
    reread.limits.records_in_memory = 0;
    for (const std::string* text : {&headings, &entries}) {
        SCOPED_TRACE(text == &headings ? "headings alone" : "entries");
        inicodec_test::FullSink sink;
        WatchedText source(*text, sink.refused);
        EXPECT_EQ(inicodec::pack_text(source, sink, nullptr, nullptr, reread), INICODEC_OUTPUT_ERROR);
        EXPECT_TRUE(sink.refused.load());
        EXPECT_LE(source.read_after_failure, std::size_t{256} << 10);  // a read buffer or two, not the text
    }
}

#ifdef __linux__
// The path form into a full disk: an output error, and no hang.
TEST(PackerFiles, AFullDiskIsAnOutputError) {
    inicodec_test::TempDir dir;
    const std::string input = dir / "in.ini";
    inicodec_test::write_file(input, large_text());
    const std::int32_t result = inicodec_test::returns_within_deadline(
        "packing into /dev/full", [&] { return inicodec::pack_text_file(input.c_str(), "/dev/full", nullptr, nullptr); });
    EXPECT_EQ(result, INICODEC_OUTPUT_ERROR);
}
#endif

TEST(PackerFiles, PathsPackOrFailWithoutTouchingWhatTheyMustNot) {
    namespace fs = std::filesystem;
    inicodec_test::TempDir dir;
    const std::string input = dir / "in.ini", output = dir / "out.bini";
    inicodec_test::write_file(input, kSmallText);
    const ByteVector expected = pack(kSmallText).bytes;

    EXPECT_EQ(inicodec::pack_text_file(input.c_str(), output.c_str(), nullptr, nullptr), INICODEC_OK);
    EXPECT_TRUE(bytes_of(inicodec_test::read_file(output)) == expected);
    // Over an existing, longer file.
    inicodec_test::write_file(output, std::string(500, 'z'));
    EXPECT_EQ(inicodec::pack_text_file(input.c_str(), output.c_str(), nullptr, nullptr), INICODEC_OK);
    EXPECT_TRUE(bytes_of(inicodec_test::read_file(output)) == expected);

    // One file under two names is refused and left as it was.
    fs::create_hard_link(input, dir / "link.ini");
    // The hard link has a path of its own but shares the input's data, so comparing paths, even
    // normalized ones, would not find it. Opening such an output for writing would empty the input
    // before it is read.
    for (const std::string& same : {input, (dir.path() / "." / "in.ini").string(), dir / "link.ini"}) {
        SCOPED_TRACE(same);
        EXPECT_EQ(inicodec::pack_text_file(input.c_str(), same.c_str(), nullptr, nullptr), INICODEC_SAME_FILE);
        EXPECT_EQ(inicodec_test::read_file(input), kSmallText);
    }

    const std::string missing = dir / "missing.ini", created = dir / "never.bini";
    EXPECT_EQ(inicodec::pack_text_file(missing.c_str(), created.c_str(), nullptr, nullptr), INICODEC_INPUT_ERROR);
    // A folder exists as a path but cannot be read as a text, and this counts as an input error
    // too.
    EXPECT_EQ(inicodec::pack_text_file(dir.path().string().c_str(), created.c_str(), nullptr, nullptr),
              INICODEC_INPUT_ERROR);
    // The output must not be created before the input has proved readable; otherwise a wrong input
    // path would leave an empty file behind.
    EXPECT_FALSE(fs::exists(created));
    const std::string no_folder = dir / "no/such/folder.bini";
    // Here the input is good, so the error is about the place where the output should go.
    EXPECT_EQ(inicodec::pack_text_file(input.c_str(), no_folder.c_str(), nullptr, nullptr), INICODEC_OUTPUT_ERROR);

    // A text that cannot be packed creates nothing and leaves an old output alone.
    const std::string bad = dir / "bad.ini";
    inicodec_test::write_file(bad, "k = 1\r\n[s]\r\n\r\n");
    std::vector<Note> notes;
    EXPECT_EQ(inicodec::pack_text_file(bad.c_str(), created.c_str(), collect_note, &notes), kTextNotPackable);
    // The refusal has to come before the output is opened. The same order keeps the old output
    // intact below, where an existing file would otherwise be emptied.
    EXPECT_FALSE(fs::exists(created));
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().kind, PackNoteKind::text_before_heading);
    EXPECT_EQ(inicodec::pack_text_file(bad.c_str(), output.c_str(), nullptr, nullptr), kTextNotPackable);
    EXPECT_TRUE(bytes_of(inicodec_test::read_file(output)) == expected);
}

}  // namespace
