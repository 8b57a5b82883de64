// Text INI back to BINI: the warnings about slips of hand-editing, each with
// its line and what is stored, the text still coming back exactly; strict
// packing, where the first warning ends it; and the stored types told for -v.
#include "packer_testing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace packer_test {
namespace {

struct WarningCase {
    const char* name;
    std::string text;
    PackNoteKind kind;
    std::uint64_t line;
    std::string quoted;       // the note's text
    std::size_t value_count;  // as the note gives it
};
void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

const WarningCase kWarningCases[] = {
    {"number kept as a string", "[s]\r\nscale = 2.5\r\n\r\n", PackNoteKind::numeric_looking_string, 2, "2.5", 0},
    {"exponent kept as a string", "[s]\r\nk = 1, 1e3\r\n\r\n", PackNoteKind::numeric_looking_string, 2, "1e3", 0},
    {"no spaces around =", "[s]\r\nvolume=80\r\n\r\n", PackNoteKind::name_holds_equals, 2, "volume=80", 0},
    {"no space after =", "[s]\r\nk = 1\r\nname =value\r\n\r\n", PackNoteKind::name_holds_equals, 3, "name =value", 0},
    {"= in a name with values", "[s]\r\na=b = 1, 2\r\n\r\n", PackNoteKind::name_holds_equals, 2, "a=b", 2},
    {"semicolon comment", "[s]\r\n; changed for 4k\r\nk = 1\r\n\r\n", PackNoteKind::comment_like, 2, "; changed for 4k",
     0},
    {"hash comment with = ", "[s]\r\n# old = 1\r\n\r\n", PackNoteKind::comment_like, 2, "# old", 1},
    {"byte order mark", "\xEF\xBB\xBF[s]\r\nk = 1\r\n\r\n", PackNoteKind::byte_order_mark, 1, "", 0},
    {"byte order mark before a long heading", "\xEF\xBB\xBF[s\r\nt]\r\n\r\n", PackNoteKind::byte_order_mark, 1, "", 0},
    {"space after the last value", "[s]\r\nk = 80 \r\n\r\n", PackNoteKind::trailing_space, 2, "80 ", 1},
    {"tab after a value", "[s]\r\nk = a\t, b\r\n\r\n", PackNoteKind::trailing_space, 2, "a\t", 1},
    {"space after a name alone", "[s]\r\nvisible \r\n\r\n", PackNoteKind::trailing_space, 2, "visible ", 0},
    {"two spaces before =", "[s]\r\nk  = 1\r\n\r\n", PackNoteKind::trailing_space, 2, "k ", 0},
    {"an entry after the section's closing blank line", "[s]\r\nk = 1\r\n\r\nm = 2\r\n\r\n",
     PackNoteKind::blank_line_in_section, 3, "", 0},
    {"a heading again", "[s]\r\nk = 1\r\n\r\n[t]\r\n\r\n[s]\r\nm = 2\r\n\r\n", PackNoteKind::repeated_section, 6, "",
     0},
    {"heading not after a blank line", "[s]\r\n[t]\r\n\r\n", PackNoteKind::heading_not_after_blank, 2, "[t]", 0},
    {"more than 255 values", "[s]\r\n" + values_line(256, "v") + "\r\n", PackNoteKind::values_past_255, 2, "255, 256",
     0},
};

class PackerWarnings : public testing::TestWithParam<WarningCase> {};

TEST_P(PackerWarnings, EachIsToldOnceWithItsLineAndTheTextStillComesBack) {
    const WarningCase& c = GetParam();
    const Packed packed = pack(c.text);
    ASSERT_EQ(packed.result, INICODEC_OK);
    ASSERT_EQ(packed.notes.size(), 1u);
    const Note& note = packed.notes[0];
    EXPECT_EQ(note.kind, c.kind);
    EXPECT_EQ(note.line, c.line);
    EXPECT_EQ(note.text, c.quoted);
    EXPECT_FALSE(note.fatal);
    if (c.kind != PackNoteKind::values_past_255) { EXPECT_EQ(note.value_count, c.value_count); }
    if (c.kind == PackNoteKind::blank_line_in_section) { EXPECT_EQ(note.section, "s"); }
    if (c.kind == PackNoteKind::repeated_section) {
        EXPECT_EQ(note.section, "s");
        EXPECT_EQ(note.first_line, 1u);
    }
    const bool about_a_value = c.kind == PackNoteKind::numeric_looking_string ||
                               (c.kind == PackNoteKind::trailing_space && c.value_count != 0);
    if (about_a_value) { EXPECT_EQ(note.stored_type, 3); }
    // What is stored is what the text says: it comes back exactly (a byte
    // order mark aside, which BINIToFile never writes).
    const std::string bom = "\xEF\xBB\xBF";
    const std::string expected = c.text.compare(0, 3, bom) == 0 ? c.text.substr(3) : c.text;
    EXPECT_EQ(decode(packed.bytes), expected);
    // The same warning with a reference that holds none of these values.
    const Packed unmatched = pack_with(c.text, like(pack("[other]\r\n\r\n").bytes));
    ASSERT_EQ(unmatched.result, INICODEC_OK);
    EXPECT_TRUE(unmatched.bytes == packed.bytes);
    ASSERT_EQ(unmatched.notes.size(), 1u);
    EXPECT_EQ(unmatched.notes[0].kind, c.kind);

    // Strict: the warning ends the packing, told as fatal, last; nothing written.
    PackOptions strict;
    strict.strict = true;
    const Packed stopped = pack_with(c.text, strict);
    EXPECT_EQ(stopped.result, kTextNotPackable);
    EXPECT_TRUE(stopped.bytes.empty());
    ASSERT_EQ(stopped.notes.size(), 1u);
    EXPECT_EQ(stopped.notes[0].kind, c.kind);
    EXPECT_EQ(stopped.notes[0].line, c.line);
    EXPECT_TRUE(stopped.notes[0].fatal);
    // With the records made again from a second reading, alike.
    strict.limits.records_in_memory = 0;
    EXPECT_EQ(pack_with(c.text, strict).result, kTextNotPackable);
}

INSTANTIATE_TEST_SUITE_P(Slips, PackerWarnings, testing::ValuesIn(kWarningCases));

// What the exact-text rule reads as BINIToFile writes it draws no warning,
// whatever the names and strings hold.
TEST(PackerWarnings, ACleanTextDrawsNone) {
    const std::string clean =
        "[Window]\r\ntitle = Main = x\r\nsize = 640, 480\r\nscale = 1.500000, -inf\r\nvisible\r\n"
        "path = C:\\a b\\c.ini, \r\n = 1\r\n\r\n"
        "[Window2]\r\n[x] = 1\r\n\r\n[]\r\n\r\n";
    PackOptions strict;
    strict.strict = true;
    const Packed packed = pack_with(clean, strict);
    ASSERT_EQ(packed.result, INICODEC_OK);
    EXPECT_TRUE(packed.notes.empty());
    EXPECT_EQ(decode(packed.bytes), clean);
}

// Each line's warnings in the order of the text, the name's before its
// values', and with strict only the first of them.
TEST(PackerWarnings, SeveralComeInTheOrderOfTheText) {
    const std::string text = "\xEF\xBB\xBF[s]\r\n;k=1 = 2.5, 3 \r\n\r\n[s]\r\n\r\n";
    const Packed packed = pack(text);
    ASSERT_EQ(packed.result, INICODEC_OK);
    const PackNoteKind kinds[] = {PackNoteKind::byte_order_mark, PackNoteKind::comment_like,
                                  PackNoteKind::numeric_looking_string, PackNoteKind::trailing_space,
                                  PackNoteKind::repeated_section};
    const std::uint64_t lines[] = {1, 2, 2, 2, 4};
    ASSERT_EQ(packed.notes.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(packed.notes[i].kind, kinds[i]) << i;
        EXPECT_EQ(packed.notes[i].line, lines[i]) << i;
    }
    PackOptions strict;
    strict.strict = true;
    const Packed stopped = pack_with(text, strict);
    ASSERT_EQ(stopped.notes.size(), 1u);
    EXPECT_EQ(stopped.notes[0].kind, PackNoteKind::byte_order_mark);
}

// Strict does not turn an error into anything else, nor the notes of
// values read over lines (asked for) into errors.
TEST(PackerWarnings, StrictLeavesErrorsAndValuesOverLinesAlone) {
    PackOptions strict;
    strict.strict = true;
    const char bytes[] = "[s]\r\nk = 2.5\0\r\n\r\n";
    const std::string with_nul(bytes, sizeof bytes - 1);
    const Packed nul = pack_with(with_nul, strict);
    EXPECT_EQ(nul.result, kTextNotPackable);
    ASSERT_EQ(nul.notes.size(), 1u);
    EXPECT_EQ(nul.notes[0].kind, PackNoteKind::nul_byte);
    EXPECT_TRUE(nul.notes[0].fatal);

    // Names past the lowered limit read as entries: values over lines fit.
    const std::string text = "[s]\r\nk = a\r\nline two\r\nline three\r\n\r\n";
    PackOptions multiline = strict;
    multiline.multiline_values = true;
    multiline.limits = limits(12, 65535, 0x100000000u);
    const Packed packed = pack_with(text, multiline);
    ASSERT_EQ(packed.result, INICODEC_OK);
    EXPECT_TRUE(values_span_lines(packed));
    EXPECT_EQ(decode(packed.bytes), text);
}

// For -v: each entry with values, with its values and their stored types.
TEST(PackerValueTypes, EachEntryWithValuesIsToldWithItsTypes) {
    PackOptions options;
    options.tell_value_types = true;
    const Packed packed = pack_with("[s]\r\nsize = 640, 480\r\nname = a, 1.500000\r\nvisible\r\nv = \r\n\r\n", options);
    ASSERT_EQ(packed.result, INICODEC_OK);
    const std::vector<Note> types = notes_of_kind(packed, PackNoteKind::value_types);
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0].line, 2u);
    EXPECT_EQ(types[0].text, "size");
    EXPECT_EQ(types[0].types, "11");
    EXPECT_EQ(types[1].line, 3u);
    EXPECT_EQ(types[1].types, "32");
    EXPECT_EQ(types[2].line, 5u);
    EXPECT_EQ(types[2].types, "3");
    // Not told unless asked for.
    EXPECT_TRUE(notes_of_kind(pack("[s]\r\nsize = 640, 480\r\n\r\n"), PackNoteKind::value_types).empty());
}

}  // namespace
}  // namespace packer_test
