// Text INI back to BINI with a reference, the BINI the text was decoded
// from: each matched value keeps the reference's type where its text reads
// as it, matching goes by names and occurrences, an unedited text packs to
// the reference's own bytes, and a reference that does not decode whole is
// refused.
#include "packer_testing.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace packer_test {
namespace {

using inicodec::kReferenceUnusable;

// A reference made by packing a text (canonical, so its own text reads back
// as it).
ByteVector reference_of(const std::string& text) {
    const Packed packed = pack(text);
    EXPECT_EQ(packed.result, INICODEC_OK) << text;
    return packed.bytes;
}

// The first value record after the header, the first section and its
// first entry.
struct FirstValue {
    std::uint8_t type;
    std::uint32_t datum;
    std::string string;  // for a string value
};

FirstValue first_value(const ByteVector& bytes) {
    FirstValue value{0, 0, ""};
    if (bytes.size() < 24) return value;
    const std::uint8_t* record = bytes.data() + 12 + 4 + 3;
    value.type = record[0];
    value.datum = static_cast<std::uint32_t>(record[1] | record[2] << 8 | record[3] << 16) |
                  static_cast<std::uint32_t>(record[4]) << 24;
    if (value.type == 3) {
        const auto block = static_cast<std::size_t>(bytes[8] | bytes[9] << 8);
        value.string = std::string(reinterpret_cast<const char*>(bytes.data()) + block + value.datum);
    }
    return value;
}

// ---- The typing table ------------------------------------------------------

struct TypeCase {
    const char* reference;  // the value the reference holds, as its text
    const char* text;       // the value typed in its place
    std::uint8_t type;      // stored
    std::optional<std::uint32_t> datum;
    bool warned;  // not_reference_type
};
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.reference << " <- \"" << c.text << '"'; }

constexpr std::uint8_t kInt = 1, kFloat = 2, kString = 3;

const TypeCase kTypeCases[] = {
    // Where the reference holds an integer: a sign and digits within 32 bits.
    {"5", "640", kInt, 640u, false},
    {"5", "+7", kInt, 7u, false},
    {"5", "007", kInt, 7u, false},
    {"5", "-0", kInt, 0u, false},
    {"5", "-2147483648", kInt, 0x80000000u, false},
    {"5", "2147483647", kInt, 0x7FFFFFFFu, false},
    {"5", "2147483648", kString, std::nullopt, true},
    {"5", "2.5", kString, std::nullopt, true},
    {"5", "1.500000", kFloat, 0x3FC00000u, true},  // the exact-text rule's float
    {"5", "1e3", kString, std::nullopt, true},
    {"5", "abc", kString, std::nullopt, true},
    {"5", "", kString, std::nullopt, true},
    {"5", "+", kString, std::nullopt, true},
    // Where it holds a float: any decimal number, rounded to the nearest float.
    {"1.500000", "2.5", kFloat, 0x40200000u, false},
    {"1.500000", "640", kFloat, 0x44200000u, false},
    {"1.500000", "1.500000", kFloat, 0x3FC00000u, false},
    {"1.500000", "-.5", kFloat, 0xBF000000u, false},
    {"1.500000", "5.", kFloat, 0x40A00000u, false},
    {"1.500000", "+2", kFloat, 0x40000000u, false},
    {"1.500000", "1e3", kFloat, 0x447A0000u, false},
    {"1.500000", "1E-3", kFloat, 0x3A83126Fu, false},
    {"1.500000", "0.1", kFloat, 0x3DCCCCCDu, false},
    {"1.500000", "-0", kFloat, 0x80000000u, false},
    {"1.500000", "16777217", kFloat, 0x4B800000u, false},  // a tie: to the even neighbour
    {"1.500000", "16777219", kFloat, 0x4B800002u, false},
    {"1.500000", "3.4028235e38", kFloat, 0x7F7FFFFFu, false},
    {"1.500000", "340282356779733661637539395458142568447.99", kFloat, 0x7F7FFFFFu, false},
    {"1.500000", "340282356779733661637539395458142568448", kString, std::nullopt, true},  // rounds to 2^128
    {"1.500000", "1e39", kString, std::nullopt, true},
    {"1.500000", "1.17549435e-38", kFloat, 0x00800000u, false},
    {"1.500000", "1.4e-45", kFloat, 0x00000001u, false},
    // 2^-150, half the least float exactly: a tie, to 0; a hair above, up.
    {"1.500000",
     "7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015625e-46",
     kFloat, 0x00000000u, false},
    {"1.500000",
     "7.006492321624085354618647916449580656401309709382578858785341419448955413429303007433190941810607910156250"
     "000000000000000000000000000000000000000000001e-46",
     kFloat, 0x00000001u, false},
    {"1.500000", "1e-50", kFloat, 0x00000000u, false},
    {"1.500000", "-1e-999999999999", kFloat, 0x80000000u, false},
    {"1.500000", "0.000000000000000000000000000000000000000000000000001e50", kFloat, 0x3DCCCCCDu, false},
    {"1.500000", "inf", kFloat, 0x7F800000u, false},
    {"1.500000", "-inf", kFloat, 0xFF800000u, false},
    {"1.500000", "-nan", kFloat, 0xFFC00000u, false},
    {"1.500000", "+inf", kString, std::nullopt, true},
    {"1.500000", "INF", kString, std::nullopt, true},
    {"1.500000", "1,5", kString, std::nullopt, true},
    {"1.500000", "0x10", kString, std::nullopt, true},
    {"1.500000", "1e", kString, std::nullopt, true},
    {"1.500000", ".", kString, std::nullopt, true},
    {"1.500000", "1.2.3", kString, std::nullopt, true},
    {"1.500000", "7", kFloat, 0x40E00000u, false},
    // Where it holds a string: any text, numbers too.
    {"abc", "640", kString, std::nullopt, false},
    {"abc", "1.500000", kString, std::nullopt, false},
    {"abc", "2.5", kString, std::nullopt, false},
    {"abc", "xyz", kString, std::nullopt, false},
};

