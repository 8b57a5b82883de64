// Reading back what number_format.h writes.
#include "number_parse.h"

#include "bini/number_format.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace inicodec {
namespace {

bool is_digit(std::uint8_t c) { return static_cast<unsigned>(c - '0') < 10; }

bool formats_as(float value, const std::uint8_t* text, std::size_t size) {
    char formatted[kMaxNumberText];
    return format_float(value, formatted) == size && std::memcmp(formatted, text, size) == 0;
}

// A whole number of up to 39 digits that a float holds exactly (from 2^24 up
// every float is whole; 10^9 and up is always that far).
bool whole_float(const std::uint8_t* digits, std::size_t count, float& out) {
    std::uint32_t limbs[5] = {};  // little-endian 32-bit limbs: 10^39 < 2^130
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t carry = static_cast<std::uint64_t>(digits[i] - '0');
        for (std::uint32_t& limb : limbs) {
            const std::uint64_t product = std::uint64_t{limb} * 10 + carry;
            limb = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
    }
    if (limbs[4] != 0) return false;
    int top = 127;  // the highest set bit
    while (top >= 0 && (limbs[top / 32] >> (top % 32) & 1) == 0) --top;
    if (top < 23) return false;
    // 24 significant bits at most: every bit below them is zero.
    for (int bit = 0; bit < top - 23; ++bit) {
        if (limbs[bit / 32] >> (bit % 32) & 1) return false;
    }
    std::uint32_t mantissa = 0;
    for (int bit = top - 1; bit >= top - 23; --bit) mantissa = mantissa << 1 | (limbs[bit / 32] >> (bit % 32) & 1);
    const std::uint32_t bits = static_cast<std::uint32_t>(top + 127) << 23 | mantissa;
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

// A whole number of up to 768 bits, in little-endian 32-bit limbs: room for
// every quotient and divisor that rounding a decimal to a float needs.
struct WideNumber {
    static constexpr int kLimbs = 24;
    std::uint32_t limbs[kLimbs] = {};

    void multiply_add(std::uint32_t factor, std::uint32_t addend) {
        std::uint64_t carry = addend;
        for (std::uint32_t& limb : limbs) {
            const std::uint64_t product = std::uint64_t{limb} * factor + carry;
            limb = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
    }
    void shift_left(int bits) {
        const int words = bits / 32;
        const int rest = bits % 32;
        for (int i = kLimbs - 1; i >= 0; --i) {
            const int from = i - words;
            std::uint32_t limb = from >= 0 ? limbs[from] << rest : 0;
            if (rest != 0 && from >= 1) limb |= limbs[from - 1] >> (32 - rest);
            limbs[i] = limb;
        }
    }
    void halve() {
        for (int i = 0; i < kLimbs; ++i) { limbs[i] = limbs[i] >> 1 | (i + 1 < kLimbs ? limbs[i + 1] << 31 : 0u); }
    }
    // The index of the highest set bit; -1 for zero.
    int top_bit() const {
        for (int i = kLimbs - 1; i >= 0; --i) {
            if (limbs[i] == 0) continue;
            int bit = 31;
            while ((limbs[i] >> bit & 1) == 0) --bit;
            return i * 32 + bit;
        }
        return -1;
    }
    bool at_least(const WideNumber& other) const {
        for (int i = kLimbs - 1; i >= 0; --i) {
            if (limbs[i] != other.limbs[i]) return limbs[i] > other.limbs[i];
        }
        return true;
    }
    void subtract(const WideNumber& other) {  // *this >= other
        std::uint64_t borrow = 0;
        for (int i = 0; i < kLimbs; ++i) {
            const std::uint64_t difference = std::uint64_t{limbs[i]} - other.limbs[i] - borrow;
            limbs[i] = static_cast<std::uint32_t>(difference);
            borrow = difference >> 63;
        }
    }
};

// The nearest float to significand * 10^scale the quick way, where that is
// sure: a significand below 2^53 and a power of ten a double holds exactly
// (up to 10^22) give the double nearest the decimal in one operation, and
// narrowed to a float that is the float nearest the decimal, unless the
// double lies exactly midway between two floats (a midpoint is a double
// itself, so the nearest double lies on the decimal's side of every other).
// Only where doubles are computed as doubles (SSE2, ARM, WebAssembly; not
// the x87's wider registers). False when it cannot tell: round_decimal can.
bool quick_decimal(std::uint64_t significand, std::int64_t scale, std::uint32_t& bits) {
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (significand >= (std::uint64_t{1} << 53) || scale < -22 || scale > 22) return false;
    const double power = kPowers[scale < 0 ? -scale : scale];
    const double value =
        scale < 0 ? static_cast<double>(significand) / power : static_cast<double>(significand) * power;
    const float nearest = static_cast<float>(value);
    if (static_cast<double>(nearest) != value) {
        const float other = std::nextafter(nearest, value < static_cast<double>(nearest) ? -HUGE_VALF : HUGE_VALF);
        if ((static_cast<double>(nearest) + static_cast<double>(other)) / 2 == value) return false;
    }
    std::memcpy(&bits, &nearest, sizeof bits);
    return true;
#else
    (void)significand;
    (void)scale;
    (void)bits;
    return false;
#endif
}

// Significant digits kept of a decimal: every boundary between two floats
// (a float or a midpoint) has at most 113 significant digits, so the digits
// after these only tell whether the number lies above the kept ones.
constexpr std::size_t kKeptDigits = 120;

// Rounds digits * 10^exponent (`digits` significant, the first nonzero, with
// `inexact` when nonzero digits were dropped after them) to the nearest
// float's bits, ties to even. False when it rounds past the largest float.
bool round_decimal(const std::uint8_t* digits, std::size_t count, std::int64_t exponent, bool inexact,
                   std::uint32_t& bits) {
    // The number lies in [10^(magnitude-1), 10^magnitude).
    const std::int64_t magnitude = static_cast<std::int64_t>(count) + exponent;
    if (magnitude > 39) return false;  // at least 10^39, past FLT_MAX
    if (magnitude < -45) {             // below 10^-46, under half the least float
        bits = 0;
        return true;
    }
    WideNumber numerator, denominator;
    for (std::size_t i = 0; i < count; ++i) numerator.multiply_add(10, static_cast<std::uint32_t>(digits[i] - '0'));
    denominator.multiply_add(0, 1);
    for (std::int64_t i = 0; i < exponent; ++i) numerator.multiply_add(10, 0);
    for (std::int64_t i = exponent; i < 0; ++i) denominator.multiply_add(10, 0);
    // The value lies in [2^high, 2^(high+1)), high being this or one less.
    const int high = numerator.top_bit() - denominator.top_bit();
    for (int guess = high; guess >= high - 1; --guess) {
        // The last bit kept: 24 bits for a normal float, down to 2^-149 below.
        const int last = guess - 23 < -149 ? -149 : guess - 23;
        // quotient = floor(value * 2^(1 - last)): the kept bits and one more.
        WideNumber rest = numerator, divisor = denominator;
        if (1 - last > 0) {
            rest.shift_left(1 - last);
        } else {
            divisor.shift_left(last - 1);
        }
        divisor.shift_left(25);
        std::uint32_t quotient = 0;
        for (int bit = 25; bit >= 0; --bit) {
            if (rest.at_least(divisor)) {
                rest.subtract(divisor);
                quotient |= 1u << bit;
            }
            divisor.halve();
        }
        if (quotient < (1u << 24) && last > -149 && guess == high) continue;  // the value lies lower
        const bool below_exact = rest.top_bit() >= 0 || inexact;
        std::uint32_t mantissa = quotient >> 1;
        if ((quotient & 1) != 0 && (below_exact || (mantissa & 1) != 0)) ++mantissa;
        int least = last;
        if (mantissa == (1u << 24)) {
            mantissa >>= 1;
            ++least;
        }
        if (mantissa < (1u << 23)) {  // below the normal floats: exponent field 0
            bits = mantissa;          // (2^23 there rounds up to the least normal float)
            return true;
        }
        const int field = least + 150;
        if (field >= 255) return false;
        bits = static_cast<std::uint32_t>(field) << 23 | (mantissa - (1u << 23));
        return true;
    }
    return false;  // not reached: the value lies at one of the two guesses
}

}  // namespace

bool read_decimal_int(const std::uint8_t* text, std::size_t size, std::int32_t& out) {
    std::size_t i = 0;
    const bool negative = size != 0 && text[0] == '-';
    if (size != 0 && (text[0] == '-' || text[0] == '+')) ++i;
    if (i == size) return false;
    std::uint64_t magnitude = 0;
    for (; i < size; ++i) {
        if (!is_digit(text[i])) return false;
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > 2147483648u) return false;
    }
    if (magnitude > (negative ? 2147483648u : 2147483647u)) return false;
    out = static_cast<std::int32_t>(negative ? 0 - magnitude : magnitude);
    return true;
}

bool read_decimal_float(const std::uint8_t* text, std::size_t size, float& out) {
    const bool negative = size != 0 && text[0] == '-';
    std::size_t i = size != 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    std::uint32_t bits = 0;
    if (size - i == 3 && (std::memcmp(text + i, "inf", 3) == 0 || std::memcmp(text + i, "nan", 3) == 0)) {
        if (text[0] == '+') return false;  // as BINIToFile writes them: no "+"
        return parse_printed_float(text, size, out);
    }
    // The digits, without leading zeros, the first kKeptDigits of them kept.
    std::uint8_t kept[kKeptDigits];
    std::size_t kept_count = 0;
    std::uint64_t significant = 0;  // all digits after the leading zeros
    std::uint64_t after_point = 0;  // significant digits after the point, and zeros there before them
    bool inexact = false, digits = false, point = false;
    for (; i < size; ++i) {
        const std::uint8_t c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (!is_digit(c)) break;
        digits = true;
        if (point) ++after_point;
        if (significant == 0 && c == '0') continue;
        ++significant;
        if (kept_count < kKeptDigits) {
            kept[kept_count++] = c;
        } else if (c != '0') {
            inexact = true;
        }
    }
    if (!digits) return false;
    std::int64_t exponent = 0;
    if (i < size && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool exponent_negative = i < size && text[i] == '-';
        if (i < size && (text[i] == '-' || text[i] == '+')) ++i;
        if (i == size) return false;
        for (; i < size; ++i) {
            if (!is_digit(text[i])) return false;
            if (exponent < 1000000000) exponent = exponent * 10 + (text[i] - '0');
        }
        if (exponent_negative) exponent = -exponent;
    }
    if (i != size) return false;
    if (significant != 0) {
        const std::int64_t scale =
            exponent + static_cast<std::int64_t>(significant - kept_count) - static_cast<std::int64_t>(after_point);
        std::uint64_t significand = 0;
        for (std::size_t k = 0; k < kept_count && significant <= 19; ++k)
            significand = significand * 10 + (kept[k] - '0');
        if ((significant > 19 || !quick_decimal(significand, scale, bits)) &&
            !round_decimal(kept, kept_count, scale, inexact, bits)) {
            return false;
        }
    }
    if (negative) bits |= 0x80000000u;
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

// Whether `text` is what "%d" prints for some 32-bit integer: no sign but a
// leading '-', no leading zeros, no "-0".
bool parse_printed_int(const std::uint8_t* text, std::size_t size, std::int32_t& out) {
    const bool negative = size != 0 && text[0] == '-';
    const std::size_t digits = size - negative;
    if (digits == 0 || digits > 10 || (text[negative] == '0' && (digits > 1 || negative))) return false;
    std::uint64_t magnitude = 0;
    for (std::size_t i = negative; i < size; ++i) {
        if (!is_digit(text[i])) return false;
        magnitude = magnitude * 10 + (text[i] - '0');
    }
    if (magnitude > (negative ? 2147483648u : 2147483647u)) return false;
    out = static_cast<std::int32_t>(negative ? 0 - magnitude : magnitude);
    return true;
}

bool prints_as_millionths(float value, bool negative, std::uint64_t millionths) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if ((bits >> 31 != 0) != negative) return false;
    // "%f" rounds the exact value, significand * 2^exponent, to millionths,
    // ties to even (number_format.h); the product with 10^6 is below 2^44.
    const std::uint32_t field = bits >> 23 & 0xFF;
    const std::uint64_t significand = (bits & 0x7FFFFFu) | (field != 0 ? 0x800000u : 0u);
    const int exponent = (field != 0 ? static_cast<int>(field) : 1) - 150;
    const std::uint64_t scaled = significand * 1000000u;
    if (exponent >= 0) return exponent <= 19 && scaled << exponent == millionths;
    const int shift = -exponent;
    if (shift >= 64) return millionths == 0;  // under half a millionth
    const std::uint64_t quotient = scaled >> shift;
    const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    const bool up = rest > half || (rest == half && (quotient & 1) != 0);
    return quotient + up == millionths;
}

// Whether `text` is what BINIToFile prints for some float; `out` is then one
// such float, the same one for the same text.
bool parse_printed_float(const std::uint8_t* text, std::size_t size, float& out) {
    const bool negative = size != 0 && text[0] == '-';
    const std::uint8_t* p = text + negative;
    const std::size_t n = size - negative;
    if (n == 3 && (std::memcmp(p, "inf", 3) == 0 || std::memcmp(p, "nan", 3) == 0)) {
        const std::uint32_t bits = (p[0] == 'i' ? 0x7F800000u : 0x7FC00000u) | (negative ? 0x80000000u : 0u);
        std::memcpy(&out, &bits, sizeof out);
        return true;
    }
    // Whole digits (no leading zero but a lone one), a point, six decimals.
    if (n < 8 || p[n - 7] != '.') return false;
    const std::size_t whole = n - 7;
    if (whole > 39 || (p[0] == '0' && whole > 1)) return false;
    float value;
    if (whole <= 9) {
        // The usual case, in two plain loops: the whole digits, then the six
        // decimals after the point.
        std::uint64_t millionths = 0;
        for (std::size_t i = 0; i < whole; ++i) {
            const unsigned digit = static_cast<unsigned>(p[i] - '0');
            if (digit > 9) return false;
            millionths = millionths * 10 + digit;
        }
        for (std::size_t i = whole + 1; i < n; ++i) {
            const unsigned digit = static_cast<unsigned>(p[i] - '0');
            if (digit > 9) return false;
            millionths = millionths * 10 + digit;
        }
        // Below 2^53, so exact in a double; the division rounds once, the
        // narrowing may round again, so the neighbours are tried too. The
        // text has no leading zeros, so a float prints as it exactly when
        // the sign and the rounded millionths agree: no printing needed.
        value = static_cast<float>(static_cast<double>(millionths) / 1e6);
        if (negative) value = -value;
        if (prints_as_millionths(value, negative, millionths)) {
            out = value;
            return true;
        }
        for (const float toward : {-HUGE_VALF, HUGE_VALF}) {
            const float neighbour = std::nextafter(value, toward);
            if (prints_as_millionths(neighbour, negative, millionths)) {
                out = neighbour;
                return true;
            }
        }
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (i != whole && !is_digit(p[i])) return false;
    }
    if (!whole_float(p, whole, value)) return false;
    if (negative) value = -value;
    if (!formats_as(value, text, size)) return false;
    out = value;
    return true;
}

// Numbers that BINIToFile would not print this way: a sign, leading zeros,
// another count of decimals, an exponent. Told about with -v.
bool looks_numeric(const std::uint8_t* text, std::size_t size) {
    std::size_t i = 0;
    if (i < size && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < size && is_digit(text[i])) ++i, ++digits;
    if (i < size && text[i] == '.') {
        ++i;
        while (i < size && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < size && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < size && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < size && is_digit(text[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == size;
}

// The stored form of one value's text.
Value type_value(const std::uint8_t* text, std::size_t size) {
    // The longest is "-" and FLT_MAX's 39 digits with ".000000".
    if (size == 0 || size > 47) return {kBiniString, 0};
    const std::uint8_t first = text[0];
    if (!is_digit(first) && first != '-' && first != 'i' && first != 'n') return {kBiniString, 0};
    // Floats are written with a point seven from the end, integers never.
    if (size >= 8 && text[size - 7] == '.') {
        float single;
        if (!parse_printed_float(text, size, single)) return {kBiniString, 0};
        std::uint32_t bits;
        std::memcpy(&bits, &single, sizeof bits);
        return {kBiniFloat, bits};
    }
    std::int32_t integer;
    if (parse_printed_int(text, size, integer)) return {kBiniInteger, static_cast<std::uint32_t>(integer)};
    float single;
    if (size <= 4 && parse_printed_float(text, size, single)) {  // inf, -inf, nan, -nan
        std::uint32_t bits;
        std::memcpy(&bits, &single, sizeof bits);
        return {kBiniFloat, bits};
    }
    return {kBiniString, 0};
}

Value type_value_as(const std::uint8_t* text, std::size_t size, std::uint8_t reference_type, bool& readable) {
    return retype_value(type_value(text, size), text, size, reference_type, readable);
}

Value retype_value(Value exact, const std::uint8_t* text, std::size_t size, std::uint8_t reference_type,
                   bool& readable) {
    readable = true;
    if (reference_type == 0 || exact.type == reference_type) return exact;
    if (reference_type == kBiniString) return {kBiniString, 0};
    if (reference_type == kBiniInteger) {
        std::int32_t integer;
        if (read_decimal_int(text, size, integer)) return {kBiniInteger, static_cast<std::uint32_t>(integer)};
    } else if (reference_type == kBiniFloat) {
        float single;
        if (read_decimal_float(text, size, single)) {
            std::uint32_t bits;
            std::memcpy(&bits, &single, sizeof bits);
            return {kBiniFloat, bits};
        }
    }
    readable = false;
    return exact;
}

}  // namespace inicodec
