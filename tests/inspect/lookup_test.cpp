// Lookups on repeated names: every match in file order, the last one, names
// compared whole, a later fault ending the lookup, and each value's text as
// BINIToFile writes it.
#include "bini/bini.h"
#include "bini/inspect.h"
#include "frame/byte_io.h"
#include "inicodec.h"
#include "inspect_fixture.h"
#include "memory_bytes.h"
#include "test_util.h"
#include "text_reference.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using inicodec_test::bini;
using inicodec_test::Bytes;
using inicodec_test::bytes_of;
using inicodec_test::entry;
using inicodec_test::float_bits;
using inicodec_test::float_value;
using inicodec_test::int_value;
using inicodec_test::section;
using inicodec_test::string_value;
using inicodec_test::u32;
using inicodec_test::u8;

// ---- Lookup -----------------------------------------------------------------

// Sections and entries of repeated names:
//   [A] k = 1      [B] k = x      [A] k = 2; j; k = 3.5, x
const Bytes kRepeated = bini(section(0, 1) + entry(4, 1) + int_value(1) +            // 12 [A]: 16 k = 1
                                 section(2, 1) + entry(4, 1) + string_value(8) +     // 24 [B]: 28 k = x
                                 section(0, 3) + entry(4, 1) + int_value(2) +        // 36 [A]: 40 k = 2
                                 entry(6, 0) +                                       //     48 j
                                 entry(4, 2) + float_value(3.5f) + string_value(8),  //     51 k = 3.5, x
                             Bytes("A\0B\0k\0j\0x\0", 10));

// A match, its strings copied out of the lookup's string block.
struct Found {
    // Sections count from 1 in the file and entries from 1 in their section; at is the entry's
    // offset in the file. Use strings and not the string pointers inside values once all_matches
    // has returned, because the lookup they came from is gone by then.
    std::uint64_t section, at;
    std::uint32_t entry;
    std::vector<inicodec::BiniValue> values;
    std::vector<Bytes> strings;
};

// Collects matches until the lookup ends. The matches found before a fault are returned as well,
// so a caller has to look at result to know whether the whole file was read.
std::vector<Found> all_matches(const Bytes& file, const Bytes& section_name, const Bytes& name, std::int32_t& result) {
    inicodec::MemorySource in(file.data(), file.size());
    inicodec::BiniLookup lookup(in, bytes_of(section_name), section_name.size(), bytes_of(name), name.size());
    std::vector<Found> matches;
    inicodec::BiniEntryMatch match;
    // next gives false both at the end of the file and on a fault; only result() below tells the
    // two apart. The same match object is filled again on each round, which is why its contents
    // are copied inside the loop.
    while (lookup.next(match)) {
        Found found{match.section, match.at, match.entry, {}, {}};
        for (std::uint32_t i = 0; i < match.value_count; ++i) {
            found.values.push_back(match.values[i]);
            // One string is added for each value, numbers included, so that strings[i] belongs to
            // values[i].
            found.strings.emplace_back(reinterpret_cast<const char*>(match.values[i].string.bytes),
                                       match.values[i].string.size);
        }
        matches.push_back(found);
    }
    result = lookup.result();
    return matches;
}

// Entries that don't match still count: [B] is section 2, so the second [A] is 3, and j is its
// entry 2, so the last k is entry 3. Its offset follows from the record sizes: [A] at 36 takes 4
// bytes, k = 2 takes 3 + 5 and j takes 3, which gives 51.
TEST(Lookup, EveryMatchInFileOrder) {
    std::int32_t result = 1;
    const auto matches = all_matches(kRepeated, "A", "k", result);
    EXPECT_EQ(result, INICODEC_OK);
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0].section, 1u);
    EXPECT_EQ(matches[0].entry, 1u);
    EXPECT_EQ(matches[0].at, 16u);
    ASSERT_EQ(matches[0].values.size(), 1u);
    EXPECT_EQ(matches[0].values[0].type, inicodec::kBiniInteger);
    EXPECT_EQ(matches[0].values[0].integer(), 1);
    EXPECT_EQ(matches[1].section, 3u);
    EXPECT_EQ(matches[1].entry, 1u);
    EXPECT_EQ(matches[1].values[0].integer(), 2);
    EXPECT_EQ(matches[2].section, 3u);
    EXPECT_EQ(matches[2].entry, 3u);
    EXPECT_EQ(matches[2].at, 51u);
    ASSERT_EQ(matches[2].values.size(), 2u);
    EXPECT_EQ(matches[2].values[0].type, inicodec::kBiniFloat);
    EXPECT_EQ(matches[2].values[0].real(), 3.5f);
    EXPECT_EQ(matches[2].values[1].type, inicodec::kBiniString);
    EXPECT_EQ(matches[2].strings[1], "x");
}

TEST(Lookup, TheLastMatchAsGitConfigGives) {
    inicodec::MemorySource in(kRepeated.data(), kRepeated.size());
    inicodec::BiniLookup lookup(in, bytes_of("A"), 1, bytes_of("k"), 1);
    inicodec::BiniEntryMatch match;
    bool found = false;
    // The result tells whether the file could be read and found whether there was a match, so both
    // are checked before match is used.
    ASSERT_EQ(lookup.last(match, found), INICODEC_OK);
    ASSERT_TRUE(found);
    EXPECT_EQ(match.section, 3u);
    EXPECT_EQ(match.entry, 3u);
    // The last entry comes whole, with both its values; nothing is merged in from the earlier
    // entries named k.
    EXPECT_EQ(match.value_count, 2u);
    EXPECT_EQ(match.values[0].real(), 3.5f);
}

