// Text from files and folders, made safe to print on one line.
#include "convert/shown_text.h"

#include <cstdio>

namespace inicodec_cli {
namespace {

// The length of the UTF-8 character starting at `bytes` (well formed: no
// overlong forms, surrogates or values past U+10FFFF), or 0.
std::size_t utf8_length(const unsigned char* bytes, std::size_t size) {
    const unsigned char lead = bytes[0];
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (size < length || bytes[1] < low || bytes[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 0;
    }
    return length;
}

void append_escaped(std::string& out, unsigned char byte) {
    switch (byte) {
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
    out += escaped;
}

}  // namespace

std::string escaped_text(const unsigned char* bytes, std::size_t size, std::size_t limit) {
    std::string out;
    if (bytes == nullptr) return out;
    std::size_t at = 0;
    while (at < size) {
        const unsigned char byte = bytes[at];
        std::size_t length = byte < 0x80 ? 1 : utf8_length(bytes + at, size - at);
        // C1 controls (U+0080 to U+009F) move terminals as C0 ones do.
        const bool control = byte < 0x20 || byte == 0x7F || (byte == 0xC2 && length == 2 && bytes[at + 1] < 0xA0);
        if (length == 0 || control) length = 1;
        if (at + length > limit) {
            out += "...";
            break;
        }
        if (control || (byte >= 0x80 && length == 1)) {
            append_escaped(out, byte);
        } else {
            out.append(reinterpret_cast<const char*>(bytes + at), length);
        }
        at += length;
    }
    return out;
}

std::string quoted_text(const unsigned char* bytes, std::size_t size) {
    return escaped_text(bytes, size, kQuotedBytes);
}

std::string shown_path(const std::string& path) {
    return escaped_text(reinterpret_cast<const unsigned char*>(path.data()), path.size(), path.size());
}

std::string shown_or_raw(const std::string& path) {
    try {
        return shown_path(path);
    } catch (...) { return std::string(); }
}

}  // namespace inicodec_cli
