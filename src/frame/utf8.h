// Well-formed UTF-8, as the JSON writer and the JSON packer both judge it:
// no stray or missing continuation bytes, no overlong forms, no surrogates,
// nothing past U+10FFFF.
#ifndef INICODEC_FRAME_UTF8_H
#define INICODEC_FRAME_UTF8_H

#include <cstddef>
#include <cstdint>

namespace inicodec {

// What a lead byte of two to four bytes asks of the bytes after it.
struct Utf8Lead {
    std::size_t continuations;  // 1 to 3, each 0x80 to 0xBF
    std::uint8_t low, high;     // the range of the first of them
};

// Whether `lead` (0x80 or above) starts a well-formed sequence; `form` then
// says what must follow.
inline bool utf8_lead(std::uint8_t lead, Utf8Lead& form) {
    form = {0, 0x80, 0xBF};
    if (lead >= 0xC2 && lead <= 0xDF) {
        form.continuations = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        form.continuations = 2;
        if (lead == 0xE0) form.low = 0xA0;   // overlong below U+0800
        if (lead == 0xED) form.high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        form.continuations = 3;
        if (lead == 0xF0) form.low = 0x90;   // overlong below U+10000
        if (lead == 0xF4) form.high = 0x8F;  // past U+10FFFF
    } else {
        return false;
    }
    return true;
}

// Whether the byte at place `k` (1 to form.continuations) after a lead may be `byte`.
inline bool utf8_continues(const Utf8Lead& form, std::size_t k, std::uint8_t byte) {
    return k == 1 ? byte >= form.low && byte <= form.high : (byte & 0xC0) == 0x80;
}

}  // namespace inicodec

#endif
