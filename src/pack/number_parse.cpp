// Reading back what number_format.h writes.
#include "number_parse.h"

#include "bini/number_format.h"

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

}  // namespace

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
    std::uint64_t millionths = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == whole) continue;
        if (!is_digit(p[i])) return false;
        if (i < 16) millionths = millionths * 10 + (p[i] - '0');
    }
    float value;
    if (whole <= 9) {
        // Below 2^53, so exact in a double; the division rounds once, the
        // narrowing may round again, so the neighbours are tried too.
        value = static_cast<float>(static_cast<double>(millionths) / 1e6);
        if (negative) value = -value;
        if (formats_as(value, text, size)) {
            out = value;
            return true;
        }
        for (const float toward : {-HUGE_VALF, HUGE_VALF}) {
            const float neighbour = std::nextafter(value, toward);
            if (formats_as(neighbour, text, size)) {
                out = neighbour;
                return true;
            }
        }
        return false;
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

}  // namespace inicodec
