// Text INI back to BINI: each value gets the type and datum its text calls
// for, and numbers kept as strings are told.
#include "bini/number_format.h"
#include "pack/number_parse.h"
#include "packer_testing.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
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

std::uint32_t bits_of(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float float_of(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// ---- Float texts told from a float's bits ----------------------------------

std::string formatted(float value) {
    char text[inicodec::kMaxNumberText];
    return std::string(text, inicodec::format_float(value, text));
}

// The float text with this sign and magnitude in millionths.
std::string float_text_of(bool negative, std::uint64_t millionths) {
    std::string fraction = std::to_string(millionths % 1000000);
    fraction.insert(0, 6 - fraction.size(), '0');
    return (negative ? "-" : "") + std::to_string(millionths / 1000000) + "." + fraction;
}

// Floats below 10^9 in magnitude, of both signs: random bit patterns, and
// those where rounding to six decimals is closest to going the other way.
std::vector<float> floats_below_a_billion() {
    constexpr std::uint32_t kBillion = 0x4E6E6B28u;  // 10^9, a float
    std::mt19937_64 random(20270103);
    std::vector<float> floats;
    auto add = [&](float value) {
        if (std::fabs(value) < 1e9f) floats.push_back(value);
    };
    auto add_around = [&](float middle, int ulps) {
        float below = middle, above = middle;
        for (int i = 0; i < ulps; ++i) below = std::nextafter(below, -HUGE_VALF);
        for (float value = below; value != above; value = std::nextafter(value, HUGE_VALF)) add(value);
        for (int i = 0; i <= ulps; ++i, above = std::nextafter(above, HUGE_VALF)) add(above);
    };
    for (int i = 0; i < 1000000; ++i) {
        const auto r = static_cast<std::uint32_t>(random());
        const std::uint32_t magnitude = (r & 0x7FFFFFFFu) % kBillion;  // every exponent alike
        floats.push_back(float_of((r & 0x80000000u) | magnitude));
        // Exponents from 2^-17 to 2^29, where the decimals are busiest.
        const std::uint32_t field = 110 + static_cast<std::uint32_t>(random() % 47);
        floats.push_back(float_of((r & 0x807FFFFFu) | field << 23));
        floats.push_back(float_of(r & 0x807FFFFFu));  // subnormal
    }
    // Near k millionths and k + 1/2, k of every digit count.
    for (int i = 0; i < 100000; ++i) {
        std::uint64_t scale = 1;
        for (std::uint64_t digits = random() % 16; digits != 0; --digits) scale *= 10;
        const double k = static_cast<double>(random() % scale);
        const float sign = i % 2 == 0 ? 1.0f : -1.0f;
        add_around(sign * static_cast<float>(k / 1e6), 3);
        add_around(sign * static_cast<float>((k + 0.5) / 1e6), 3);
    }
    // Binary fractions with seven decimals and more (the odd multiples of
    // 2^-7 are exact ties), and every multiple of 2^-7 below 512.
    for (int j = 7; j <= 40; ++j) {
        for (int i = 0; i < 10000; ++i) {
            const auto m = static_cast<float>(random() % (1u << 24) | 1);
            floats.push_back((i % 2 == 0 ? 1.0f : -1.0f) * std::ldexp(m, -j));
        }
    }
    for (int m = 0; m < 65536; ++m) floats.push_back(std::ldexp(static_cast<float>(m), -7));
    for (int k = 0; k < 10; ++k) add_around(static_cast<float>((k + 0.5) / 1e6), 1000);  // half millionths
    for (float value : {0.0f, -0.0f, float_of(1), float_of(0x80000001u), FLT_MIN, -FLT_MIN}) floats.push_back(value);
    return floats;
}

// The check against printing: for each float, its own text, the texts a
// millionth either side, and the same with the other sign.
TEST(FloatTexts, BitsTellTheTextAsPrintingItDoes) {
    for (const float value : floats_below_a_billion()) {
        const std::string text = formatted(value);
        const bool negative = text[0] == '-';
        std::string digits = text.substr(negative);
        digits.erase(digits.size() - 7, 1);
        const std::uint64_t millionths = std::stoull(digits);
        for (const bool sign : {negative, !negative}) {
            for (std::uint64_t candidate = millionths == 0 ? 0 : millionths - 1; candidate <= millionths + 1;
                 ++candidate) {
                const bool prints = float_text_of(sign, candidate) == text;
                ASSERT_EQ(inicodec::prints_as_millionths(value, sign, candidate), prints)
                    << std::hex << bits_of(value) << std::dec << " as " << float_text_of(sign, candidate);
            }
        }
    }
}

// The float a text of up to nine whole digits reads as, found the plain way:
// the float nearest its millionths / 10^6 through a double, then the one
// below and the one above, each printed and compared with the text.
inicodec::Value printed_back_value(const std::string& text) {
    const bool negative = text[0] == '-';
    std::string digits = text.substr(negative);
    digits.erase(digits.size() - 7, 1);
    float value = static_cast<float>(static_cast<double>(std::stoull(digits)) / 1e6);
    if (negative) value = -value;
    for (const float candidate : {value, std::nextafter(value, -HUGE_VALF), std::nextafter(value, HUGE_VALF)}) {
        if (formatted(candidate) == text) return {inicodec::kBiniFloat, bits_of(candidate)};
    }
    return {inicodec::kBiniString, 0};
}

// Float texts and texts a digit off them (no float prints many of those)
// take the type and the very float they took when each was printed back.
TEST(FloatTexts, TypingGivesTheFloatPrintingBackGave) {
    std::mt19937_64 random(20270104);
    const std::vector<float> floats = floats_below_a_billion();
    for (std::size_t i = 0; i < floats.size(); i += 4) {
        const std::string printed = formatted(floats[i]);
        for (int variant = 0; variant < 3; ++variant) {
            std::string text = printed;
            if (variant != 0) {
                std::size_t at;
                do at = static_cast<std::size_t>(random() % text.size());
                while (text[at] == '-' || text[at] == '.');
                text[at] = static_cast<char>('0' + (text[at] - '0' + (variant == 1 ? 1 : 9)) % 10);
            }
            const inicodec::Value typed =
                inicodec::type_value(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
            const inicodec::Value expected = printed_back_value(text);
            ASSERT_EQ(typed.type, expected.type) << text;
            ASSERT_EQ(typed.datum, expected.datum) << text;
        }
    }
}

// ---- Decimals read as floats, where a reference holds one ------------------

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