class ReferenceTyping : public testing::TestWithParam<TypeCase> {};

TEST_P(ReferenceTyping, AMatchedValueKeepsTheReferenceTypeWhereItsTextReadsAsIt) {
    const TypeCase& c = GetParam();
    const ByteVector reference = reference_of(std::string("[s]\r\nk = ") + c.reference + "\r\n\r\n");
    const std::string text = std::string("[s]\r\nk = ") + c.text + "\r\n\r\n";
    const Packed packed = pack_with(text, like(reference));
    ASSERT_EQ(packed.result, INICODEC_OK);
    const FirstValue value = first_value(packed.bytes);
    EXPECT_EQ(value.type, c.type);
    if (c.datum) { EXPECT_EQ(value.datum, *c.datum) << std::hex << value.datum; }
    if (c.type == kString) { EXPECT_EQ(value.string, c.text); }
    const std::vector<Note> warned = notes_of_kind(packed, PackNoteKind::not_reference_type);
    ASSERT_EQ(warned.size(), c.warned ? 1u : 0u);
    if (c.warned) {
        EXPECT_EQ(warned[0].line, 2u);
        EXPECT_EQ(warned[0].text, c.text);
        EXPECT_EQ(warned[0].reference_type, first_value(reference).type);
        EXPECT_EQ(warned[0].stored_type, c.type);
    }
    // A matched value is never told as a number kept as a string.
    EXPECT_TRUE(notes_of_kind(packed, PackNoteKind::numeric_looking_string).empty());
    // Where the text reads as the reference's type, or the exact-text rule
    // types it anyway, the text comes back as BINIToFile writes that value;
    // what the rule types comes back exactly.
    if (c.warned || c.type == kString) { EXPECT_EQ(decode(packed.bytes), text); }

    // Strict: an unreadable value ends the packing, nothing written.
    PackOptions strict = like(reference);
    strict.strict = true;
    const Packed stopped = pack_with(text, strict);
    EXPECT_EQ(stopped.result, c.warned ? kTextNotPackable : INICODEC_OK);
    if (c.warned) {
        EXPECT_TRUE(stopped.bytes.empty());
        ASSERT_FALSE(stopped.notes.empty());
        EXPECT_EQ(stopped.notes.back().kind, PackNoteKind::not_reference_type);
        EXPECT_TRUE(stopped.notes.back().fatal);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, ReferenceTyping, testing::ValuesIn(kTypeCases));

// ---- Matching ---------------------------------------------------------------

// The stored types of each entry with values, by line, from the notes.
std::vector<std::pair<std::uint64_t, std::string>> types_by_line(const Packed& packed) {
    std::vector<std::pair<std::uint64_t, std::string>> types;
    for (const Note& note : notes_of_kind(packed, PackNoteKind::value_types)) types.emplace_back(note.line, note.types);
    return types;
}

TEST(ReferenceMatching, SectionsEntriesAndValuesMatchByNameAndOccurrence) {
    const ByteVector reference = reference_of(
        "[A]\r\nx = 1.500000\r\ny = 1\r\nx = abc\r\n\r\n"
        "[B]\r\nx = 1\r\n\r\n"
        "[A]\r\nx = 5, 6.000000\r\n\r\n");
    // Entries added and removed around them, a section added between: the
    // names and their occurrences still match.
    const std::string text =
        "[A]\r\nnew = 2.5\r\nx = 2\r\nx = 7\r\nx = 8\r\ny = 1, 2.5\r\n\r\n"  // lines 1-7
        "[C]\r\nx = 9\r\n\r\n"                                               // lines 8-10
        "[A]\r\nx = 3, 4, 5\r\n\r\n"                                         // lines 11-13
        "[A]\r\nx = 1.5\r\n\r\n"                                             // lines 14-16
        "[B]\r\nx = 4\r\n\r\n";                                              // lines 17-19
    PackOptions options = like(reference);
    options.tell_value_types = true;
    const Packed packed = pack_with(text, options);
    ASSERT_EQ(packed.result, INICODEC_OK);
    const std::vector<std::pair<std::uint64_t, std::string>> expected = {
        {2, "3"},     // new: no match, "2.5" stays a string
        {3, "2"},     // the 1st x of the 1st [A]: a float
        {4, "3"},     // the 2nd: a string
        {5, "1"},     // a 3rd x: none, the exact text
        {6, "13"},    // y: an integer, then a place the reference has not
        {9, "1"},     // [C] is new
        {12, "121"},  // the 2nd [A]'s x: integer, float, then none
        {15, "3"},    // a 3rd [A] is new: "1.5" stays a string
        {18, "1"},    // [B]'s x: an integer
    };
    EXPECT_EQ(types_by_line(packed), expected);
    EXPECT_EQ(decode(packed.bytes),
              "[A]\r\nnew = 2.5\r\nx = 2.000000\r\nx = 7\r\nx = 8\r\ny = 1, 2.5\r\n\r\n"
              "[C]\r\nx = 9\r\n\r\n[A]\r\nx = 3, 4.000000, 5\r\n\r\n[A]\r\nx = 1.5\r\n\r\n[B]\r\nx = 4\r\n\r\n");
    // Told as numbers kept as strings: the values no reference holds.
    std::vector<std::uint64_t> numeric;
    for (const Note& note : notes_of_kind(packed, PackNoteKind::numeric_looking_string)) numeric.push_back(note.line);
    EXPECT_EQ(numeric, (std::vector<std::uint64_t>{2, 6, 15}));
    EXPECT_TRUE(notes_of_kind(packed, PackNoteKind::not_reference_type).empty());

    // Records made again in a second reading, and the text read in pieces:
    // typed alike.
    PackOptions reread = like(reference);
    reread.limits.records_in_memory = 0;
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, SIZE_MAX}) {
        EXPECT_TRUE(pack_with(text, reread, chunk).bytes == packed.bytes) << chunk;
    }
}

