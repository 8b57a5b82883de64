// Number formatting without printf: exact, locale-free, the same bytes on
// every platform (Windows' printf spells large and non-finite values its own
// way). The usual values are formatted inline (number_format.h); the rest
// here.
#include "number_format.h"

#include <charconv>
#include <cmath>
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
    // with integer arithmetic, beyond with to_chars.
    const double magnitude = std::fabs(wide);
    if (magnitude < 18446744073709551616.0) {
        char* p = out;
        if (std::signbit(wide)) *p++ = '-';
        p = number_detail::write_decimal(static_cast<std::uint64_t>(magnitude), p);
        std::memcpy(p, ".000000", 7);
        return static_cast<std::size_t>(p + 7 - out);
    }
    auto result = std::to_chars(out, out + kMaxNumberText, wide, std::chars_format::fixed, 6);
    return static_cast<std::size_t>(result.ptr - out);
}

}  // namespace inicodec
