// The grammar of the text BINIToFile writes, read back: headings, entries,
// values and blank lines, told to a pass of the packer as it finds them.
#ifndef INICODEC_PACK_TEXT_GRAMMAR_H
#define INICODEC_PACK_TEXT_GRAMMAR_H

#include "bini/records.h"
#include "frame/memory.h"
#include "inicodec.h"
#include "pack/notes.h"
#include "pack/number_parse.h"
#include "pack/text_lines.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inicodec {
namespace packing {

// The UTF-8 byte order mark, EF BB BF.
inline bool starts_with_byte_order_mark(const Line& line) {
    return line.size >= 3 && line.data[0] == 0xEF && line.data[1] == 0xBB && line.data[2] == 0xBF;
}

inline bool heading_shaped(const Line& line) {
    return line.size >= 2 && line.data[0] == '[' && line.data[line.size - 1] == ']';
}

// What the reading thread (read_ahead.h) worked out for a value: its type
// as type_value gives it, and where that is a string, the string table's
// hash of its text (else 0).
struct PreparedValue {
    std::uint64_t hash;
    Value type;
};

// And for an entry: the hash of its name, and its values'.
struct PreparedEntry {
    std::uint64_t name_hash;
    const PreparedValue* values;
};

// An entry, split: the name runs to the first " = ", the values are
// separated by ", ", and the last of 255 holds the rest of the line.
struct EntryLine {
    Line name;
    std::size_t value_count;
    Line values[kMaxValuesPerEntry];
    bool rest_in_last;   // more than 255 values were written on the line
    std::uint64_t line;  // where the entry starts
    // Worked out ahead on the reading thread; null where the entry was read
    // on the thread it is told to.
    const PreparedEntry* prepared;
};

// The first ", " in [p, end), or null.
inline const std::uint8_t* find_value_separator(const std::uint8_t* p, const std::uint8_t* end) {
    while (p < end) {
        const auto* comma = static_cast<const std::uint8_t*>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
        if (comma == nullptr) return nullptr;
        if (comma + 1 < end && comma[1] == ' ') return comma;
        p = comma + 1;
    }
    return nullptr;
}

// The first " = " of the line, or null.
inline const std::uint8_t* find_name_separator(const Line& line) {
    const std::uint8_t* const end = line.data + line.size;
    for (const std::uint8_t* p = line.data + 1; p + 1 < end; ++p) {
        p = static_cast<const std::uint8_t*>(std::memchr(p, '=', static_cast<std::size_t>(end - 1 - p)));
        if (p == nullptr) return nullptr;
        if (p[-1] == ' ' && p[1] == ' ') return p - 1;
    }
    return nullptr;
}

// Splits [p, end) at ", " into at most `most` values, the last of which
// then takes the rest of the range (`rest_in_last` says whether it holds a
// ", "). Returns the count, at least 1.
inline std::size_t split_values(const std::uint8_t* p, const std::uint8_t* end, Line* values, std::size_t most,
                                bool& rest_in_last) {
    std::size_t count = 0;
    while (count + 1 < most) {
        const std::uint8_t* separator = find_value_separator(p, end);
        if (separator == nullptr) break;
        values[count++] = {p, static_cast<std::size_t>(separator - p)};
        p = separator + 2;
    }
    rest_in_last = count + 1 == most && find_value_separator(p, end) != nullptr;
    values[count++] = {p, static_cast<std::size_t>(end - p)};
    return count;
}

// The two above from the marks of the line's bytes (text_marks.h) where the
// reader has them, with the same results: the byte searches are the
// reference.
inline const std::uint8_t* find_name_separator(const Line& line, const MarkedBytes& marked) {
    if (marked.blocks == nullptr) return find_name_separator(line);
    const auto from = static_cast<std::size_t>(line.data - marked.base);
    const std::size_t end = from + line.size;
    const std::size_t at = next_mark<&BlockMarks::name_ends>(marked.blocks, from + 2, end);
    return at != end ? marked.base + (at - 2) : nullptr;
}

inline std::size_t split_values(const std::uint8_t* p, const std::uint8_t* end, Line* values, std::size_t most,
                                bool& rest_in_last, const MarkedBytes& marked) {
    if (marked.blocks == nullptr) return split_values(p, end, values, most, rest_in_last);
    const std::uint8_t* const base = marked.base;
    auto start = static_cast<std::size_t>(p - base);
    const auto stop = static_cast<std::size_t>(end - base);
    std::size_t count = 0;
    rest_in_last = false;
    // Every mark is a separator of its own: its ',' cannot be the space that
    // ends the one before.
    for (std::size_t from = start + 1; from < stop && !rest_in_last; from += kMarkBlock) {
        std::uint64_t bits = marks_from<&BlockMarks::value_ends>(marked.blocks, from);
        if (stop - from < kMarkBlock) bits &= (std::uint64_t{1} << (stop - from)) - 1;
        for (; bits != 0; bits &= bits - 1) {
            if (count + 1 == most) {
                rest_in_last = true;
                break;
            }
            const std::size_t at = from + lowest_bit(bits);
            values[count++] = {base + start, at - 1 - start};
            start = at + 1;
        }
    }
    values[count++] = {base + start, stop - start};
    return count;
}

// Splits the line at `separator`, its first " = " as find_name_separator
// gives it (or null).
inline void split_entry(const Line& line, const std::uint8_t* separator, std::uint64_t number, EntryLine& entry,
                        const MarkedBytes& marked) {
    entry.rest_in_last = false;
    entry.value_count = 0;
    entry.line = number;
    entry.prepared = nullptr;
    if (separator == nullptr) {
        entry.name = line;
        return;
    }
    entry.name = {line.data, static_cast<std::size_t>(separator - line.data)};
    entry.value_count = split_values(separator + 3, line.data + line.size, entry.values, kMaxValuesPerEntry,
                                     entry.rest_in_last, marked);
}

// The bytes an entry's name and values lie in: from its name to the end of
// its last value, in one line or in a held entry's copy (null for the blank
// entry, which has neither).
inline Line entry_span(const EntryLine& entry) {
    const Line& last = entry.value_count != 0 ? entry.values[entry.value_count - 1] : entry.name;
    return {entry.name.data, static_cast<std::size_t>(last.data + last.size - entry.name.data)};
}

// An entry kept across lines, for the reading that continues values: its
// bytes are copied, since the reader moves on. The name and the values lie
// in one line, copied whole (separators too) in one go; a line continuing
// the last value follows it after an LF, so that value stays in one piece.
class HeldEntry {
public:
    bool held() const { return held_; }
    bool has_values() const { return count_ != 0; }

