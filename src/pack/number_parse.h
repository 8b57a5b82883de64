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

// The stored form of a value's text: an integer, a float, else a string.
Value type_value(const std::uint8_t* text, std::size_t size);

// Numbers that BINIToFile would not print so (a sign, leading zeros, another
// count of decimals, an exponent), which therefore stay strings.
bool looks_numeric(const std::uint8_t* text, std::size_t size);

}  // namespace inicodec

#endif
