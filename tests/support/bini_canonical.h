// What a packed BINI file must look like beyond decoding to its text, stated
// plainly for the packer's tests and fuzzer: the canonical string block, the
// value types the text called for, and the splits the text grammar makes.
#ifndef INICODEC_TESTS_SUPPORT_BINI_CANONICAL_H
#define INICODEC_TESTS_SUPPORT_BINI_CANONICAL_H

#include "text_reference.h"

#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace inicodec_test {

// True when `text` is exactly what "%d" prints for some 32-bit integer.
inline bool prints_as_int32(const std::string& text) {
    if (text.empty() || text.size() > 11 || text.find_first_not_of("-0123456789") != std::string::npos) return false;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value < INT32_MIN || value > INT32_MAX) return false;
    char printed[32];
    std::snprintf(printed, sizeof printed, "%d", static_cast<int>(value));
    return text == printed;
}

// What BINIToFile prints for a float: "%f" of it widened to double, with the
// non-finite values spelled out.
inline std::string float_text(float value) {
    const double widened = value;
    if (std::isnan(widened)) return std::signbit(widened) ? "-nan" : "nan";
    if (std::isinf(widened)) return widened < 0 ? "-inf" : "inf";
    char printed[128];
    std::snprintf(printed, sizeof printed, "%f", widened);
    return printed;
}

// True when `text` is exactly what BINIToFile prints for some float. The
// float nearest the decimal, or one of its neighbours when it lies on a tie
// of the six-decimal rounding, is the only candidate.
inline bool prints_as_float(const std::string& text) {
    if (text == "inf" || text == "-inf" || text == "nan" || text == "-nan") return true;
    if (text.empty() || text.size() > 60 || text.find_first_not_of("-0123456789.") != std::string::npos) return false;
    const float nearest = std::strtof(text.c_str(), nullptr);
    for (float candidate : {nearest, std::nextafterf(nearest, INFINITY), std::nextafterf(nearest, -INFINITY)}) {
        if (float_text(candidate) == text) return true;
    }
    return false;
}

// Empty when `file`, a BINI file that the reference decodes with result 0,
// is laid out as the packer promises; else what is wrong with it:
// - the string block holds each string once: the names (section and entry)
//   in the order of their first use as names, then the other strings in the
//   order of their first use, and nothing else; every offset points at its
//   string;
// - the records end where the block starts;
// and, for the text packer (`rules` text; the JSON packer keeps whatever
// the JSON holds):
// - no string value is what an integer or a float prints;
// - no value holds ", " but a 255th; no entry name holds an LF, and of the
//   section names only the first may; no value does either, unless the
//   packer told that lines continue values (`values_span_lines`).
enum class CanonicalRules { layout, text };
inline std::string canonical_fault(const ByteVector& file, bool values_span_lines = false,
                                   CanonicalRules rules = CanonicalRules::text) {
    const bool text_rules = rules == CanonicalRules::text;
    auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(file[at] | file[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    const std::size_t block = u32(8);
    auto string_at = [&](std::uint32_t offset) {
        std::string text;
        for (std::size_t at = block + offset; at < file.size() && file[at] != 0; ++at)
            text += static_cast<char>(file[at]);
        return text;
    };
    struct Use {
        std::uint32_t offset;
        std::string text;
    };
    std::vector<Use> names, values;
    std::string fault;
    auto note = [&](const std::string& what) {
        if (fault.empty()) fault = what;
    };

    std::size_t at = 12;
    bool first_section = true;
    while (at < block) {
        names.push_back({u16(at), string_at(u16(at))});
        if (text_rules && !first_section && names.back().text.find('\n') != std::string::npos) {
            note("a later section name holds an LF");
        }
        first_section = false;
        std::uint32_t entries = u16(at + 2);
        at += 4;
        for (; entries != 0; --entries) {
            names.push_back({u16(at), string_at(u16(at))});
            if (text_rules && names.back().text.find('\n') != std::string::npos) {
                note("an entry name holds an LF: " + names.back().text);
            }
            const unsigned count = file[at + 2];
            at += 3;
            for (unsigned i = 0; i < count; ++i, at += 5) {
                if (file[at] != 3) continue;
                values.push_back({u32(at + 1), string_at(u32(at + 1))});
                if (!text_rules) continue;
                const std::string& text = values.back().text;
                if (prints_as_int32(text) || prints_as_float(text)) note("a number kept as a string: " + text);
                if (!values_span_lines && text.find('\n') != std::string::npos) note("a value holds an LF: " + text);
                if (text.find(", ") != std::string::npos && i + 1 != 255) note("a value holds \", \": " + text);
            }
        }
    }
    if (at != block) note("the records do not end where the string block starts");

    std::map<std::string, std::uint32_t> placed;
    std::string expected;
    auto place = [&](const Use& use) {
        if (placed.count(use.text) == 0) {
            placed[use.text] = static_cast<std::uint32_t>(expected.size());
            expected += use.text;
            expected += '\0';
        }
    };
    for (const Use& use : names) place(use);
    for (const Use& use : values) place(use);
    for (const std::vector<Use>* uses : {&names, &values}) {
        for (const Use& use : *uses) {
            if (use.offset != placed[use.text]) {
                note("\"" + use.text + "\" is at offset " + std::to_string(use.offset) + ", not " +
                     std::to_string(placed[use.text]));
            }
        }
    }
    if (std::string(file.begin() + static_cast<std::ptrdiff_t>(block), file.end()) != expected) {
        note("the string block is not the names, then the other strings, each once in the order of first use");
    }
    return fault;
}

}  // namespace inicodec_test

#endif
