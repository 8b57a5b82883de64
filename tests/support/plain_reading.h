// Text INI read plainly, written for obviousness rather than speed: the whole
// text in memory, every line read as it looks (a heading, an entry or a
// blank line; never part of a value), as the packer reads it unless told
// that values may span lines. The oracle the packer's tests and its fuzzer
// hold packed files to: the sections and entries they must keep, the text
// they must decode to, and the first limit of the format the text passes.
#ifndef INICODEC_TESTS_SUPPORT_PLAIN_READING_H
#define INICODEC_TESTS_SUPPORT_PLAIN_READING_H

#include "bini_canonical.h"
#include "pack/packer.h"
#include "text_reference.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace inicodec_test {

struct PlainEntry {
    std::string name;
    bool has_values;
    std::string values;  // all of them as written, after " = "
    std::size_t value_count;
    std::uint64_t line;
};

struct PlainSection {
    std::string name;
    std::uint64_t line;  // where its heading ends
    std::vector<PlainEntry> entries;
};

struct PlainFault {
    inicodec::PackNoteKind kind;
    std::uint64_t line;  // 0: no fault
};

struct PlainReading {
    // Those before `stop`, if any: the entries taken before its line was read.
    std::vector<PlainSection> sections;
    // A NUL byte or text before the first heading: the reading stops there.
    PlainFault stop{inicodec::PackNoteKind::nul_byte, 0};
};

// Values split at ", ", 255 at most (the last holds the rest of the line).
inline std::vector<std::string> split_plain_values(const std::string& values) {
    std::vector<std::string> split;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = values.find(", ", from);
        if (comma == std::string::npos || split.size() + 1 == 255) break;
        split.push_back(values.substr(from, comma - from));
        from = comma + 2;
    }
    split.push_back(values.substr(from));
    return split;
}

inline PlainReading read_plain(const std::uint8_t* data, std::size_t size) {
    // Lines: LF ends one, and a CR right before it goes with it.
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != '\n') {
            line += static_cast<char>(data[i]);
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty()) lines.push_back(line);

    PlainReading reading;
    auto stop = [&](inicodec::PackNoteKind kind, std::size_t index) {
        reading.stop = {kind, index + 1};
        return reading;
    };
    auto has_nul = [&](std::size_t index) { return lines[index].find('\0') != std::string::npos; };
    auto heading_shaped = [](const std::string& text) {
        return text.size() >= 2 && text.front() == '[' && text.back() == ']';
    };
    if (lines.empty()) return reading;
    if (has_nul(0)) return stop(inicodec::PackNoteKind::nul_byte, 0);
    // A UTF-8 byte order mark at the start is dropped.
    if (lines[0].compare(0, 3, "\xEF\xBB\xBF") == 0) lines[0].erase(0, 3);
    if (lines[0].empty() || lines[0][0] != '[') return stop(inicodec::PackNoteKind::text_before_heading, 0);

    // The first heading runs to the first line that ends in "]".
    std::size_t at = 0;
    std::string first = lines[0].substr(1);
    while (first.empty() || first.back() != ']') {
        first += '\n';
        if (++at == lines.size()) return stop(inicodec::PackNoteKind::text_before_heading, 0);
        if (has_nul(at)) return stop(inicodec::PackNoteKind::nul_byte, at);
        first += lines[at];
    }
    first.pop_back();
    reading.sections.push_back({first, at + 1, {}});

    bool blank_pending = false;
    for (++at; at < lines.size(); ++at) {
        const std::uint64_t number = at + 1;
        const std::string& text = lines[at];
        if (has_nul(at)) return stop(inicodec::PackNoteKind::nul_byte, at);
        if (blank_pending) {
            blank_pending = false;
            if (heading_shaped(text)) {
                reading.sections.push_back({text.substr(1, text.size() - 2), number, {}});
                continue;
            }
            reading.sections.back().entries.push_back({"", false, "", 0, number - 1});
        }
        if (text.empty()) {
            blank_pending = true;
            continue;
        }
        PlainEntry entry{text, false, "", 0, number};
        const std::size_t separator = text.find(" = ");
        if (separator != std::string::npos) {
            entry.name = text.substr(0, separator);
            entry.has_values = true;
            entry.values = text.substr(separator + 3);
            entry.value_count = split_plain_values(entry.values).size();
        }
        reading.sections.back().entries.push_back(entry);
    }
    return reading;
}

inline PlainReading read_plain(const ByteVector& text) { return read_plain(text.data(), text.size()); }