// The first heading may span lines, names may hold anything: matching
// compares them byte for byte.
TEST(ReferenceMatching, NamesAreComparedAsTheTextHoldsThem) {
    const ByteVector reference = reference_of("[a\r\nb]\r\n = 1.500000\r\nk\r\n\r\n[ ]\r\n\x1A = 1.500000\r\n\r\n");
    PackOptions options = like(reference);
    options.tell_value_types = true;
    const Packed packed = pack_with("[a\r\nb]\r\n = 2\r\n\r\n[ ]\r\n\x1A = 3\r\n\r\n", options);
    ASSERT_EQ(packed.result, INICODEC_OK);
    const std::vector<std::pair<std::uint64_t, std::string>> expected = {{3, "2"}, {6, "2"}};
    EXPECT_EQ(types_by_line(packed), expected);
}

// ---- Unedited texts ----------------------------------------------------------

// A BINI file laid out as the packer never would: strings in another order,
// a name sharing the bytes of another, a string stored twice, an unused one.
ByteVector uncanonical_reference() {
    using namespace inicodec_test;
    Strings strings;
    const std::uint32_t unused = strings.add("unused");
    const std::uint32_t main1 = strings.add("Main");
    const std::uint32_t window = strings.add("Window");
    const std::uint32_t main2 = strings.add("Main");
    const std::uint32_t size = strings.add("size");
    const std::uint32_t title = strings.add("subtitle") + 3;  // "title"
    (void)unused;
    const Bytes records = section(window, 3) + entry(title, 2) + string_value(main1) + string_value(main2) +
                          entry(size, 2) + int_value(640) + float_value(480.0f) + entry(size, 0);
    const Bytes file = bini(records, strings.block);
    return ByteVector(file.begin(), file.end());
}

