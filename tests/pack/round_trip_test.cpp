// Text INI back to BINI: every text BINIToFile writes packs and decodes back
// byte for byte (hand-made files and generated ones), the output is
// canonical, and LF and CR LF line ends give the same file.
#include "bini_files.h"
#include "data_gen.h"
#include "packer_testing.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace packer_test {
namespace {

class PackerRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(PackerRoundTrip, TheTextOfABiniFileComesBackExactly) {
    const std::string text = decode(build_bini(GetParam().sections));
    SCOPED_TRACE(testing::PrintToString(text));
    expect_exact_round_trip(text);
}

INSTANTIATE_TEST_SUITE_P(Files, PackerRoundTrip, testing::ValuesIn(round_trip_cases()),
                         [](const testing::TestParamInfo<RoundTripCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(PackerRoundTrip, TextsAroundTheReadBufferAndLinesLongerThanIt) {
    const std::size_t buffer = std::size_t{128} << 10;
    const std::string head = "[s]\r\nk = ";
    const std::string tail = "\r\n\r\n";
    for (std::size_t size : {buffer - 1, buffer, buffer + 1, 3 * buffer + 7}) {
        SCOPED_TRACE("a text of " + std::to_string(size) + " bytes, one line");
        expect_exact_round_trip(head + std::string(size - head.size() - tail.size(), 'x') + tail);
    }
    expect_exact_round_trip(large_text());
}

TEST(PackerRoundTrip, EmptyTextIsAHeaderAlone) {
    const Packed packed = pack("");
    ASSERT_EQ(packed.result, INICODEC_OK);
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
        SCOPED_TRACE("large file of " + std::to_string(file_kind.size) + " bytes, seed " +
                     std::to_string(file_kind.seed));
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

// ---- Canonical output ----------------------------------------------------

ByteVector from_hex(const char* hex) {
    ByteVector bytes;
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
        "42 49 4E 49 01 00 00 00 30 00 00 00 "     // header: the block at 48
        "00 00 04 00 "                             // [Window], 4 entries
        "07 00 01 03 20 00 00 00 "                 // title = "Main" (32)
        "0D 00 02 01 80 02 00 00 01 E0 01 00 00 "  // size = 640, 480
        "12 00 01 02 00 00 C0 3F "                 // scale = 1.5f
        "18 00 00 "                                // visible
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
        {"[a]\nk", "[a]\r\nk"},                                  // no line end at the end
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.lf);
        const Packed lf = pack(pair.lf), cr_lf = pack(pair.cr_lf);
        ASSERT_EQ(lf.result, INICODEC_OK);
        ASSERT_EQ(cr_lf.result, INICODEC_OK);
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
        EXPECT_EQ(decode(packed.bytes), c.decoded);
    }
}

}  // namespace
}  // namespace packer_test
