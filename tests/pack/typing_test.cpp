// Text INI back to BINI: each value gets the type and datum its text calls
// for, and numbers kept as strings are told.
#include "pack/number_parse.h"
#include "packer_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace packer_test {
namespace {

// ---- Typing --------------------------------------------------------------

struct TypingCase {
    const char* text;
    std::uint8_t type;
    std::optional<std::uint32_t> datum;  // for floats: unset when any float printing as `text` will do
    std::optional<bool> numeric_note;    // unset where "looks numeric" is a matter of taste
};
void PrintTo(const TypingCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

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
    if (c.datum) { EXPECT_EQ(datum, *c.datum) << std::hex; }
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

// ---- Decimals read as floats, where a reference holds one ------------------

std::uint32_t bits_of(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The C library's strtof rounds correctly to nearest (glibc, musl): the
// reading must give the same float for every decimal, ties included.
void expect_read_as_strtof(const std::string& text) {
    float read = 0;
    const bool readable =
        inicodec::read_decimal_float(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), read);
    const float expected = std::strtof(text.c_str(), nullptr);
    if (std::isinf(expected)) {
        EXPECT_FALSE(readable) << text;  // a finite text past the largest float
        return;
    }
    ASSERT_TRUE(readable) << text;
    EXPECT_EQ(bits_of(read), bits_of(expected)) << text;
}

TEST(DecimalReading, RandomDecimalsRoundAsStrtofDoes) {
    std::mt19937_64 random(20270102);
    for (int i = 0; i < 100000; ++i) {
        std::string text = random() % 4 == 0 ? "-" : "";
        const int digits = 1 + static_cast<int>(random() % 30);
        const int point = static_cast<int>(random() % static_cast<unsigned>(digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        if (random() % 2 == 0) text += "e" + std::to_string(static_cast<int>(random() % 100) - 60);
        expect_read_as_strtof(text);
    }
}

// Exactly between two neighbouring floats, and a hair either side of it:
// the double holds the midpoint exactly, "%.*e" writes it out whole.
TEST(DecimalReading, TiesGoToTheEvenNeighbourAndAHairDecides) {
    std::mt19937_64 random(7);
    char text[256];
    for (int i = 0; i < 20000; ++i) {
        std::uint32_t bits = static_cast<std::uint32_t>(random()) & 0x7F7FFFFFu;
        if (i % 4 == 0) bits &= 0x00FFFFFFu;  // subnormal and small ones
        float low;
        std::memcpy(&low, &bits, sizeof low);
        const float high = std::nextafter(low, HUGE_VALF);
        const double middle = (static_cast<double>(low) + static_cast<double>(high)) / 2;
        std::snprintf(text, sizeof text, "%.*e", 112, middle);
        const std::string tie = text;
        expect_read_as_strtof(tie);
        const std::size_t e = tie.find('e');
        expect_read_as_strtof(tie.substr(0, e) + "0000000000000000000000000000001" + tie.substr(e));
        // A hair below: the last nonzero digit less one, nines after it.
        std::string mantissa = tie.substr(0, e);
        const std::size_t last = mantissa.find_last_not_of('0');
        if (mantissa[last] != '.' && mantissa[last] != '0') {
            --mantissa[last];
            expect_read_as_strtof(mantissa + "99999999999999999999" + tie.substr(e));
        }
    }
}

// Decimals of few digits, which a double reads at once: midpoints that are
// whole numbers below 2^53 (exact in 16 digits), midpoints and floats to 17
// and 9 digits, each a hair off or exact.
TEST(DecimalReading, ShortDecimalsNearMidpointsRoundAsStrtofDoes) {
    std::mt19937_64 random(11);
    char text[64];
    for (int i = 0; i < 20000; ++i) {
        std::uint32_t bits = static_cast<std::uint32_t>(random()) & 0x7F7FFFFFu;
        if (i % 2 == 0) bits = (151u + static_cast<std::uint32_t>(random() % 28)) << 23 | (bits & 0x007FFFFFu);
        float low;
        std::memcpy(&low, &bits, sizeof low);
        const double middle = (static_cast<double>(low) + static_cast<double>(std::nextafter(low, HUGE_VALF))) / 2;
        if (middle < 9007199254740992.0 && middle >= 1) {
            std::snprintf(text, sizeof text, "%.1f", middle);  // exact: a whole number
            expect_read_as_strtof(text);
        }
        for (const char* format : {"%.17g", "%.16g", "%.9g"}) {
            std::snprintf(text, sizeof text, format, middle);
            expect_read_as_strtof(text);
            std::snprintf(text, sizeof text, format, static_cast<double>(low));
            expect_read_as_strtof(text);
        }
    }
}

TEST(DecimalReading, IntegersTakeASignAndLeadingZeros) {
    struct Case {
        const char* text;
        bool readable;
        std::int32_t value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"-0", true, 0},
        {"+12", true, 12},
        {"0007", true, 7},
        {"-2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"00000000000000000000002147483647", true, INT32_MAX},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {"1.0", false, 0},
        {"1e3", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"0x1", false, 0},
    };
    for (const Case& c : cases) {
        std::int32_t value = 0;
        const bool readable =
            inicodec::read_decimal_int(reinterpret_cast<const std::uint8_t*>(c.text), std::strlen(c.text), value);
        EXPECT_EQ(readable, c.readable) << c.text;
        if (c.readable) { EXPECT_EQ(value, c.value) << c.text; }
    }
}

}  // namespace
}  // namespace packer_test