TEST(ReferenceUnedited, AnUneditedTextPacksToTheReferenceOwnBytes) {
    const ByteVector reference = uncanonical_reference();
    const std::string text = decode(reference);
    ASSERT_EQ(text, "[Window]\r\ntitle = Main, Main\r\nsize = 640, 480.000000\r\nsize\r\n\r\n");
    ASSERT_FALSE(pack(text).bytes == reference);  // without it, the canonical layout

    std::string lf = text;
    for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
    PackOptions strict = like(reference);
    strict.strict = true;
    for (const std::string& same : {text, lf, text.substr(0, text.size() - 2) + "\n"}) {
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, SIZE_MAX}) {
            const Packed packed = pack_with(same, strict, chunk);
            ASSERT_EQ(packed.result, INICODEC_OK);
            EXPECT_TRUE(packed.bytes == reference) << chunk;
            ASSERT_EQ(packed.notes.size(), 1u);
            EXPECT_EQ(packed.notes[0].kind, PackNoteKind::unedited_reference);
        }
    }

    // Anything else packs as edited: the canonical layout, the text back.
    const std::string edited[] = {
        text.substr(0, text.size() - 2),  // without its last blank line
        text + "\r\n",                    // one more line
        "[Window]\r\ntitle = Main, Main\r\nsize = 640, 480.000000\r\nsize \r\n\r\n",
        "[Window]\r\ntitle = Main, Main\r\nsize = 640, 480.000000\r\nsize\r\r\n\r\n",
        "[Window]\r\ntitle = Main, Main\r\nsize = 640, 481\r\nsize\r\n\r\n",
    };
    for (const std::string& changed : edited) {
        const Packed packed = pack_with(changed, like(reference));
        ASSERT_EQ(packed.result, INICODEC_OK) << changed;
        EXPECT_FALSE(packed.bytes == reference) << changed;
        EXPECT_TRUE(notes_of_kind(packed, PackNoteKind::unedited_reference).empty());
        EXPECT_EQ(inicodec_test::canonical_fault(packed.bytes), "") << changed;
    }
    // The edited value keeps its type: 481 is the float 481.
    EXPECT_EQ(decode(pack_with(edited[4], like(reference)).bytes),
              "[Window]\r\ntitle = Main, Main\r\nsize = 640, 481.000000\r\nsize\r\n\r\n");
}

