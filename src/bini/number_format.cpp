// Number formatting without printf: exact, locale-free, the same bytes on
// every platform (Windows' printf spells large and non-finite values its own
// way). The usual values are formatted inline (number_format.h); the rest
// here, with std::to_chars.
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
    auto result = std::to_chars(out, out + kMaxNumberText, wide, std::chars_format::fixed, 6);
    return static_cast<std::size_t>(result.ptr - out);
}

}  // namespace inicodec
