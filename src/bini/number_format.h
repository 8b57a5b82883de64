// printf-exact "%d" and "%f" formatting, independent of the C runtime.
#ifndef INICODEC_BINI_NUMBER_FORMAT_H
#define INICODEC_BINI_NUMBER_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace inicodec {

// Longest "%f" of a float widened to double: 39 integer digits, a sign, a
// point and six decimals.
constexpr std::size_t kMaxNumberText = 64;

// Writes `value` as "%d" would; returns the length. `out` holds kMaxNumberText.
std::size_t format_int(std::int32_t value, char* out);

// Writes `value` (widened exactly to double) as "%f" would: fixed notation,
// six decimals, correctly rounded. Non-finite values are "inf", "-inf",
// "nan" and "-nan". Returns the length.
std::size_t format_float(float value, char* out);

}  // namespace inicodec

#endif