    bool hold(const EntryLine& entry) {
        const Line span = entry_span(entry);
        const std::uint8_t* const from = span.data;
        bytes_.clear();
        if (!bytes_.append(from, span.size)) return false;
        name_size_ = entry.name.size;
        count_ = entry.value_count;
        rest_in_last_ = entry.rest_in_last;
        line_ = entry.line;
        for (std::size_t i = 0; i < count_; ++i) {
            values_[i] = {static_cast<std::size_t>(entry.values[i].data - from), entry.values[i].size};
        }
        held_ = true;
        return true;
    }

    // Continues the last value with LF and the line, whose ", " start new
    // values while there is room.
    bool continue_with(const Line& line, const MarkedBytes& marked) {
        Line pieces[kMaxValuesPerEntry];
        bool rest_in_last = false;
        const std::size_t n = split_values(line.data, line.data + line.size, pieces, kMaxValuesPerEntry - count_ + 1,
                                           rest_in_last, marked);
        rest_in_last_ = rest_in_last_ || rest_in_last;
        const std::size_t at = bytes_.size() + 1;  // the line's copy
        if (!bytes_.push('\n') || !bytes_.append(line.data, line.size)) return false;
        values_[count_ - 1].size += 1 + pieces[0].size;
        for (std::size_t i = 1; i < n; ++i) {
            values_[count_++] = {at + static_cast<std::size_t>(pieces[i].data - line.data), pieces[i].size};
        }
        return true;
    }

    // The entry as split lines point to it; valid until the next change.
    void view(EntryLine& entry) const {
        entry.name = {bytes_.data(), name_size_};
        entry.value_count = count_;
        entry.rest_in_last = rest_in_last_;
        entry.line = line_;
        entry.prepared = nullptr;
        for (std::size_t i = 0; i < count_; ++i) entry.values[i] = {bytes_.data() + values_[i].at, values_[i].size};
    }

    void release() { held_ = false; }

private:
    struct ValueAt {
        std::size_t at;  // in bytes_
        std::size_t size;
    };

    PlainArray<std::uint8_t> bytes_;  // the entry's line, then each line continuing it after an LF
    std::size_t name_size_ = 0;       // the name starts bytes_
    ValueAt values_[kMaxValuesPerEntry] = {};
    std::size_t count_ = 0;
    bool rest_in_last_ = false;
    std::uint64_t line_ = 0;
    bool held_ = false;
};

// What the grammar finds, told to a pass, each with the line it was found
// on. Each returns INICODEC_OK to go on.
struct PassEvents {
    virtual std::int32_t section(const std::uint8_t* name, std::size_t size, std::uint64_t line) = 0;
    virtual std::int32_t end_section() = 0;
    virtual std::int32_t entry(const EntryLine& entry) = 0;
    virtual std::int32_t note(PackNoteKind kind, const Line& text, std::uint64_t line) = 0;

protected:
    ~PassEvents() = default;
};

}  // namespace packing
}  // namespace inicodec

#endif