// For -v, an unedited text's stored types are the reference's own, each
// entry told at its line of the reference's text (names and strings holding
// LF take more than one).
TEST(ReferenceUnedited, TheStoredTypesToldAreTheReferences) {
    using namespace inicodec_test;
    Strings strings;
    const std::uint32_t a = strings.add("a\nb");
    const std::uint32_t k = strings.add("k");
    const std::uint32_t x = strings.add("x\ny, 1");  // reads back as two values, the second a number
    const std::uint32_t t = strings.add("t");
    const Bytes bytes = bini(section(a, 2) + entry(k, 2) + string_value(x) + int_value(1) + entry(k, 1) +
                                 float_value(0.5f) + section(t, 1) + entry(t, 1) + int_value(2),
                             strings.block);
    const ByteVector reference(bytes.begin(), bytes.end());
    const std::string text = decode(reference);
    ASSERT_EQ(text, "[a\r\nb]\r\nk = x\r\ny, 1, 1\r\nk = 0.500000\r\n\r\n[t]\r\nt = 2\r\n\r\n");
    PackOptions options = like(reference);
    options.tell_value_types = true;
    const Packed packed = pack_with(text, options);
    ASSERT_EQ(packed.result, INICODEC_OK);
    EXPECT_TRUE(packed.bytes == reference);
    const std::vector<std::pair<std::uint64_t, std::string>> expected = {{3, "31"}, {5, "2"}, {8, "1"}};
    EXPECT_EQ(types_by_line(packed), expected);
    const std::vector<Note> types = notes_of_kind(packed, PackNoteKind::value_types);
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0].text, "k");
}

// Texts the reference's text holds CRs in: folding CR LF leaves them be.
TEST(ReferenceUnedited, LoneCarriageReturnsMustMatch) {
    const ByteVector reference = reference_of("[s]\r\nk = a\rb\r\r\nm\r\r\n\r\n");
    const std::string text = decode(reference);
    EXPECT_TRUE(pack_with(text, like(reference)).bytes == reference);
    const Packed other = pack_with("[s]\nk = a\rb\r\nm\r\n\n", like(reference));
    ASSERT_EQ(other.result, INICODEC_OK);
    EXPECT_TRUE(notes_of_kind(other, PackNoteKind::unedited_reference).empty());
}

// ---- References refused ------------------------------------------------------

TEST(ReferenceRefused, AReferenceThatDoesNotDecodeWholeIsRefused) {
    using namespace inicodec_test;
    Strings strings;
    const std::uint32_t name = strings.add("s");
    const Bytes good = bini(section(name, 1) + entry(name, 1) + int_value(1), strings.block);
    const Bytes refused[] = {
        "",
        "BINX",
        bini_header(12).substr(0, 10),
        bini(section(name, 1) + entry(name, 1) + u8(9) + u32(0), strings.block),  // a bad value type
        bini(section(name, 1) + entry(name, 1) + string_value(99), strings.block),
        good.substr(0, 12) + section(name, 2) + entry(name, 0),  // cut short
    };
    for (const Bytes& bytes : refused) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        const ByteVector reference(bytes.begin(), bytes.end());
        const Packed packed = pack_with("[s]\r\ns = 1\r\n\r\n", like(reference));
        EXPECT_EQ(packed.result, kReferenceUnusable);
        EXPECT_TRUE(packed.bytes.empty());
        ASSERT_EQ(packed.notes.size(), 1u);
        EXPECT_EQ(packed.notes[0].kind, PackNoteKind::reference_unusable);
        EXPECT_TRUE(packed.notes[0].fatal);
        EXPECT_FALSE(packed.notes[0].text.empty());
    }
    const ByteVector reference(good.begin(), good.end());
    EXPECT_EQ(pack_with("[s]\r\ns = 1\r\n\r\n", like(reference)).result, INICODEC_OK);
}

// The path form reads the reference from memory too, and makes no output
// for a refused one.
TEST(ReferenceRefused, ThePathFormLeavesNoOutput) {
    inicodec_test::TempDir dir;
    inicodec_test::write_file(dir / "in.ini", "[s]\r\nk = 2\r\n\r\n");
    const ByteVector bad = bytes_of("BINI");
    PackOptions options = like(bad);
    EXPECT_EQ(inicodec::pack_text_file((dir / "in.ini").c_str(), (dir / "out.bini").c_str(), nullptr, nullptr, options),
              kReferenceUnusable);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bini"));
    const ByteVector reference = reference_of("[s]\r\nk = 1.500000\r\n\r\n");
    options = like(reference);
    ASSERT_EQ(inicodec::pack_text_file((dir / "in.ini").c_str(), (dir / "out.bini").c_str(), nullptr, nullptr, options),
              INICODEC_OK);
    const std::string out = inicodec_test::read_file(dir / "out.bini");
    EXPECT_EQ(decode(ByteVector(out.begin(), out.end())), "[s]\r\nk = 2.000000\r\n\r\n");
}

}  // namespace
}  // namespace packer_test
