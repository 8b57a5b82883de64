// Text INI back to BINI: texts the format cannot hold are refused with the
// line and cause of the first limit passed, the last place within each limit
// packs, and values over lines save the texts they can.
#include "packer_testing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <string>
#include <vector>

namespace packer_test {
namespace {

// ---- Refusals ------------------------------------------------------------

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
        {"NulFarDown", lines_of(5000, "[s]\r\n", "k%d = 1\r\n") + nul + "\r\n", kNoLimits, K::nul_byte, 5002},
        {"EntryFirst", "k = 1\r\n[s]\r\n\r\n", kNoLimits, K::text_before_heading, 1},
        {"BlankLineFirst", "\r\n[s]\r\n\r\n", kNoLimits, K::text_before_heading, 1},
        {"LfFirst", "\n[s]\n\n", kNoLimits, K::text_before_heading, 1},
        {"SpaceBeforeTheHeading", " [s]\r\n\r\n", kNoLimits, K::text_before_heading, 1},
        {"OneByte", "x", kNoLimits, K::text_before_heading, 1},
        {"HeadingNeverClosed", "[s\r\nk = 1\r\n\r\n", kNoLimits, K::text_before_heading, 0},
        // Nothing here follows an entry with values in its section: no reading
        // of lines as continued values can save these.
        {"NamePastTheLoweredLimit", "[s]\r\nab\r\ncd\r\nab\r\ncd\r\nef = 2\r\n\r\n", limits(8, 65535, 0x100000000u),
         K::names_past_16_bits, 6},
        {"ValueTurnedNamePastTheLoweredLimit", "[s]\r\nab = zz\r\n\r\n[t]\r\nzz = 1\r\n\r\n",
         limits(7, 65535, 0x100000000u), K::names_past_16_bits, 5},
        {"NamePast64KiB", big_name_section, kNoLimits, K::names_past_16_bits, 6556},
        // Entries with values, each line as it looks: never made into one
        // value silently. With values over lines, these fit.
        {"EntriesPastTheLoweredLimitAfterEntriesWithValues",
         "[A]\r\nx = 1\r\ny = 2\r\n\r\n[B]\r\n" + lines_of(8, "", "e = 1\r\n") + "\r\n", limits(65536, 5, 0x100000000u),
         K::too_many_entries, 11, 3},
        {"DistinctNamesPastTheLoweredLimit", lines_of(20, "[A]\r\nx = 1\r\n", "name%05d = 1\r\n") + "\r\n",
         limits(100, 65535, 0x100000000u), K::names_past_16_bits, 13, 3},
        {"NamesWithoutEqualsPastTheLoweredLimit", "[s]\r\nab = 1\r\ncd\r\nef, 2\r\n\r\nk\r\n\r\n[t]\r\n\r\n",
         limits(9, 65535, 0x100000000u), K::names_past_16_bits, 5, 3},
        {"EntriesPastTheLoweredLimit", "[s]\r\na\r\n\r\n[t]\r\na\r\n\r\nb\r\n[c]\r\n\r\n",
         limits(65536, 3, 0x100000000u), K::too_many_entries, 8},
        {"The65536thEntry", lines_of(65536, "[s]\r\n", "k\r\n"), kNoLimits, K::too_many_entries, 65537},
        {"RecordsPastTheLoweredOffsetLimit", "[s]\r\nk\r\n" + values_line(255, "v") + "\r\n", limits(65536, 65535, 600),
         K::past_4_gib, 3},
        // A string must start within the limit (its 32-bit datum); it may end past it.
        {"StringsPastTheLoweredOffsetLimit", "[s]\r\nk = " + std::string(700, 'x') + "\r\n\r\n[t]\r\nv = yy\r\n\r\n",
         limits(65536, 65535, 600), K::past_4_gib, 5},
    };
}

class PackerRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(PackerRefusal, NothingIsWrittenAndTheLastNoteSaysWhyAndWhere) {
    const RefusalCase& c = GetParam();
    const Packed packed = pack(c.text, c.limits);
    EXPECT_EQ(packed.result, kTextNotPackable);
    EXPECT_TRUE(packed.bytes.empty());
    ASSERT_FALSE(packed.notes.empty());
    const Note& last = packed.notes.back();
    EXPECT_EQ(last.kind, c.kind);
    if (c.line != 0) { EXPECT_EQ(last.line, c.line); }
    for (std::size_t i = 0; i + 1 < packed.notes.size(); ++i)
        EXPECT_FALSE(inicodec::is_pack_error(packed.notes[i].kind));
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
    std::vector<Note> standing = standing_notes(multiline);
    // A blank line that the reading keeps inside a section is told as well.
    standing.erase(std::remove_if(standing.begin(), standing.end(),
                                  [](const Note& n) { return n.kind == PackNoteKind::blank_line_in_section; }),
                   standing.end());
    ASSERT_EQ(standing.size(), 1u);
    EXPECT_TRUE(standing[0].kind == PackNoteKind::lines_continue_values ||
                standing[0].kind == PackNoteKind::all_lines_continue_values);
    EXPECT_EQ(standing[0].line, c.multiline_from);
    EXPECT_EQ(standing[0].cause, c.kind);
    EXPECT_EQ(standing[0].cause_line, c.line);
    EXPECT_EQ(standing[0].section, last.section);
}

