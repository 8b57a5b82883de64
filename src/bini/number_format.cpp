// Number formatting without printf: exact, locale-free, the same bytes on
// every platform (Windows' printf spells large and non-finite values its own
// way). The usual values are formatted inline (number_format.h); the rest
// here.
#include "number_format.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace inicodec {

std::size_t format_large_float(float value, char* out) {
    const double wide = value;
    if (!std::isfinite(wide)) {
        const char* text = std::isnan(wide) ? (std::signbit(wide) ? "-nan" : "nan") : (wide < 0 ? "-inf" : "inf");
        std::size_t n = std::strlen(text);
        std::memcpy(out, text, n);
        return n;
    }
    // From 2^24 up every float is a whole number; below 2^64 it is written
    // with integer arithmetic, beyond through a big number.
    const double magnitude = std::fabs(wide);
    if (magnitude < 18446744073709551616.0) {
        char* p = out;
        if (std::signbit(wide)) *p++ = '-';
        p = number_detail::write_decimal(static_cast<std::uint64_t>(magnitude), p);
        std::memcpy(p, ".000000", 7);
        return static_cast<std::size_t>(p + 7 - out);
    }
    // Beyond 2^64 (up to 2^128), the whole number's digits come from a small
    // big number, in nine-digit limbs: the C++ runtime's to_chars would bring
    // its exception machinery into the library.
    int exponent = 0;
    const double fraction = std::frexp(magnitude, &exponent);                       // magnitude = fraction * 2^exponent
    std::uint64_t mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));  // exact: a double has 53 bits
    constexpr std::uint32_t kLimb = 1000000000;
    std::uint32_t limbs[5] = {static_cast<std::uint32_t>(mantissa % kLimb),
                              static_cast<std::uint32_t>(mantissa / kLimb), 0, 0,
                              0};  // least significant first; 2^128 has 39 digits
    for (int doubling = 53; doubling < exponent; ++doubling) {
        std::uint32_t carry = 0;
        for (std::uint32_t& limb : limbs) {
            const std::uint32_t twice = limb * 2 + carry;  // below 2 * 10^9 + 1: fits
            carry = twice >= kLimb ? 1 : 0;
            limb = twice - carry * kLimb;
        }
    }
    std::size_t top = 4;
    while (top > 0 && limbs[top] == 0) --top;
    char* p = out;
    if (std::signbit(wide)) *p++ = '-';
    p = number_detail::write_decimal(limbs[top], p);
    while (top-- > 0) {
        char digits[16];
        const std::size_t n = static_cast<std::size_t>(number_detail::write_decimal(limbs[top], digits) - digits);
        std::memset(p, '0', 9 - n);
        std::memcpy(p + 9 - n, digits, n);
        p += 9;
    }
    std::memcpy(p, ".000000", 7);
    return static_cast<std::size_t>(p + 7 - out);
}

}  // namespace inicodec
