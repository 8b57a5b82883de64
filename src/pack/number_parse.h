// Values as BINIToFile prints them, read back: the text of a value is an
// integer or a float only when it is exactly what BINIToFile prints for one,
// so every value comes back as the same text.
#ifndef INICODEC_PACK_NUMBER_PARSE_H
#define INICODEC_PACK_NUMBER_PARSE_H

#include "bini/records.h"

#include <cstddef>
#include <cstdint>

namespace inicodec {

struct Value {
    BiniValueType type;
    std::uint32_t datum;  // 0 for strings: their offset is the packer's to give
};

// Whether `text` is what "%d" prints for some 32-bit integer: no sign but a
// leading '-', no leading zeros, no "-0".
bool parse_printed_int(const std::uint8_t* text, std::size_t size, std::int32_t& out);

// Whether `text` is what BINIToFile prints for some float ("%f" of it widened
// to double, or "inf", "-inf", "nan", "-nan"); `out` is then one such float,
// the same one for the same text.
bool parse_printed_float(const std::uint8_t* text, std::size_t size, float& out);

// Whether BINIToFile prints `value` as the float text with a leading '-'
// when `negative` and `millionths` / 10^6 after it, found from its bits
// without printing it; false for magnitudes of 2^43 and up, and non-finite.
bool prints_as_millionths(float value, bool negative, std::uint64_t millionths);

// The stored form of a value's text: an integer, a float, else a string.
Value type_value(const std::uint8_t* text, std::size_t size);

// Reading a value's text as the type a reference holds for it, more
// loosely than type_value: what a person may type for a number.

// An optional sign and decimal digits (leading zeros allowed), within the
// signed 32-bit range.
bool read_decimal_int(const std::uint8_t* text, std::size_t size, std::int32_t& out);

// A decimal number (an optional sign, digits with an optional point, an
// optional exponent: "2.5", "640", "-.5", "1e-3") rounded to the nearest
// float, ties to even; or "inf", "-inf", "nan", "-nan". False for anything
// else, and for a finite number that rounds past the largest float.
bool read_decimal_float(const std::uint8_t* text, std::size_t size, float& out);

// The stored form of a value's text where a reference holds a value of
// `reference_type` (0: none) at its place: that type where the text reads
// as one (a string always does), else what type_value gives, with
// `readable` false. Where type_value gives that type, its datum.
Value type_value_as(const std::uint8_t* text, std::size_t size, std::uint8_t reference_type, bool& readable);

// As type_value_as, where `exact` is what type_value gave for the text.
Value retype_value(Value exact, const std::uint8_t* text, std::size_t size, std::uint8_t reference_type,
                   bool& readable);

// Numbers that BINIToFile would not print so (a sign, leading zeros, another
// count of decimals, an exponent), which therefore stay strings.
bool looks_numeric(const std::uint8_t* text, std::size_t size);

}  // namespace inicodec

#endif