INSTANTIATE_TEST_SUITE_P(Texts, PackerRefusal, testing::ValuesIn(refusal_cases()),
                         [](const testing::TestParamInfo<RefusalCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// ---- Limits --------------------------------------------------------------

// A text saved as UTF-16 fails on line 1, and the fault's note tells the
// byte order mark, so that the way out can be named; other faults tell none.
TEST(PackerRefusalText, AUtf16TextIsToldByItsByteOrderMark) {
    struct Case {
        std::string text;
        PackNoteKind kind;
        std::string told;
    };
    const Case cases[] = {
        {std::string("\xFF\xFE[\0s\0]\0\r\0\n\0", 12), PackNoteKind::nul_byte, "\xFF\xFE"},
        {std::string("\xFE\xFF\0[\0s\0]\0\r\0\n", 12), PackNoteKind::nul_byte, "\xFE\xFF"},
        {"\xFF\xFE[s]\r\n", PackNoteKind::text_before_heading, "\xFF\xFE"},
        {"k = 1\r\n", PackNoteKind::text_before_heading, ""},
        {std::string("[s\0]\r\n", 7), PackNoteKind::nul_byte, ""},
    };
    for (const Case& c : cases) {
        const Packed packed = pack(c.text);
        EXPECT_EQ(packed.result, kTextNotPackable);
        ASSERT_FALSE(packed.notes.empty());
        EXPECT_EQ(packed.notes.back().kind, c.kind);
        EXPECT_EQ(packed.notes.back().line, 1u);
        EXPECT_EQ(packed.notes.back().text, c.told);
    }
}

TEST(PackerLimits, TheLastPlaceWithinEachLimitPacks) {
    // A name starting at 65,535, the last offset a 16-bit field holds.
    expect_exact_round_trip(lines_of(6554, "[ssss]\r\n", "n%08d\r\n") + "\r\n");
    // 65,535 entries, then more in the next section.
    expect_exact_round_trip(lines_of(65535, "[s]\r\n", "k\r\n") + "\r\n[t]\r\nk\r\n\r\n");
    // Strings after the names do not push the names back: 100 KB of values
    // first, then a name near the end of the 16-bit range.
    expect_exact_round_trip(lines_of(10000, "[s]\r\n", "k = value string %05d\r\n") +
                            lines_of(6500, "", "n%08d = 1\r\n") + "\r\n");

    const std::string names = "[s]\r\nab\r\ncd\r\nab\r\ncd\r\nef = 2\r\n\r\n";
    EXPECT_EQ(pack(names, limits(9, 65535, 0x100000000u)).result, INICODEC_OK);  // "ef" at 8
    const std::string entries = "[s]\r\na\r\nb\r\nc\r\n\r\n[t]\r\na\r\n\r\n";
    EXPECT_EQ(pack(entries, limits(65536, 3, 0x100000000u)).result, INICODEC_OK);
    const std::string offsets = "[s]\r\nk\r\n" + values_line(255, "v") + "\r\n";
    const Packed whole = pack(offsets);
    ASSERT_EQ(whole.result, INICODEC_OK);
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

// The packer keeps no string's first line (which only a string starting past
// the offsets is told with) for a text smaller than the offset limit: each
// string, with its NUL, takes no more room in the block than it did in the
// text, whatever the line ends, blank entries or values over lines.
TEST(PackerLimits, TheStringBlockIsNeverLargerThanTheTextAndAByte) {
    const std::string texts[] = {
        "[s]\r\na = 1, x, y\r\n\r\n[t]\r\nb = x, z",  // no line end at the end
        "[s]\na\n\nb = , , \n\n[u]\n",                // blank entries and empty values
        "[first\nline]\nk = v\nw\n\n",                // a heading and a value over lines
        "\xEF\xBB\xBF[s]\r\nname = value\r\n",        // a byte order mark
        "[s]\nk",
    };
    for (const std::string& text : texts) {
        for (const bool multiline : {false, true}) {
            const Packed packed = multiline ? pack_multiline(text) : pack(text);
            ASSERT_EQ(packed.result, INICODEC_OK) << text;
            const auto block_at =
                static_cast<std::size_t>(packed.bytes[8] | packed.bytes[9] << 8 | packed.bytes[10] << 16);
            EXPECT_LE(packed.bytes.size() - block_at, text.size() + 1) << text;
        }
    }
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

}  // namespace
}  // namespace packer_test
