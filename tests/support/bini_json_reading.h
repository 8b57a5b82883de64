// BINI as JSON read back, for the tests and the fuzzer: the JSON is read by
// the strict reader, its shape checked against the documented form (see
// src/bini/inspect.h), and the file it stands for given as the text that
// BINIToFile writes for it and as its values as stored.
#ifndef INICODEC_TESTS_SUPPORT_BINI_JSON_READING_H
#define INICODEC_TESTS_SUPPORT_BINI_JSON_READING_H

#include "json_reader.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace inicodec_test {

// Turns BINI-as-JSON into the two things a test can compare: the decoded text and the flat list of
// stored values. read_bini_json has JsonReader build the tree, then walks sections, entries and
// values in order, appending to one JsonBini as it goes. text_of decodes names and strings,
// value_of decodes values and writes their printed form, and has_keys checks the shape of each
// object before its items are indexed. Faults travel up as a message, with the empty string
// meaning success, and the first one ends the walk.
struct StoredValue {
    std::uint8_t type;  // 1 integer, 2 float, 3 string
    // A string leaves this 0, since JSON holds no offset into a string block. A negative integer
    // is kept in two's complement, so -1 is 0xFFFFFFFF.
    std::uint32_t
        datum;  // an integer, or a float's bits (a NaN's payload is not kept: 0x7FC00000, or 0xFFC00000 for "-nan")
    std::string bytes;  // a string's bytes
};

// Values of all sections and entries run together in reading order, with no mark of where one
// entry stops. After a fault this holds whatever was read before it, so use it only when
// read_bini_json returned "".
struct JsonBini {
    std::string text;  // the text BINIToFile writes, before each LF is stored as CR LF
    std::vector<StoredValue> values;
    std::uint64_t sections = 0;
    std::uint64_t entries = 0;
};

namespace json_detail {

// Applies the same rules as JsonReader to raw bytes, which lets text_of tell when the hex form was
// needless. Empty input counts as UTF-8.
inline bool is_utf8(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const int continuations = lead < 0x80                   ? 0
                                  : lead >= 0xC0 && lead < 0xE0 ? 1
                                  : lead >= 0xE0 && lead < 0xF0 ? 2
                                  : lead >= 0xF0 && lead < 0xF8 ? 3
                                                                : -1;
        // The -1 test comes first because the cast would turn it into a huge count. The second
        // test wants the lead and all its continuations: with 2 continuations, at least 3 bytes
        // must be left.
        if (continuations < 0 || bytes.size() - i <= static_cast<std::size_t>(continuations)) return false;
        // The shift drops the length bits of the lead: 0x3F becomes 0x1F, 0x0F or 0x07 for 1, 2 or
        // 3 continuations.
        std::uint32_t code = continuations == 0 ? lead : lead & (0x3Fu >> continuations);
        for (int k = 1; k <= continuations; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) return false;
            code = code << 6 | (c & 0x3Fu);
        }
        static const std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, codes past the Unicode range and surrogates. C0 80 gives code 0,
        // below the 0x80 a two-byte form must reach.
        if (code < kSmallest[continuations] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(continuations) + 1;
    }
    return true;
}

// A name or string: a JSON string, or {"hex": "..."} for bytes that are not
// UTF-8. Returns "" or what is wrong.
inline std::string text_of(const Json& json, std::string& bytes) {
    if (json.kind == Json::kString) {
        bytes = json.text;
    } else if (json.kind == Json::kObject && json.keys.size() == 1 && json.keys[0] == "hex" &&
               json.items[0].kind == Json::kString) {
        const std::string& hex = json.items[0].text;
        if (hex.size() % 2 != 0) return "odd hex: " + hex;
        // Callers reuse one string for several names, and the loop below appends, so the old
        // contents must go first.
        bytes.clear();
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            unsigned byte = 0;
            for (std::size_t k = i; k < i + 2; ++k) {
                const char c = hex[k];
                if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return "not lower-case hex: " + hex;
                byte = byte << 4 | static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
            }
            bytes += static_cast<char>(byte);
        }
        // Keeps one spelling for each string: bytes that could have been a plain JSON string may
        // not come as hex. This refuses an empty hex string too.
        if (is_utf8(bytes)) return "hex for UTF-8 bytes: " + hex;
    } else {
        return "not a string";
    }
    if (bytes.find('\0') != std::string::npos) return "a NUL in a string";
    return "";
}

