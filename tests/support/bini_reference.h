// BINI to text written for obviousness rather than speed: the whole file in
// memory, every read checked, numbers through snprintf, the text through the
// reference text writer. The oracle the fuzzer and the tests compare the
// library's fast paths with, result code and bytes.
#ifndef INICODEC_TESTS_SUPPORT_BINI_REFERENCE_H
#define INICODEC_TESTS_SUPPORT_BINI_REFERENCE_H

#include "inicodec.h"
#include "text_reference.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace inicodec_test {

struct BiniText {
    std::int32_t result;
    ByteVector text;  // as stored: the whole text, or the text before the faulty record
};

// `read_error_at`: reads of the records (before the string block) fail from
// this offset on, as a failing disk would.
inline BiniText bini_to_text(const std::uint8_t* data, std::size_t size, std::size_t read_error_at = SIZE_MAX) {
    auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(data[at] | data[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (size < 8 || std::memcmp(data, "BINI", 4) != 0 || u32(4) != 1) return {INICODEC_NOT_BINI, {}};
    if (size < 12 || u32(8) > size) return {INICODEC_MALFORMED_BINI, {}};
    const std::size_t block = u32(8);

    std::string text;  // LF line ends; stored with CR LF at the end
    auto finish = [&](std::int32_t result) {
        return BiniText{result, text_mode_write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())};
    };
    // 0 when the `count` bytes at `at` can be read, else the result.
    auto readable = [&](std::size_t at, std::size_t count) -> std::int32_t {
        if (read_error_at < block && at + count > read_error_at) return INICODEC_INPUT_ERROR;
        return at + count <= size ? INICODEC_OK : INICODEC_MALFORMED_BINI;
    };
    // Appends the string at `offset` in the block (a last one without its
    // NUL ends with the block); false when the offset lies outside.
    auto append_string = [&](std::uint32_t offset, std::string& to) {
        if (offset >= size - block) return false;
        for (std::size_t at = block + offset; at < size && data[at] != 0; ++at) to += static_cast<char>(data[at]);
        return true;
    };

    std::size_t at = 12;
    while (at < block) {  // only the position before a section is compared
        if (std::int32_t fault = readable(at, 4)) return finish(fault);
        std::string heading = "[";
        if (!append_string(u16(at), heading)) return finish(INICODEC_MALFORMED_BINI);
        text += heading + "]\n";
        std::uint32_t entries = u16(at + 2);
        at += 4;
        for (; entries != 0; --entries) {
            if (std::int32_t fault = readable(at, 3)) return finish(fault);
            std::string name;
            if (!append_string(u16(at), name)) return finish(INICODEC_MALFORMED_BINI);
            const unsigned values = data[at + 2];
            at += 3;
            text += name + (values == 0 ? "\n" : " = ");
            for (unsigned i = 0; i < values; ++i, at += 5) {
                if (std::int32_t fault = readable(at, 5)) return finish(fault);
                const std::uint32_t datum = u32(at + 1);
                std::string value;
                char number[128];
                if (data[at] == 1) {
                    std::snprintf(number, sizeof number, "%d", static_cast<std::int32_t>(datum));
                    value = number;
                } else if (data[at] == 2) {
                    float single;
                    std::memcpy(&single, &datum, sizeof single);
                    const double widened = single;
                    // Spelled out: C runtimes differ on these, the library does not.
                    if (std::isnan(widened)) {
                        value = std::signbit(widened) ? "-nan" : "nan";
                    } else if (std::isinf(widened)) {
                        value = widened < 0 ? "-inf" : "inf";
                    } else {
                        std::snprintf(number, sizeof number, "%f", widened);
                        value = number;
                    }
                } else if (data[at] == 3) {
                    if (!append_string(datum, value)) return finish(INICODEC_MALFORMED_BINI);
                } else {
                    return finish(INICODEC_BAD_VALUE_TYPE);
                }
                text += value + (i + 1 < values ? ", " : "\n");
            }
        }
        text += "\n";  // an empty line closes every section
    }
    return finish(INICODEC_OK);
}

inline BiniText bini_to_text(const ByteVector& file, std::size_t read_error_at = SIZE_MAX) {
    return bini_to_text(file.data(), file.size(), read_error_at);
}

}  // namespace inicodec_test

#endif
