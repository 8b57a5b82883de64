// printf-exact "%d" and "%f" formatting, independent of the C runtime.
#ifndef INICODEC_BINI_NUMBER_FORMAT_H
#define INICODEC_BINI_NUMBER_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inicodec {

// Longest "%f" of a float widened to double: 39 integer digits, a sign, a
// point and six decimals.
constexpr std::size_t kMaxNumberText = 64;

// Infinities, NaNs and magnitudes of 2^44 and above, for format_float.
std::size_t format_large_float(float value, char* out);

// Digits a pair at a time, for the formatters below.
namespace number_detail {

// "00" to "99", two digits a step.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes `value` (below 100) as one or two digits; returns the end.
inline char* write_up_to_two(std::uint32_t value, char* out) {
    if (value < 10) {
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    std::memcpy(out, kDigitPairs + value * 2, 2);
    return out + 2;
}

// Writes `value` (below 100) as exactly two digits; returns the end.
inline char* write_two(std::uint32_t value, char* out) {
    std::memcpy(out, kDigitPairs + value * 2, 2);
    return out + 2;
}

// Writes `value` (below 10,000) as exactly four digits; returns the end.
inline char* write_four(std::uint32_t value, char* out) { return write_two(value % 100, write_two(value / 100, out)); }

// Writes `value` in decimal without leading zeros; returns the end. One
// branch per two digits of length, then fixed-width pairs: no loop.
inline char* write_decimal(std::uint32_t value, char* out) {
    if (value < 100) return write_up_to_two(value, out);
    if (value < 10000) return write_two(value % 100, write_up_to_two(value / 100, out));
    if (value < 1000000) return write_four(value % 10000, write_up_to_two(value / 10000, out));
    if (value < 100000000) {
        out = write_up_to_two(value / 1000000, out);
        const std::uint32_t rest = value % 1000000;
        return write_four(rest % 10000, write_two(rest / 10000, out));
    }
    out = write_up_to_two(value / 100000000, out);
    const std::uint32_t rest = value % 100000000;
    return write_four(rest % 10000, write_four(rest / 10000, out));
}

inline char* write_decimal(std::uint64_t value, char* out) {
    if (value <= 0xFFFFFFFFu) return write_decimal(static_cast<std::uint32_t>(value), out);
    // At most 20 digits: the high part, then the low eight in fixed width.
    out = write_decimal(value / 100000000, out);
    const auto rest = static_cast<std::uint32_t>(value % 100000000);
    return write_four(rest % 10000, write_four(rest / 10000, out));
}

}  // namespace number_detail

// Writes `value` as "%d" would; returns the length. `out` holds kMaxNumberText.
// Inline: BINI files hold hundreds of thousands of numbers.
inline std::size_t format_int(std::int32_t value, char* out) {
    char* p = out;
    auto magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) {
        *p++ = '-';
        magnitude = 0u - magnitude;
    }
    return static_cast<std::size_t>(number_detail::write_decimal(magnitude, p) - out);
}

// Writes `value` (widened exactly to double) as "%f" would: fixed notation,
// six decimals, correctly rounded. Non-finite values are "inf", "-inf",
// "nan" and "-nan". Returns the length.
inline std::size_t format_float(float value, char* out) {
    // A float is m * 2^e with a 24-bit m. Below 2^44 in magnitude, its value
    // in millionths, m * 10^6 * 2^e, is rounded here exactly in 64-bit
    // integers (ties to even, as printf and to_chars do); larger values,
    // rare in these files, and non-finite ones are handled apart.
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    const int exponent = biased == 0 ? -149 : static_cast<int>(biased) - 150;
    if (exponent >= 20) return format_large_float(value, out);
    std::uint64_t mantissa = bits & 0x7FFFFF;
    if (biased != 0) mantissa |= 0x800000;
    const std::uint64_t scaled = mantissa * 1000000u;  // below 2^44
    std::uint64_t millionths = 0;
    if (exponent >= 0) {
        millionths = scaled << exponent;  // below 2^64 as exponent < 20
    } else if (exponent > -64) {
        const auto shift = static_cast<unsigned>(-exponent);
        millionths = scaled >> shift;
        const std::uint64_t remainder = scaled & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (remainder > half || (remainder == half && (millionths & 1) != 0)) ++millionths;
    }  // else: below half a millionth (scaled < 2^44 <= 2^(shift-1)), so 0
    char* p = out;
    if ((bits >> 31) != 0) *p++ = '-';
    const std::uint64_t whole = millionths / 1000000u;
    const auto fraction = static_cast<std::uint32_t>(millionths - whole * 1000000u);
    p = number_detail::write_decimal(whole, p);
    *p++ = '.';
    p = number_detail::write_four(fraction % 10000, number_detail::write_two(fraction / 10000, p));
    return static_cast<std::size_t>(p - out);
}

}  // namespace inicodec

#endif