// Works from the bits so that the sign of a NaN survives. All exponent bits set means non-finite:
// a nonzero fraction is a NaN, a zero one an infinity, so 0xFF800000 gives "-inf". The longest
// finite result has 47 characters and fits the buffer.
inline std::string float_text(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    if ((bits & 0x7F800000u) == 0x7F800000u) {
        if ((bits & 0x007FFFFFu) != 0) return bits >> 31 ? "-nan" : "nan";
        return bits >> 31 ? "-inf" : "inf";
    }
    char text[128];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

// One value; appends its text to `text`. Returns "" or what is wrong.
inline std::string value_of(const Json& json, StoredValue& value, std::string& text) {
    if (json.kind == Json::kNumber) {
        const std::string& number = json.text;
        // The spelling alone decides the type: 1 is an integer, while 1.0 and 1e0 are floats.
        const bool is_float = number.find_first_of(".e") != std::string::npos;
        if (number.find('E') != std::string::npos) return "an upper-case exponent: " + number;
        if (!is_float) {
            long long integer = 0;
            const auto parsed = std::from_chars(number.data(), number.data() + number.size(), integer);
            // The pointer test makes sure that the whole number was used. "-0" is refused because
            // it would parse as plain 0 and lose its sign.
            if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size() || integer < INT32_MIN ||
                integer > INT32_MAX || number == "-0") {
                return "not a 32-bit integer: " + number;
            }
            value = {1, static_cast<std::uint32_t>(static_cast<std::int32_t>(integer)), ""};
            text += std::to_string(integer);
            return "";
        }
        float real = 0;
        // Parses straight to float, so the decimal is rounded once and not first to double. A
        // number too large for a float, such as 1e39, is reported as an error.
        const auto parsed = std::from_chars(number.data(), number.data() + number.size(), real);
        if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) return "not a float: " + number;
        std::uint32_t bits;
        std::memcpy(&bits, &real, sizeof bits);
        value = {2, bits, ""};
        text += float_text(bits);
        return "";
    }
    // JSON has no numbers for NaN and the infinities, so they come as a one-key object holding one
    // of four exact spellings.
    if (json.kind == Json::kObject && json.keys.size() == 1 && json.keys[0] == "float") {
        const Json& spelled = json.items[0];
        static const struct {
            const char* name;
            std::uint32_t bits;
        } kNonFinite[] = {{"nan", 0x7FC00000u}, {"-nan", 0xFFC00000u}, {"inf", 0x7F800000u}, {"-inf", 0xFF800000u}};
        for (const auto& known : kNonFinite) {
            if (spelled.kind == Json::kString && spelled.text == known.name) {
                value = {2, known.bits, ""};
                text += known.name;
                return "";
            }
        }
        return "an unknown float";
    }
    value = {3, 0, ""};
    const std::string wrong = text_of(json, value.bytes);
    if (!wrong.empty()) return "a value is " + wrong;
    text += value.bytes;
    return "";
}

// The order of the keys counts: the same two keys swapped are refused. The first item's kind is
// left for text_of to judge.
inline bool has_keys(const Json& json, const char* first, const char* second) {
    return json.kind == Json::kObject && json.keys.size() == 2 && json.keys[0] == first && json.keys[1] == second &&
           json.items[1].kind == Json::kArray;
}

}  // namespace json_detail

// Reads `json` as BINI as JSON. Returns "" when it is in the documented
// form, else what is wrong.
inline std::string read_bini_json(const std::string& json, JsonBini& out) {
    using namespace json_detail;
    out = JsonBini{};
    Json root;
    if (!JsonReader::parse(json, root)) return "not JSON";
    if (root.kind != Json::kObject || root.keys.size() != 1 || root.keys[0] != "sections" ||
        root.items[0].kind != Json::kArray) {
        return "not {\"sections\": [...]}";
    }
    for (const Json& section : root.items[0].items) {
        if (!has_keys(section, "name", "entries")) return "a section is not {\"name\": ..., \"entries\": [...]}";
        std::string name;
        std::string wrong = text_of(section.items[0], name);
        if (!wrong.empty()) return "a section name is " + wrong;
        out.text += "[" + name + "]\n";
        ++out.sections;
        for (const Json& entry : section.items[1].items) {
            if (!has_keys(entry, "name", "values")) return "an entry is not {\"name\": ..., \"values\": [...]}";
            wrong = text_of(entry.items[0], name);
            if (!wrong.empty()) return "an entry name is " + wrong;
            const std::vector<Json>& values = entry.items[1].items;
            // The file keeps an entry's value count in one byte.
            if (values.size() > 255) return "more than 255 values";
            // An entry without values is its bare name on a line. With 1 and 2.5 the line for "a"
            // becomes "a = 1, 2.500000".
            out.text += name + (values.empty() ? "\n" : " = ");
            ++out.entries;
            for (std::size_t i = 0; i < values.size(); ++i) {
                // Added before it is read so that value_of can fill it in place; a fault therefore
                // leaves an unfinished last element.
                out.values.emplace_back();
                wrong = value_of(values[i], out.values.back(), out.text);
                if (!wrong.empty()) return wrong;
                out.text += i + 1 < values.size() ? ", " : "\n";
            }
        }
        // A blank line closes each section, even one without entries, so a section "s" alone gives
        // "[s]", its line end and an empty line.
        out.text += "\n";
    }
    return "";
}

}  // namespace inicodec_test

#endif
