// printf-exact "%d" and "%f" formatting, independent of the C runtime.
#ifndef INICODEC_BINI_NUMBER_FORMAT_H
#define INICODEC_BINI_NUMBER_FORMAT_H

#include "frame/little_endian.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inicodec {

// Longest "%f" of a float widened to double: 39 integer digits, a sign, a
// point and six decimals.
constexpr std::size_t kMaxNumberText = 64;

// Magnitudes of 10^8 and above, infinities and NaNs, for format_float.
std::size_t format_large_float(float value, char* out);

// Digits eight at a time in a 64-bit word, for the formatters below. Values
// in these files are random enough that a branch per digit count would be
// mispredicted most of the time: below 10^8 no branch depends on a value.
namespace number_detail {

// "00" to "99", two digits a step.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Stores the eight bytes of `value`, lowest first.
inline void store8(char* out, std::uint64_t value) { store_u64(out, value); }

// Trailing zero bits of a non-zero `value`.
inline unsigned trailing_zeros(std::uint64_t value) {
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctzll(value));
#else
    unsigned n = 0;
    for (; (value & 1) == 0; value >>= 1) ++n;
    return n;
#endif
}

// 0 to 9999 as four decimal digits with leading zeros, as numbers 0 to 9,
// most significant in the lowest byte: 40 KB, which stays in cache.
struct FourDigits {
    std::uint32_t digits[10000] = {};
    constexpr FourDigits() {
        for (std::uint32_t i = 0; i < 10000; ++i) {
            digits[i] = i / 1000 | (i / 100 % 10) << 8 | (i / 10 % 10) << 16 | (i % 10) << 24;
        }
    }
};
inline constexpr FourDigits kFourDigits{};

// The eight decimal digits of `value` (below 10^8) with leading zeros, most
// significant first, one per byte from the lowest byte up, as numbers 0 to 9.
inline std::uint64_t eight_digits(std::uint32_t value) {
    const std::uint32_t high = value / 10000;
    return kFourDigits.digits[high] | std::uint64_t{kFourDigits.digits[value - high * 10000]} << 32;
}

constexpr std::uint64_t kZeros = 0x3030303030303030u;  // eight ASCII '0'

// Writes eight_digits(`value`) without its leading zeros (one digit stays for
// 0), as eight stored bytes of which the digits come first; returns the end
// of the digits.
inline char* write_digits(std::uint32_t value, char* out) {
    const std::uint64_t digits = eight_digits(value);
    // Zero digits are zero bytes: the first non-zero byte starts the number.
    const unsigned skip = trailing_zeros(digits | (std::uint64_t{1} << 56)) & 56u;
    store8(out, (digits | kZeros) >> skip);
    return out + 8 - skip / 8;
}

// Writes `value` in decimal without leading zeros; returns the end. For the
// rare values the formatters leave to the general path.
inline char* write_decimal(std::uint64_t value, char* out) {
    char digits[20];
    char* p = digits + sizeof digits;
    while (value >= 100) {
        p -= 2;
        std::memcpy(p, kDigitPairs + (value % 100) * 2, 2);
        value /= 100;
    }
    if (value >= 10) {
        p -= 2;
        std::memcpy(p, kDigitPairs + value * 2, 2);
    } else {
        *--p = static_cast<char>('0' + value);
    }
    const auto n = static_cast<std::size_t>(digits + sizeof digits - p);
    std::memcpy(out, p, n);
    return out + n;
}

}  // namespace number_detail

// Writes `value` as "%d" would and returns the end of the text. Up to 16
// bytes from `out` may be stored; those past the text are scratch.
inline char* write_int(std::int32_t value, char* out) {
    using namespace number_detail;
    auto magnitude = static_cast<std::uint32_t>(value);
    const bool negative = value < 0;
    *out = '-';
    out += negative;
    if (negative) magnitude = 0u - magnitude;
    if (magnitude < 100000000) return write_digits(magnitude, out);
    // Nine or ten digits: one or two above eight with their leading zeros.
    const std::uint32_t top = magnitude / 100000000;
    std::memcpy(out, kDigitPairs + top * 2 + (top < 10), 2);
    out += 1 + (top >= 10);
    store8(out, eight_digits(magnitude - top * 100000000) | kZeros);
    return out + 8;
}

// Writes `value` (widened exactly to double) as "%f" would: fixed notation,
// six decimals, correctly rounded. Non-finite values are "inf", "-inf",
// "nan" and "-nan". Returns the end of the text. Up to 24 bytes from `out`
// may be stored; those past the text are scratch.
inline char* write_float(float value, char* out) {
    using namespace number_detail;
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // 10^8 is a float: below it the whole part has at most eight digits.
    if ((bits & 0x7FFFFFFFu) >= 0x4CBEBC20u) return out + format_large_float(value, out);
    // A float is m * 2^e with a 24-bit m. Its value in millionths,
    // m * 10^6 * 2^e, is rounded exactly in 64-bit integers, ties to even as
    // printf and to_chars do. Scaled by 2^4 more, every exponent below 10^8
    // is a right shift of at least one bit, so one rounding serves all.
    // Subnormals take the implicit bit too: they shift out to 0 either way.
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    const std::uint64_t scaled = std::uint64_t{(bits & 0x7FFFFF) | 0x800000} * (1000000u << 4);  // below 2^48
    const std::uint32_t shift = 154 - biased < 63 ? 154 - biased : 63;                           // 1 to 63
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    const std::uint64_t millionths = (scaled + (half - 1) + ((scaled >> shift) & 1)) >> shift;
    const auto whole = static_cast<std::uint32_t>(millionths / 1000000u);
    const auto fraction = static_cast<std::uint32_t>(millionths - std::uint64_t{whole} * 1000000u);
    *out = '-';
    out += bits >> 31;
    out = write_digits(whole, out);
    // The point and six digits ("00dd" and "dddd"), the eighth byte scratch.
    const std::uint32_t high = fraction / 10000;
    store8(out, 0x0030303030303000u | '.' | kFourDigits.digits[high] >> 8 |
                    std::uint64_t{kFourDigits.digits[fraction - high * 10000]} << 24);
    return out + 7;
}

// As write_int and write_float, returning the length; `out` holds
// kMaxNumberText bytes.
inline std::size_t format_int(std::int32_t value, char* out) {
    return static_cast<std::size_t>(write_int(value, out) - out);
}
inline std::size_t format_float(float value, char* out) {
    return static_cast<std::size_t>(write_float(value, out) - out);
}

}  // namespace inicodec

#endif
