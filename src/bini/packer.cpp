// Text INI back to BINI, in two passes. The first reads the text: it learns
// every string, the entry count of every section and the size of the
// records, keeps the records while they are not too large, and finds
// anything the format cannot hold before a byte is written. The second
// writes the header, the records (kept, or made again from a second reading
// of the text) and the string block, in file order. So the output streams
// out (a pipe will do), and memory holds the distinct strings, not the text.
#include "packer.h"

#include "bini/number_parse.h"
#include "bini/records.h"
#include "frame/file_io.h"
#include "frame/little_endian.h"
#include "frame/memory.h"
#include "inicodec.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace inicodec {
namespace {

// ---- Reading lines -------------------------------------------------------------

struct Line {
    const std::uint8_t* data;
    std::size_t size;  // without the line end
};

constexpr std::size_t kLineBufferSize = std::size_t{128} << 10;

// Lines of a text: LF ends one, and a CR right before that LF goes with it.
// Every other byte, 0x1A included, is part of a line: names and strings in
// BINI files may hold any byte but NUL. A line lasts until the next call.
class LineReader {
public:
    explicit LineReader(ByteSource& source) : source_(source) {
        std::uint64_t size = 0;
        // A small text is read whole by the first read, and kept for the
        // second pass.
        capacity_ = source.size(size) && size < kLineBufferSize ? static_cast<std::size_t>(size) + 1 : kLineBufferSize;
        buffer_ = allocate_array<std::uint8_t>(capacity_);
    }

    bool has_memory() const { return buffer_ != nullptr; }

    enum class Next { line, end, read_error, out_of_memory };

    Next next(Line& line) {
        for (;;) {
            const void* lf = scan_ < end_ ? std::memchr(buffer_.get() + scan_, '\n', end_ - scan_) : nullptr;
            if (lf != nullptr) {
                const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - buffer_.get());
                std::size_t size = at - begin_;
                if (size != 0 && buffer_[at - 1] == '\r') --size;
                line = {buffer_.get() + begin_, size};
                line_end_ = origin_ + at;
                begin_ = scan_ = at + 1;
                ++number_;
                return Next::line;
            }
            scan_ = end_;
            if (at_end_) {
                if (begin_ == end_) return Next::end;
                line = {buffer_.get() + begin_, end_ - begin_};  // the last line, without a line end
                line_end_ = origin_ + end_;
                begin_ = scan_ = end_;
                ++number_;
                return Next::line;
            }
            const Next filled = fill();
            if (filled != Next::line) return filled;
        }
    }

    // Back to the first line: from the buffer when it still holds the whole
    // text, else by reading it again.
    bool rewind() {
        number_ = 0;
        if (origin_ == 0 && at_end_) {
            begin_ = scan_ = 0;
            return true;
        }
        origin_ = 0;
        begin_ = scan_ = end_ = 0;
        at_end_ = false;
        return source_.seek(0);
    }

    // The number of the line last returned, from 1.
    std::uint64_t number() const { return number_; }

    // Whether the line last returned holds a NUL byte. The text is searched
    // once, as it is read; the first NUL ends every reading of it.
    bool line_has_nul() const { return first_nul_ < line_end_; }

    // The size of the text as its source gives it (0 when it cannot).
    std::uint64_t text_size() const {
        std::uint64_t size = 0;
        return source_.size(size) ? size : 0;
    }

private:
    // Reads more after the unfinished line, moving it to the front or
    // growing the buffer for it.
    Next fill() {
        // Only a full buffer is compacted, so a text read whole stays at the
        // front for rewind().
        if (end_ == capacity_ && begin_ != 0) {
            std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
            origin_ += begin_;
            end_ -= begin_;
            scan_ -= begin_;
            begin_ = 0;
        }
        if (end_ == capacity_) {
            if (capacity_ > SIZE_MAX / 2) return Next::out_of_memory;
            HeapArray<std::uint8_t> grown = allocate_array<std::uint8_t>(capacity_ * 2);
            if (grown == nullptr) return Next::out_of_memory;
            std::memcpy(grown.get(), buffer_.get(), end_);
            buffer_ = static_cast<HeapArray<std::uint8_t>&&>(grown);
            capacity_ *= 2;
        }
        const std::ptrdiff_t got = source_.read(buffer_.get() + end_, capacity_ - end_);
        if (got < 0) return Next::read_error;
        if (got == 0) at_end_ = true;
        const auto* nul = static_cast<const std::uint8_t*>(
            got != 0 ? std::memchr(buffer_.get() + end_, 0, static_cast<std::size_t>(got)) : nullptr);
        if (nul != nullptr) {
            const std::uint64_t at = origin_ + static_cast<std::uint64_t>(nul - buffer_.get());
            if (at < first_nul_) first_nul_ = at;
        }
        end_ += static_cast<std::size_t>(got);
        return Next::line;
    }

    ByteSource& source_;
    HeapArray<std::uint8_t> buffer_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;  // the next line starts here
    std::size_t scan_ = 0;   // searched for LF up to here
    std::size_t end_ = 0;
    std::uint64_t origin_ = 0;  // the text offset of buffer_[0]
    bool at_end_ = false;
    std::uint64_t number_ = 0;
    std::uint64_t line_end_ = 0;             // the text offset where the last line ends
    std::uint64_t first_nul_ = UINT64_MAX;   // the text offset of the first NUL read
};