TEST(Lookup, NamesAreComparedWhole) {
    // "x" is in the string block but only as a value, so it matches no entry. "AB" begins with a
    // section's name and "A\0" has a NUL behind one; a comparison by prefix, or one that stops at
    // the NUL, would wrongly accept them.
    const struct {
        Bytes section, name;
        std::size_t matches;
    } cases[] = {
        {"B", "k", 1}, {"A", "j", 1}, {"A", "x", 0},  {"C", "k", 0},
        {"", "k", 0},  {"A", "", 0},  {"AB", "k", 0}, {Bytes("A\0", 2), "k", 0},
    };
    for (const auto& c : cases) {
        std::int32_t result = 1;
        EXPECT_EQ(all_matches(kRepeated, c.section, c.name, result).size(), c.matches) << c.section << " " << c.name;
        EXPECT_EQ(result, INICODEC_OK);
    }
    // Empty names, and a name holding LF, match as BINIToFile prints them.
    const Bytes file = bini(section(0, 2) + entry(1, 1) + int_value(9) + entry(0, 0), Bytes("\0two\nlines\0", 11));
    // In this block offset 0 is the empty string and 1 is "two\nlines". The section and its second
    // entry both have the empty name, so an empty name given to the lookup is a name like others
    // and not a wildcard: it finds one entry, not two.
    std::int32_t result = 1;
    const auto lf = all_matches(file, "", "two\nlines", result);
    ASSERT_EQ(lf.size(), 1u);
    EXPECT_EQ(lf[0].values.at(0).integer(), 9);
    EXPECT_EQ(all_matches(file, "", "", result).size(), 1u);
}

TEST(Lookup, AFaultLaterInTheFileEndsTheLookupWithItsResult) {
    // A match, then a section named past the block: the match comes, then
    // the fault.
    const Bytes file = bini(section(0, 1) + entry(4, 1) + int_value(1) +  // 12 [A]: 16 k = 1
                                section(200, 0),                          // 24 a section named at 200
                            Bytes("A\0B\0k\0", 6));
    std::int32_t result = 0;
    // The match at 16 comes before the bad section is reached and is still handed out; the fault
    // shows only when the lookup goes on.
    EXPECT_EQ(all_matches(file, "A", "k", result).size(), 1u);
    EXPECT_EQ(result, INICODEC_MALFORMED_BINI);
    inicodec::MemorySource in(file.data(), file.size());
    inicodec::BiniLookup lookup(in, bytes_of("A"), 1, bytes_of("k"), 1);
    inicodec::BiniEntryMatch match;
    bool found = false;
    // last has to read to the end to know that no later match follows, so a fault behind a match
    // makes the whole call fail, where next had already given that match.
    EXPECT_EQ(lookup.last(match, found), INICODEC_MALFORMED_BINI);
    // The offset is that of the section record holding the bad name: 12 for the header, 4 for [A]
    // and 8 for its entry.
    EXPECT_EQ(lookup.fault().at, 24u);
    // A fault among the values of the matching entry itself.
    const Bytes bad = bini(section(0, 1) + entry(4, 2) + int_value(1) + u8(9) + u32(0), Bytes("A\0B\0k\0", 6));
    // The entry's first value is good and its second has type 9. No match comes out, so an entry
    // is handed over only when all its values have been read, never with part of them.
    EXPECT_EQ(all_matches(bad, "A", "k", result).size(), 0u);
    EXPECT_EQ(result, INICODEC_BAD_VALUE_TYPE);
}

// Each value's text, joined as BINIToFile joins them, is BINIToFile's line.
TEST(Lookup, ValueTextIsBINIToFilesText) {
    const Bytes file = bini(section(0, 1) + entry(2, 9) + int_value(0xFFFFFFFF) + int_value(0x80000000) +
                                float_value(1.5f) + float_value(-1e-7f) + float_bits(0x7F7FFFFF) +
                                float_bits(0xFF800000) + float_bits(0xFFC00000) + string_value(4) + string_value(10),
                            Bytes("S\0k\0a\nb\r\0tail", 14));
    inicodec::MemorySource in(file.data(), file.size());
    inicodec::BiniLookup lookup(in, bytes_of("S"), 1, bytes_of("k"), 1);
    inicodec::BiniEntryMatch match;
    ASSERT_TRUE(lookup.next(match));
    std::string line = "[S]\nk = ";
    for (std::uint32_t i = 0; i < match.value_count; ++i) {
        // A number's text is built in this buffer, so it has to be added to the line before the
        // buffer goes out of scope at the end of the round.
        char scratch[inicodec::kMaxNumberText];
        const inicodec::ValueText text = inicodec::bini_value_text(match.values[i], scratch);
        line.append(reinterpret_cast<const char*>(text.bytes), text.size);
        // The last value closes its line and adds the blank line that ends the section, so the
        // line built here is the whole converted file.
        line += i + 1 < match.value_count ? ", " : "\n\n";
    }
    const inicodec_test::ByteVector stored = inicodec_test::text_mode_write(bytes_of(line), line.size());
    // The lookup has already read from the first source, so the conversion gets a new one that
    // starts at the header.
    inicodec::MemorySource again(file.data(), file.size());
    inicodec_test::MemorySink out;
    ASSERT_EQ(inicodec::convert_bini(again, out), INICODEC_OK);
    EXPECT_EQ(Bytes(stored.begin(), stored.end()), Bytes(out.bytes.begin(), out.bytes.end()));
}

}  // namespace