// The text BINIToFile writes for the file the reading describes.
inline ByteVector plain_text(const PlainReading& reading) {
    std::string text;
    for (const PlainSection& section : reading.sections) {
        text += "[" + section.name + "]\n";
        for (const PlainEntry& entry : section.entries) {
            text += entry.name + (entry.has_values ? " = " + entry.values : std::string()) + "\n";
        }
        text += "\n";
    }
    return text_mode_write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The first limit of the format that the text, read plainly, passes, or the
// reason the reading stopped, whichever comes first; line 0 when none. Names
// take their place in the string block at their first use as a name; the
// strings used only as values follow them.
inline PlainFault first_plain_fault(const PlainReading& reading, const inicodec::PackLimits& limits) {
    using K = inicodec::PackNoteKind;
    std::map<std::string, bool> named;  // every string met, and whether it is a name
    std::uint64_t names_size = 0, records = 0;
    struct ValueString {
        std::string text;
        std::uint64_t line;
    };
    std::vector<ValueString> values;  // in the order first met
    auto add_name = [&](const std::string& name) {
        if (named[name]) return true;
        if (names_size >= limits.name_offset_limit || names_size > 0xFFFF) return false;
        named[name] = true;
        names_size += name.size() + 1;
        return true;
    };
    auto add_records = [&](std::uint64_t size) {
        records += size;
        return 12 + records < limits.offset_limit;
    };
    for (const PlainSection& section : reading.sections) {
        if (!add_name(section.name)) return {K::names_past_16_bits, section.line};
        if (!add_records(4)) return {K::past_4_gib, section.line};
        std::uint64_t count = 0;
        for (const PlainEntry& entry : section.entries) {
            if (++count > limits.entries_per_section) return {K::too_many_entries, entry.line};
            if (!add_name(entry.name)) return {K::names_past_16_bits, entry.line};
            if (!add_records(3 + 5 * entry.value_count)) return {K::past_4_gib, entry.line};
            if (!entry.has_values) continue;
            for (const std::string& value : split_plain_values(entry.values)) {
                if (prints_as_int32(value) || prints_as_float(value) || named.count(value) != 0) continue;
                named[value] = false;
                values.push_back({value, entry.line});
            }
        }
    }
    if (reading.stop.line != 0) return reading.stop;
    std::uint64_t offset = names_size;
    for (const ValueString& value : values) {
        if (named[value.text]) continue;  // named later: it sits among the names
        if (offset >= limits.offset_limit || offset >= 0xFFFFFFFFu) return {K::past_4_gib, value.line};
        offset += value.text.size() + 1;
    }
    return {K::nul_byte, 0};
}

// The sections of a BINI file, with their entries' names and value counts,
// as its records give them; the file must decode whole.
inline std::vector<PlainSection> bini_sections(const ByteVector& file) {
    auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(file[at] | file[at + 1] << 8); };
    const std::size_t block = u16(8) | u16(10) << 16;
    auto string_at = [&](std::uint32_t offset) {
        std::string text;
        for (std::size_t at = block + offset; at < file.size() && file[at] != 0; ++at)
            text += static_cast<char>(file[at]);
        return text;
    };
    std::vector<PlainSection> sections;
    for (std::size_t at = 12; at < block;) {
        sections.push_back({string_at(u16(at)), 0, {}});
        std::uint32_t entries = u16(at + 2);
        at += 4;
        for (; entries != 0; --entries) {
            const std::size_t count = file[at + 2];
            sections.back().entries.push_back({string_at(u16(at)), count != 0, "", count, 0});
            at += 3 + 5 * count;
        }
    }
    return sections;
}

// Empty when `file` holds the sections and entries of `reading` (names and
// value counts), else the first difference.
inline std::string sections_fault(const ByteVector& file, const PlainReading& reading) {
    const std::vector<PlainSection> stored = bini_sections(file);
    if (stored.size() != reading.sections.size()) {
        return std::to_string(stored.size()) + " sections, not " + std::to_string(reading.sections.size());
    }
    for (std::size_t s = 0; s < stored.size(); ++s) {
        const PlainSection& want = reading.sections[s];
        const PlainSection& got = stored[s];
        const std::string where = "section " + std::to_string(s + 1) + " [" + want.name + "]";
        if (got.name != want.name) return where + " is named [" + got.name + "]";
        if (got.entries.size() != want.entries.size()) {
            return where + " has " + std::to_string(got.entries.size()) + " entries, not " +
                   std::to_string(want.entries.size());
        }
        for (std::size_t e = 0; e < got.entries.size(); ++e) {
            const PlainEntry& entry = want.entries[e];
            if (got.entries[e].name != entry.name || got.entries[e].value_count != entry.value_count) {
                return where + ": the entry of line " + std::to_string(entry.line) + " is \"" + got.entries[e].name +
                       "\" with " + std::to_string(got.entries[e].value_count) + " values, not \"" + entry.name +
                       "\" with " + std::to_string(entry.value_count);
            }
        }
    }
    return "";
}

}  // namespace inicodec_test

#endif