// ---- Strings -------------------------------------------------------------------

constexpr std::uint32_t kNoOffset = 0xFFFFFFFFu;

// The first 16 bytes of a string, zero-padded: most names and many values
// are compared whole from these, without reaching the arena.
struct StringHead {
    std::uint64_t low;
    std::uint64_t high;
};

StringHead string_head(const std::uint8_t* text, std::size_t size) {
    std::uint8_t bytes[16] = {};
    if (size != 0) std::memcpy(bytes, text, size < 16 ? size : 16);
    return {load_u64(bytes), load_u64(bytes + 8)};
}

struct StringInfo {
    std::uint64_t at;          // in the arena
    std::uint64_t size;        // without the NUL
    StringHead head;
    std::uint64_t first_line;  // where it is first used
    std::uint32_t offset;      // in the string block; kNoOffset until placed
    bool name;
};

// Hashes a string from its head and the bytes after it.
std::uint32_t hash_string(const std::uint8_t* text, std::size_t size, const StringHead& head, std::uint64_t seed) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
    std::uint64_t h = (seed ^ size) * kMultiplier;
    h = (h ^ head.low) * kMultiplier;
    h ^= h >> 32;
    h = (h ^ head.high) * kMultiplier;
    if (size > 16) {
        const std::uint8_t* p = text + 16;
        std::size_t left = size - 16;
        for (; left >= 8; p += 8, left -= 8) {
            h ^= h >> 32;
            h = (h ^ load_u64(p)) * kMultiplier;
        }
        if (left != 0) {
            // The last eight bytes of the string, some hashed twice.
            h ^= h >> 32;
            h = (h ^ load_u64(text + size - 8)) * kMultiplier;
        }
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9u;
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// Each distinct string once, with where it goes in the string block. Open
// addressing; a slot holds the hash beside the index, so probes past other
// strings read only the slots.
class StringTable {
public:
    // The hash is seeded from where the table and the stack lie, which
    // differs from run to run: a text made to collide for one run's hash
    // (to make every probe long) does not collide for the next. The output
    // never depends on the hash.
    StringTable() {
        const std::uint8_t local = 0;
        seed_ = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this)) * 0x9E3779B97F4A7C15u ^
                static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&local));
    }

    // The index of the string, added where new; false without memory.
    bool find_or_add(const std::uint8_t* text, std::size_t size, std::uint64_t line, std::uint32_t& index,
                     bool& added) {
        const StringHead head = string_head(text, size);
        const std::uint32_t hash = hash_string(text, size, head, seed_);
        added = false;
        std::size_t slot = 0;
        if (find(text, size, hash, head, slot, index)) return true;
        if ((strings_.size() + 1) * 2 > slot_count_) {
            if (!grow()) return false;
            find(text, size, hash, head, slot, index);
        }
        if (strings_.size() >= kNoOffset - 1) return false;
        const StringInfo info{arena_.size(), size, head, line, kNoOffset, false};
        if (!arena_.append(text, size) || !strings_.push(info)) return false;
        index = static_cast<std::uint32_t>(strings_.size() - 1);
        slots_[slot] = std::uint64_t{hash} << 32 | (index + 1);
        added = true;
        return true;
    }

    // The index of a string the first pass added; false when it did not.
    bool find(const std::uint8_t* text, std::size_t size, std::uint32_t& index) const {
        std::size_t slot = 0;
        const StringHead head = string_head(text, size);
        return find(text, size, hash_string(text, size, head, seed_), head, slot, index);
    }

    void clear() {
        arena_.clear();
        strings_.clear();
        if (slot_count_ != 0) std::memset(slots_.get(), 0, slot_count_ * sizeof(std::uint64_t));
    }

    StringInfo& operator[](std::uint32_t index) { return strings_[index]; }
    const std::uint8_t* bytes(const StringInfo& info) const { return arena_.data() + info.at; }

private:
    // The string's index, or the empty slot where it would go.
    bool find(const std::uint8_t* text, std::size_t size, std::uint32_t hash, const StringHead& head,
              std::size_t& slot, std::uint32_t& index) const {
        if (slot_count_ == 0) return false;
        const std::size_t mask = slot_count_ - 1;
        for (slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
            if (slots_[slot] >> 32 != hash) continue;
            const auto candidate = static_cast<std::uint32_t>(slots_[slot]) - 1;
            const StringInfo& info = strings_[candidate];
            if (info.size == size && info.head.low == head.low && info.head.high == head.high &&
                (size <= 16 || std::memcmp(arena_.data() + info.at + 16, text + 16, size - 16) == 0)) {
                index = candidate;
                return true;
            }
        }
        return false;
    }

    bool grow() {
        const std::size_t count = slot_count_ == 0 ? 1024 : slot_count_ * 2;
        HeapArray<std::uint64_t> slots = allocate_array<std::uint64_t>(count);
        if (slots == nullptr) return false;
        std::memset(slots.get(), 0, count * sizeof(std::uint64_t));
        for (std::size_t i = 0; i < slot_count_; ++i) {
            if (slots_[i] == 0) continue;
            std::size_t slot = (slots_[i] >> 32) & (count - 1);
            while (slots[slot] != 0) slot = (slot + 1) & (count - 1);
            slots[slot] = slots_[i];
        }
        slots_ = static_cast<HeapArray<std::uint64_t>&&>(slots);
        slot_count_ = count;
        return true;
    }

    PlainArray<std::uint8_t> arena_;
    PlainArray<StringInfo> strings_;
    HeapArray<std::uint64_t> slots_;  // hash << 32 | (index + 1); 0 is empty
    std::size_t slot_count_ = 0;      // a power of two
    std::uint64_t seed_ = 0;
};

// ---- The grammar ---------------------------------------------------------------

bool heading_shaped(const Line& line) {
    return line.size >= 2 && line.data[0] == '[' && line.data[line.size - 1] == ']';
}

// An entry, split: the name runs to the first " = ", the values are
// separated by ", ", and the last of 255 holds the rest of the line.
struct EntryLine {
    Line name;
    std::size_t value_count;
    Line values[kMaxValuesPerEntry];
    bool rest_in_last;   // more than 255 values were written on the line
    std::uint64_t line;  // where the entry starts
};

// The first ", " in [p, end), or null.
const std::uint8_t* find_value_separator(const std::uint8_t* p, const std::uint8_t* end) {
    while (p < end) {
        const auto* comma = static_cast<const std::uint8_t*>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
        if (comma == nullptr) return nullptr;
        if (comma + 1 < end && comma[1] == ' ') return comma;
        p = comma + 1;
    }
    return nullptr;
}

// The first " = " of the line, or null.
const std::uint8_t* find_name_separator(const Line& line) {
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
std::size_t split_values(const std::uint8_t* p, const std::uint8_t* end, Line* values, std::size_t most,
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

void split_entry(const Line& line, std::uint64_t number, EntryLine& entry) {
    entry.rest_in_last = false;
    entry.value_count = 0;
    entry.line = number;
    const std::uint8_t* const separator = find_name_separator(line);
    if (separator == nullptr) {
        entry.name = line;
        return;
    }
    entry.name = {line.data, static_cast<std::size_t>(separator - line.data)};
    entry.value_count =
        split_values(separator + 3, line.data + line.size, entry.values, kMaxValuesPerEntry, entry.rest_in_last);
}

// An entry kept across lines, for the reading that continues values: its
// bytes are copied, since the reader moves on. Values are ranges of `bytes_`.
class HeldEntry {
public:
    bool held() const { return held_; }
    bool has_values() const { return count_ != 0; }

    bool hold(const EntryLine& entry) {
        bytes_.clear();
        if (!bytes_.append(entry.name.data, entry.name.size)) return false;
        name_size_ = entry.name.size;
        count_ = 0;
        rest_in_last_ = entry.rest_in_last;
        line_ = entry.line;
        for (std::size_t i = 0; i < entry.value_count; ++i) {
            if (!add_value(entry.values[i].data, entry.values[i].size)) return false;
        }
        held_ = true;
        return true;
    }

    // Continues the last value with LF and the line, whose ", " start new
    // values while there is room.
    bool continue_with(const Line& line) {
        Line pieces[kMaxValuesPerEntry];
        bool rest_in_last = false;
        const std::size_t n =
            split_values(line.data, line.data + line.size, pieces, kMaxValuesPerEntry - count_ + 1, rest_in_last);
        rest_in_last_ = rest_in_last_ || rest_in_last;
        if (!bytes_.push('\n') || !bytes_.append(pieces[0].data, pieces[0].size)) return false;
        ends_[count_ - 1] = bytes_.size();
        for (std::size_t i = 1; i < n; ++i) {
            if (!add_value(pieces[i].data, pieces[i].size)) return false;
        }
        return true;
    }

    // The entry as split lines point to it; valid until the next change.
    void view(EntryLine& entry) const {
        entry.name = {bytes_.data(), name_size_};
        entry.value_count = count_;
        entry.rest_in_last = rest_in_last_;
        entry.line = line_;
        std::size_t start = name_size_;
        for (std::size_t i = 0; i < count_; ++i) {
            entry.values[i] = {bytes_.data() + start, ends_[i] - start};
            start = ends_[i];
        }
    }

    void release() { held_ = false; }

private:
    bool add_value(const std::uint8_t* data, std::size_t size) {
        if (!bytes_.append(data, size)) return false;
        ends_[count_++] = bytes_.size();
        return true;
    }

    PlainArray<std::uint8_t> bytes_;  // the name, then each value
    std::size_t name_size_ = 0;
    std::size_t ends_[kMaxValuesPerEntry] = {};
    std::size_t count_ = 0;
    bool rest_in_last_ = false;
    std::uint64_t line_ = 0;
    bool held_ = false;
};

// What the grammar finds, told to a pass. Each returns INICODEC_OK to go on.
struct PassEvents {
    virtual std::int32_t section(const std::uint8_t* name, std::size_t size) = 0;
    virtual std::int32_t end_section() = 0;
    virtual std::int32_t entry(const EntryLine& entry) = 0;
    // `line` 0: the line the reader is at.
    virtual std::int32_t note(PackNoteKind kind, const Line& text, std::uint64_t line = 0) = 0;

protected:
    ~PassEvents() = default;
};

std::int32_t read_failure(LineReader::Next next) {
    return next == LineReader::Next::out_of_memory ? INICODEC_OUT_OF_MEMORY : INICODEC_INPUT_ERROR;
}

// How the lines after an entry with values are read. A string value
// holding LF is written over lines, and read as entries its later lines
// make names, which may pass the 16-bit offsets (or the entry limits) that
// the file itself kept to. So the text is read as entries first; where that
// does not fit, lines without " = " after an entry with values continue its
// last value; where that does not fit either, every line after an entry with
// values does, up to the next blank line (the pieces of a string holding
// LF and then " = " are names no longer). The text comes back the same
// however it is read.
enum class Reading { lines_are_entries, lines_continue_values, every_line_continues_values };

bool may_continue(Reading reading, const Line& line) {
    switch (reading) {
        case Reading::lines_are_entries: return false;
        case Reading::lines_continue_values: return find_name_separator(line) == nullptr;
        case Reading::every_line_continues_values: return true;
    }
    return false;
}

// Walks the whole text and tells `events` what it finds.
class TextWalk {
public:
    TextWalk(LineReader& reader, PlainArray<std::uint8_t>& scratch, HeldEntry& held, PassEvents& events,
             Reading reading)
        : reader_(reader), scratch_(scratch), held_(held), events_(events), reading_(reading) {}

    std::int32_t run() {
        held_.release();
        Line line{};
        LineReader::Next next = reader_.next(line);
        if (next == LineReader::Next::end) return INICODEC_OK;  // no sections
        if (next != LineReader::Next::line) return read_failure(next);
        if (reader_.line_has_nul()) return events_.note(PackNoteKind::nul_byte, kNone);
        if (line.size == 0 || line.data[0] != '[') return events_.note(PackNoteKind::text_before_heading, kNone, 1);
        std::int32_t result = first_heading(line);
        if (result != INICODEC_OK) return result;

        bool blank_pending = false;  // a blank line: it closes the section if a heading or the end follows
        for (;;) {
            next = reader_.next(line);
            if (next == LineReader::Next::end) return end_section();
            if (next != LineReader::Next::line) return read_failure(next);
            if (reader_.line_has_nul()) return events_.note(PackNoteKind::nul_byte, kNone);
            if (blank_pending) {
                blank_pending = false;
                if (heading_shaped(line)) {
                    result = end_section();
                    if (result == INICODEC_OK) result = events_.section(line.data + 1, line.size - 2);
                    if (result != INICODEC_OK) return result;
                    continue;
                }
                if (reading_ == Reading::every_line_continues_values && held_.held() && held_.has_values()) {
                    // The blank line is part of the value too.
                    if (!held_.continue_with(kNone)) return INICODEC_OUT_OF_MEMORY;
                } else {
                    result = take_blank_entry();
                    if (result != INICODEC_OK) return result;
                }
            }
            if (line.size == 0) {
                blank_pending = true;
                continue;
            }
            if (held_.held() && held_.has_values() && may_continue(reading_, line)) {
                if (!joined_) {
                    joined_ = true;
                    result = events_.note(reading_ == Reading::lines_continue_values
                                              ? PackNoteKind::lines_continue_values
                                              : PackNoteKind::all_lines_continue_values,
                                          line);
                    if (result != INICODEC_OK) return result;
                }
                if (!held_.continue_with(line)) return INICODEC_OUT_OF_MEMORY;
                continue;
            }
            if (heading_shaped(line)) {
                result = events_.note(PackNoteKind::heading_not_after_blank, line);
                if (result != INICODEC_OK) return result;
            }
            split_entry(line, reader_.number(), entry_);
            result = take_entry(entry_);
            if (result != INICODEC_OK) return result;
        }
    }

private:
    // A blank line that neither closes the section nor continues a value is
    // an entry named "".
    std::int32_t take_blank_entry() {
        EntryLine& blank = entry_;
        blank.name = kNone;
        blank.value_count = 0;
        blank.rest_in_last = false;
        blank.line = reader_.number() - 1;
        return take_entry(blank);
    }

    // The first heading may span lines: a section name holding LF is written
    // so. It runs to the first line that ends in "]".
    std::int32_t first_heading(Line line) {
        if (line.size >= 2 && line.data[line.size - 1] == ']') return events_.section(line.data + 1, line.size - 2);
        scratch_.clear();
        if (!scratch_.append(line.data + 1, line.size - 1) || !scratch_.push('\n')) return INICODEC_OUT_OF_MEMORY;
        for (;;) {
            const LineReader::Next next = reader_.next(line);
            // No line ends the heading: line 1 is not one.
            if (next == LineReader::Next::end) return events_.note(PackNoteKind::text_before_heading, kNone, 1);
            if (next != LineReader::Next::line) return read_failure(next);
            if (reader_.line_has_nul()) return events_.note(PackNoteKind::nul_byte, kNone);
            if (line.size != 0 && line.data[line.size - 1] == ']') {
                if (!scratch_.append(line.data, line.size - 1)) return INICODEC_OUT_OF_MEMORY;
                return events_.section(scratch_.data(), scratch_.size());
            }
            if (!scratch_.append(line.data, line.size) || !scratch_.push('\n')) return INICODEC_OUT_OF_MEMORY;
        }
    }

    // An entry goes out at once, or is held while lines may continue it.
    std::int32_t take_entry(const EntryLine& entry) {
        if (reading_ == Reading::lines_are_entries) return events_.entry(entry);
        std::int32_t result = flush_held();
        if (result != INICODEC_OK) return result;
        return held_.hold(entry) ? INICODEC_OK : INICODEC_OUT_OF_MEMORY;
    }

    std::int32_t flush_held() {
        if (!held_.held()) return INICODEC_OK;
        held_.release();
        held_.view(held_view_);
        return events_.entry(held_view_);
    }

    std::int32_t end_section() {
        const std::int32_t result = flush_held();
        return result == INICODEC_OK ? events_.end_section() : result;
    }

    static constexpr Line kNone{nullptr, 0};

    LineReader& reader_;
    PlainArray<std::uint8_t>& scratch_;
    HeldEntry& held_;
    PassEvents& events_;
    Reading reading_;
    EntryLine entry_{};      // the line being read
    EntryLine held_view_{};  // the held entry, going out
    bool joined_ = false;
};

// ---- The passes ----------------------------------------------------------------

// Tells notes to the packer's caller.
class Teller {
public:
    Teller(PackListener listener, void* context) : listener_(listener), context_(context) {}
    bool listening() const { return listener_ != nullptr; }
    void tell(PackNoteKind kind, std::uint64_t line, const Line& text = {nullptr, 0},
              const Line& section = {nullptr, 0}) const {
        if (listener_ == nullptr) return;
        const PackNote note{kind, line, text.data, text.size, section.data, section.size};
        listener_(context_, note);
    }

private:
    PackListener listener_;
    void* context_;
};

// Builds the entry record of `entry` with its values in `record` (room for
// kMaxEntryBytes). `string_datum(text, datum)` gives a string value's datum;
// its result other than INICODEC_OK stops the record. Returns that result.
template <typename StringDatum>
std::int32_t make_entry_record(std::uint32_t name_offset, const EntryLine& entry, std::uint8_t* record,
                               std::size_t& size, StringDatum&& string_datum) {
    store_u16(record, static_cast<std::uint16_t>(name_offset));
    record[2] = static_cast<std::uint8_t>(entry.value_count);
    std::uint8_t* p = record + kEntryRecordSize;
    for (std::size_t i = 0; i < entry.value_count; ++i, p += kValueRecordSize) {
        const Line& text = entry.values[i];
        Value value = type_value(text.data, text.size);
        if (value.type == kBiniString) {
            const std::int32_t result = string_datum(text, value.datum);
            if (result != INICODEC_OK) return result;
        }
        p[0] = value.type;
        store_u32(p + 1, value.datum);
    }
    size = static_cast<std::size_t>(p - record);
    return INICODEC_OK;
}

// The first pass: learns the strings, places the names, counts the entries
// of each section and the bytes of the records, tells the warnings and finds
// what the format cannot hold. While the records stay within the limit it
// also keeps them, string values as string indices, so that the second
// pass need not read the text again.
class Survey final : public PassEvents {
public:
    Survey(LineReader& reader, StringTable& strings, const PackLimits& limits, const Teller& teller)
        : reader_(reader), strings_(strings), limits_(limits), teller_(teller) {
        keep_records_ = limits_.records_in_memory != 0;
        // Records take about a third of their text: room for them at once
        // spares copying them as they grow (a failure here only means growing).
        const std::uint64_t expected = reader_.text_size() / 2;
        if (keep_records_) {
            records_.reserve(expected < limits_.records_in_memory ? static_cast<std::size_t>(expected)
                                                                  : limits_.records_in_memory);
        }
    }

    // Ready for another survey of the same text.
    void reset() {
        strings_.clear();
        names_size_ = records_size_ = entries_ = 0;
        entry_counts_.clear();
        name_order_.clear();
        value_order_.clear();
        records_.clear();
        keep_records_ = limits_.records_in_memory != 0;
        fault_line_ = 0;
    }

    std::int32_t section(const std::uint8_t* name, std::size_t size) override {
        entries_ = 0;
        std::int32_t result = add_name(name, size, reader_.number(), section_name_);
        if (result == INICODEC_OK) result = add_records(kSectionRecordSize, reader_.number());
        if (result == INICODEC_OK && keep_records_) {
            section_at_ = records_.size();
            const std::uint16_t offset = static_cast<std::uint16_t>(strings_[section_name_].offset);
            const std::uint8_t record[kSectionRecordSize] = {static_cast<std::uint8_t>(offset),
                                                             static_cast<std::uint8_t>(offset >> 8), 0, 0};
            keep(record, sizeof record);
        }
        return result;
    }

    std::int32_t end_section() override {
        if (keep_records_) {
            records_[section_at_ + 2] = static_cast<std::uint8_t>(entries_);
            records_[section_at_ + 3] = static_cast<std::uint8_t>(entries_ >> 8);
        }
        return entry_counts_.push(static_cast<std::uint16_t>(entries_)) ? INICODEC_OK : INICODEC_OUT_OF_MEMORY;
    }

    std::int32_t entry(const EntryLine& entry) override {
        if (++entries_ > limits_.entries_per_section) return fail(PackNoteKind::too_many_entries, entry.line);
        std::uint32_t name = 0;
        std::int32_t result = add_name(entry.name.data, entry.name.size, entry.line, name);
        if (result == INICODEC_OK) {
            result = add_records(kEntryRecordSize + entry.value_count * kValueRecordSize, entry.line);
        }
        if (result != INICODEC_OK) return result;
        std::uint8_t record[kMaxEntryBytes];
        std::size_t size = 0;
        const auto add_string = [&](const Line& text, std::uint32_t& datum) {
            const std::int32_t added = add_value_string(text.data, text.size, entry.line, datum);
            if (added == INICODEC_OK && teller_.listening() && looks_numeric(text.data, text.size)) {
                teller_.tell(PackNoteKind::numeric_looking_string, entry.line, text);
            }
            return added;
        };
        result = make_entry_record(strings_[name].offset, entry, record, size, add_string);
        if (result != INICODEC_OK) return result;
        if (entry.rest_in_last) {
            teller_.tell(PackNoteKind::values_past_255, entry.line, entry.values[entry.value_count - 1]);
        }
        if (keep_records_) keep(record, size);
        return INICODEC_OK;
    }

    std::int32_t note(PackNoteKind kind, const Line& text, std::uint64_t line) override {
        if (line == 0) line = reader_.number();
        if (is_pack_error(kind)) return fail(kind, line);
        Line section{nullptr, 0};
        if (kind == PackNoteKind::heading_not_after_blank) {
            const StringInfo& info = strings_[section_name_];
            section = {strings_.bytes(info), static_cast<std::size_t>(info.size)};
        }
        teller_.tell(kind, line, text, section);
        return INICODEC_OK;
    }

    // Places the strings used only as values after the names; the text does
    // not pack when one of them would start past a 32-bit offset.
    std::int32_t place_values() {
        std::uint64_t offset = names_size_;
        for (std::size_t i = 0; i < value_order_.size(); ++i) {
            StringInfo& info = strings_[value_order_[i]];
            if (info.name) continue;
            if (offset >= limits_.offset_limit || offset >= kNoOffset) {
                return fail(PackNoteKind::past_4_gib, info.first_line);
            }
            info.offset = static_cast<std::uint32_t>(offset);
            offset += info.size + 1;
        }
        return INICODEC_OK;
    }

    // Why the text does not pack, after kTextNotPackable.
    PackNoteKind fault() const { return fault_; }
    std::uint64_t fault_line() const { return fault_line_; }

    std::uint64_t records_size() const { return records_size_; }
    const PlainArray<std::uint16_t>& entry_counts() const { return entry_counts_; }
    const PlainArray<std::uint32_t>& name_order() const { return name_order_; }
    const PlainArray<std::uint32_t>& value_order() const { return value_order_; }
    // The records, string values as string indices; null when not kept.
    PlainArray<std::uint8_t>* kept_records() { return keep_records_ ? &records_ : nullptr; }

private:
    std::int32_t fail(PackNoteKind kind, std::uint64_t line) {
        fault_ = kind;
        fault_line_ = line;
        return kTextNotPackable;
    }

    // Keeps records while they fit the limit and there is memory; the second
    // pass reads the text again otherwise.
    void keep(const std::uint8_t* record, std::size_t size) {
        if (records_.size() + size > limits_.records_in_memory || !records_.append(record, size)) {
            keep_records_ = false;
            records_.release();
        }
    }

    // Names take their place in the block at first use as a name.
    std::int32_t add_name(const std::uint8_t* name, std::size_t size, std::uint64_t line, std::uint32_t& index) {
        bool added = false;
        if (!strings_.find_or_add(name, size, line, index, added)) return INICODEC_OUT_OF_MEMORY;
        StringInfo& info = strings_[index];
        if (info.name) return INICODEC_OK;
        if (names_size_ >= limits_.name_offset_limit || names_size_ > 0xFFFFu) {
            return fail(PackNoteKind::names_past_16_bits, line);
        }
        info.name = true;
        info.offset = static_cast<std::uint32_t>(names_size_);
        names_size_ += info.size + 1;
        return name_order_.push(index) ? INICODEC_OK : INICODEC_OUT_OF_MEMORY;
    }

    std::int32_t add_value_string(const std::uint8_t* text, std::size_t size, std::uint64_t line,
                                  std::uint32_t& index) {
        bool added = false;
        if (!strings_.find_or_add(text, size, line, index, added)) return INICODEC_OUT_OF_MEMORY;
        if (!added) return INICODEC_OK;
        return value_order_.push(index) ? INICODEC_OK : INICODEC_OUT_OF_MEMORY;
    }

    std::int32_t add_records(std::size_t size, std::uint64_t line) {
        records_size_ += size;
        // The string block's offset is a 32-bit field.
        if (kBiniHeaderSize + records_size_ >= limits_.offset_limit) return fail(PackNoteKind::past_4_gib, line);
        return INICODEC_OK;
    }

    LineReader& reader_;
    StringTable& strings_;
    const PackLimits limits_;  // a copy: callers may pass a temporary
    const Teller& teller_;
    std::uint32_t section_name_ = 0;
    std::uint64_t entries_ = 0;
    std::uint64_t names_size_ = 0;
    std::uint64_t records_size_ = 0;
    PlainArray<std::uint16_t> entry_counts_;
    PlainArray<std::uint32_t> name_order_;
    PlainArray<std::uint32_t> value_order_;
    PlainArray<std::uint8_t> records_;
    bool keep_records_ = false;
    std::size_t section_at_ = 0;
    PackNoteKind fault_ = PackNoteKind::nul_byte;
    std::uint64_t fault_line_ = 0;
};

constexpr std::size_t kOutputBufferSize = std::size_t{64} << 10;

// Bytes on their way to the sink, in blocks.
class BlockWriter {
public:
    explicit BlockWriter(ByteSink& sink) : sink_(sink), buffer_(allocate_array<std::uint8_t>(kOutputBufferSize)) {}
    bool has_memory() const { return buffer_ != nullptr; }

    void write(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        if (size == 0) return;  // an empty string may have no bytes at all
        if (size <= kOutputBufferSize - used_) {
            std::memcpy(buffer_.get() + used_, bytes, size);
            used_ += size;
            return;
        }
        if (!flush()) return;
        if (size >= kOutputBufferSize) {
            failed_ = failed_ || !sink_.write(bytes, size);
            return;
        }
        std::memcpy(buffer_.get(), bytes, size);
        used_ = size;
    }
    void put_u8(std::uint8_t value) { write(&value, 1); }
    void put_u32(std::uint32_t value) {
        std::uint8_t bytes[4];
        store_u32(bytes, value);
        write(bytes, 4);
    }

    bool flush() {
        if (used_ != 0 && !failed_) failed_ = !sink_.write(buffer_.get(), used_);
        used_ = 0;
        return !failed_;
    }
    bool failed() const { return failed_; }

private:
    ByteSink& sink_;
    HeapArray<std::uint8_t> buffer_;
    std::size_t used_ = 0;
    bool failed_ = false;
};

// Replaces the string indices of the kept records by the strings' offsets.
void place_kept_strings(PlainArray<std::uint8_t>& records, StringTable& strings) {
    std::uint8_t* p = records.data();
    std::uint8_t* const end = p + records.size();
    while (p < end) {
        std::uint32_t entries = section_entries(p);
        p += kSectionRecordSize;
        for (; entries != 0; --entries) {
            std::uint8_t* value = p + kEntryRecordSize;
            p += entry_size(p);
            for (; value < p; value += kValueRecordSize) {
                if (value_type(value) == kBiniString) store_u32(value + 1, strings[value_datum(value)].offset);
            }
        }
    }
}

// The second pass without kept records: writes them in text order as the
// text is read again, checked to be the one the first pass saw.
class Emit final : public PassEvents {
public:
    Emit(StringTable& strings, const PlainArray<std::uint16_t>& entry_counts, BlockWriter& out)
        : strings_(strings), entry_counts_(entry_counts), out_(out) {}

    std::int32_t section(const std::uint8_t* name, std::size_t size) override {
        if (section_ == entry_counts_.size()) return INICODEC_INPUT_ERROR;  // the text changed
        std::uint32_t offset = 0;
        if (!name_offset(name, size, offset)) return INICODEC_INPUT_ERROR;
        entries_left_ = entry_counts_[section_++];
        std::uint8_t record[kSectionRecordSize];
        store_u16(record, static_cast<std::uint16_t>(offset));
        store_u16(record + 2, static_cast<std::uint16_t>(entries_left_));
        out_.write(record, sizeof record);
        return INICODEC_OK;
    }

    std::int32_t end_section() override { return entries_left_ == 0 ? INICODEC_OK : INICODEC_INPUT_ERROR; }

    std::int32_t entry(const EntryLine& entry) override {
        std::uint32_t offset = 0;
        if (entries_left_ == 0 || !name_offset(entry.name.data, entry.name.size, offset)) return INICODEC_INPUT_ERROR;
        --entries_left_;
        std::uint8_t record[kMaxEntryBytes];
        std::size_t size = 0;
        const std::int32_t result =
            make_entry_record(offset, entry, record, size, [&](const Line& text, std::uint32_t& datum) {
                std::uint32_t index = 0;
                if (!strings_.find(text.data, text.size, index)) return INICODEC_INPUT_ERROR;
                datum = strings_[index].offset;
                return INICODEC_OK;
            });
        if (result != INICODEC_OK) return result;
        out_.write(record, size);
        return out_.failed() ? INICODEC_OUTPUT_ERROR : INICODEC_OK;
    }

    std::int32_t note(PackNoteKind kind, const Line&, std::uint64_t) override {
        // Told by the first pass, which found no fault: one now means the text changed.
        return is_pack_error(kind) ? INICODEC_INPUT_ERROR : INICODEC_OK;
    }

    bool all_sections_seen() const { return section_ == entry_counts_.size(); }

private:
    bool name_offset(const std::uint8_t* name, std::size_t size, std::uint32_t& offset) const {
        std::uint32_t index = 0;
        if (!strings_.find(name, size, index) || !strings_[index].name) return false;
        offset = strings_[index].offset;
        return true;
    }

    StringTable& strings_;
    const PlainArray<std::uint16_t>& entry_counts_;
    BlockWriter& out_;
    std::size_t section_ = 0;
    std::uint32_t entries_left_ = 0;
};

// The packer's state between its passes.
class Packer {
public:
    Packer(ByteSource& input, PackListener listener, void* context, const PackLimits& limits)
        : reader_(input), teller_(listener, context), survey_(reader_, strings_, limits, teller_) {}

    // Surveys the text as entries, and where that passes the format's
    // limits, again with values continued further; tells the last fault.
    std::int32_t first_pass() {
        if (!reader_.has_memory()) return INICODEC_OUT_OF_MEMORY;
        std::int32_t result = survey(Reading::lines_are_entries);
        for (const Reading further : {Reading::lines_continue_values, Reading::every_line_continues_values}) {
            // A NUL byte or text before the first heading stays, however the text is read.
            if (result != kTextNotPackable || survey_.fault() == PackNoteKind::nul_byte ||
                survey_.fault() == PackNoteKind::text_before_heading) {
                break;
            }
            if (!reader_.rewind()) return INICODEC_INPUT_ERROR;
            teller_.tell(PackNoteKind::warnings_withdrawn, reader_.number());
            survey_.reset();
            result = survey(further);
        }
        if (result == kTextNotPackable) teller_.tell(survey_.fault(), survey_.fault_line());
        return result;
    }

    std::int32_t second_pass(ByteSink& sink) {
        BlockWriter out(sink);
        if (!out.has_memory()) return INICODEC_OUT_OF_MEMORY;
        out.write(kBiniMagic, sizeof kBiniMagic);
        out.put_u32(kBiniVersion);
        out.put_u32(static_cast<std::uint32_t>(kBiniHeaderSize + survey_.records_size()));
        if (PlainArray<std::uint8_t>* records = survey_.kept_records()) {
            place_kept_strings(*records, strings_);
            out.write(records->data(), records->size());
        } else {
            if (!reader_.rewind()) return INICODEC_INPUT_ERROR;
            Emit emit(strings_, survey_.entry_counts(), out);
            const std::int32_t result = TextWalk(reader_, scratch_, held_, emit, reading_).run();
            if (result != INICODEC_OK) return result;
            if (!emit.all_sections_seen()) return INICODEC_INPUT_ERROR;
        }
        write_strings(survey_.name_order(), true, out);
        write_strings(survey_.value_order(), false, out);
        return out.flush() ? INICODEC_OK : INICODEC_OUTPUT_ERROR;
    }

private:
    std::int32_t survey(Reading reading) {
        reading_ = reading;
        const std::int32_t result = TextWalk(reader_, scratch_, held_, survey_, reading).run();
        return result == INICODEC_OK ? survey_.place_values() : result;
    }

    // Names in the order they were placed, then the strings used only as values.
    void write_strings(const PlainArray<std::uint32_t>& order, bool names, BlockWriter& out) {
        for (std::size_t i = 0; i < order.size(); ++i) {
            const StringInfo& info = strings_[order[i]];
            if (!names && info.name) continue;
            out.write(strings_.bytes(info), static_cast<std::size_t>(info.size));
            out.put_u8(0);
        }
    }

    LineReader reader_;
    StringTable strings_;
    PlainArray<std::uint8_t> scratch_;  // the first heading, when it spans lines
    HeldEntry held_;
    Teller teller_;
    Survey survey_;
    Reading reading_ = Reading::lines_are_entries;
};

}  // namespace

std::int32_t pack_text(ByteSource& input, ByteSink& output, PackListener listener, void* context,
                       const PackLimits& limits) {
    HeapObject<Packer> packer = make_object<Packer>(input, listener, context, limits);
    if (packer == nullptr) return INICODEC_OUT_OF_MEMORY;
    const std::int32_t result = packer->first_pass();
    return result == INICODEC_OK ? packer->second_pass(output) : result;
}

std::int32_t pack_text_file(const char* input_path, const char* output_path, PackListener listener,
                            void* context) {
    InputFile input;
    if (input_path == nullptr || !input.open(input_path)) return INICODEC_INPUT_ERROR;
    HeapObject<Packer> packer = make_object<Packer>(input, listener, context, PackLimits());
    if (packer == nullptr) return INICODEC_OUT_OF_MEMORY;
    std::int32_t result = packer->first_pass();
    if (result != INICODEC_OK) return result;  // refused: no output is made

    // As the library's exports do: a new path is created at once, an
    // existing one is refused when it is the input itself.
    if (output_path == nullptr) return INICODEC_OUTPUT_ERROR;
    OutputFile output;
    const OutputFile::NewFile created = output.create_new(output_path);
    if (created == OutputFile::NewFile::kFailed) return INICODEC_OUTPUT_ERROR;
    if (created == OutputFile::NewFile::kExists) {
        if (input.is_same_file_as(output_path)) return INICODEC_SAME_FILE;
        if (!output.create(output_path)) return INICODEC_OUTPUT_ERROR;
    }
    result = packer->second_pass(output);
    const bool closed = output.close();
    return result == INICODEC_OK && !closed ? INICODEC_OUTPUT_ERROR : result;
}

}  // namespace inicodec
