// Text INI back to BINI, in two passes over the text. The first learns every
// string, the entry count of every section and the size of the records, and
// finds anything the format cannot hold before a byte is written; the
// second writes the header, the records and the string block in file order.
// So the output streams out (a pipe will do), and memory holds the distinct
// strings, not the text.
#include "packer.h"

#include "bini/number_format.h"
#include "bini/records.h"
#include "frame/file_io.h"
#include "frame/little_endian.h"
#include "frame/memory.h"
#include "inicodec.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace inicodec {
namespace {

// ---- Memory ------------------------------------------------------------------

// A growing array of plain values; `push` fails by value.
template <typename T>
class PlainArray {
public:
    PlainArray() = default;
    PlainArray(const PlainArray&) = delete;
    PlainArray& operator=(const PlainArray&) = delete;
    ~PlainArray() { std::free(data_); }

    bool push(const T& value) {
        if (size_ == capacity_ && !reserve(size_ + 1)) return false;
        data_[size_++] = value;
        return true;
    }
    // Appends `count` values; false, with nothing appended, without memory.
    bool append(const T* values, std::size_t count) {
        if (count > capacity_ - size_ && !reserve(size_ + count)) return false;
        if (count != 0) std::memcpy(data_ + size_, values, count * sizeof(T));
        size_ += count;
        return true;
    }
    bool reserve(std::size_t wanted) {
        if (wanted <= capacity_) return true;
        std::size_t capacity = capacity_ < 16 ? 16 : capacity_;
        while (capacity < wanted) {
            if (capacity > SIZE_MAX / 2 / sizeof(T)) return false;
            capacity *= 2;
        }
        void* grown = std::realloc(data_, capacity * sizeof(T));
        if (grown == nullptr) return false;
        data_ = static_cast<T*>(grown);
        capacity_ = capacity;
        return true;
    }
    void clear() { size_ = 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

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
                begin_ = scan_ = at + 1;
                ++number_;
                return Next::line;
            }
            scan_ = end_;
            if (at_end_) {
                if (begin_ == end_) return Next::end;
                line = {buffer_.get() + begin_, end_ - begin_};  // the last line, without a line end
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
};

// ---- Values --------------------------------------------------------------------

bool is_digit(std::uint8_t c) { return static_cast<unsigned>(c - '0') < 10; }

// Whether `text` is what "%d" prints for some 32-bit integer: no sign but a
// leading '-', no leading zeros, no "-0".
bool parse_int(const std::uint8_t* text, std::size_t size, std::int32_t& out) {
    const bool negative = size != 0 && text[0] == '-';
    const std::size_t digits = size - negative;
    if (digits == 0 || digits > 10 || (text[negative] == '0' && (digits > 1 || negative))) return false;
    std::uint64_t magnitude = 0;
    for (std::size_t i = negative; i < size; ++i) {
        if (!is_digit(text[i])) return false;
        magnitude = magnitude * 10 + (text[i] - '0');
    }
    if (magnitude > (negative ? 2147483648u : 2147483647u)) return false;
    out = static_cast<std::int32_t>(negative ? 0 - magnitude : magnitude);
    return true;
}

bool formats_as(float value, const std::uint8_t* text, std::size_t size) {
    char formatted[kMaxNumberText];
    return format_float(value, formatted) == size && std::memcmp(formatted, text, size) == 0;
}

// A whole number of up to 39 digits that a float holds exactly (from 2^24 up
// every float is whole; 10^9 and up is always that far).
bool whole_float(const std::uint8_t* digits, std::size_t count, float& out) {
    std::uint32_t limbs[5] = {};  // little-endian 32-bit limbs: 10^39 < 2^130
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t carry = static_cast<std::uint64_t>(digits[i] - '0');
        for (std::uint32_t& limb : limbs) {
            const std::uint64_t product = std::uint64_t{limb} * 10 + carry;
            limb = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
    }
    if (limbs[4] != 0) return false;
    int top = 127;  // the highest set bit
    while (top >= 0 && (limbs[top / 32] >> (top % 32) & 1) == 0) --top;
    if (top < 23) return false;
    // 24 significant bits at most: every bit below them is zero.
    for (int bit = 0; bit < top - 23; ++bit) {
        if (limbs[bit / 32] >> (bit % 32) & 1) return false;
    }
    std::uint32_t mantissa = 0;
    for (int bit = top - 1; bit >= top - 23; --bit) mantissa = mantissa << 1 | (limbs[bit / 32] >> (bit % 32) & 1);
    const std::uint32_t bits = static_cast<std::uint32_t>(top + 127) << 23 | mantissa;
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

// Whether `text` is what BINIToFile prints for some float; `out` is then one
// such float, the same one for the same text.
bool parse_float(const std::uint8_t* text, std::size_t size, float& out) {
    const bool negative = size != 0 && text[0] == '-';
    const std::uint8_t* p = text + negative;
    const std::size_t n = size - negative;
    if (n == 3 && (std::memcmp(p, "inf", 3) == 0 || std::memcmp(p, "nan", 3) == 0)) {
        const std::uint32_t bits = (p[0] == 'i' ? 0x7F800000u : 0x7FC00000u) | (negative ? 0x80000000u : 0u);
        std::memcpy(&out, &bits, sizeof out);
        return true;
    }
    // Whole digits (no leading zero but a lone one), a point, six decimals.
    if (n < 8 || p[n - 7] != '.') return false;
    const std::size_t whole = n - 7;
    if (whole > 39 || (p[0] == '0' && whole > 1)) return false;
    std::uint64_t millionths = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == whole) continue;
        if (!is_digit(p[i])) return false;
        if (i < 16) millionths = millionths * 10 + (p[i] - '0');
    }
    float value;
    if (whole <= 9) {
        // Below 2^53, so exact in a double; the division rounds once, the
        // narrowing may round again, so the neighbours are tried too.
        value = static_cast<float>(static_cast<double>(millionths) / 1e6);
        if (negative) value = -value;
        if (formats_as(value, text, size)) {
            out = value;
            return true;
        }
        for (const float toward : {-HUGE_VALF, HUGE_VALF}) {
            const float neighbour = std::nextafter(value, toward);
            if (formats_as(neighbour, text, size)) {
                out = neighbour;
                return true;
            }
        }
        return false;
    }
    if (!whole_float(p, whole, value)) return false;
    if (negative) value = -value;
    if (!formats_as(value, text, size)) return false;
    out = value;
    return true;
}

// Numbers that BINIToFile would not print this way: a sign, leading zeros,
// another count of decimals, an exponent. Told about with -v.
bool looks_numeric(const std::uint8_t* text, std::size_t size) {
    std::size_t i = 0;
    if (i < size && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < size && is_digit(text[i])) ++i, ++digits;
    if (i < size && text[i] == '.') {
        ++i;
        while (i < size && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < size && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < size && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < size && is_digit(text[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == size;
}

struct Value {
    BiniValueType type;
    std::uint32_t datum;  // for strings, filled in by the second pass
};

// The stored form of one value's text.
Value type_value(const std::uint8_t* text, std::size_t size) {
    // The longest is "-" and FLT_MAX's 39 digits with ".000000".
    if (size == 0 || size > 47) return {kBiniString, 0};
    const std::uint8_t first = text[0];
    if (!is_digit(first) && first != '-' && first != 'i' && first != 'n') return {kBiniString, 0};
    std::int32_t integer;
    if (parse_int(text, size, integer)) return {kBiniInteger, static_cast<std::uint32_t>(integer)};
    float single;
    if (parse_float(text, size, single)) {
        std::uint32_t bits;
        std::memcpy(&bits, &single, sizeof bits);
        return {kBiniFloat, bits};
    }
    return {kBiniString, 0};
}

// ---- Strings -------------------------------------------------------------------

constexpr std::uint32_t kNoOffset = 0xFFFFFFFFu;

struct StringInfo {
    std::uint64_t at;          // in the arena
    std::uint64_t size;        // without the NUL
    std::uint64_t first_line;  // where it is first used
    std::uint32_t hash;
    std::uint32_t offset;      // in the string block; kNoOffset until placed
    bool name;
};

std::uint64_t hash_bytes(const std::uint8_t* p, std::size_t size) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
    std::uint64_t h = size * kMultiplier;
    for (; size >= 8; p += 8, size -= 8) {
        h = (h ^ load_u64(p)) * kMultiplier;
        h ^= h >> 32;
    }
    if (size != 0) {
        std::uint8_t tail[8] = {};
        std::memcpy(tail, p, size);
        h = (h ^ load_u64(tail)) * kMultiplier;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9u;
    return h ^ (h >> 32);
}

// Each distinct string once, with where it goes in the string block.
class StringTable {
public:
    // The index of the string, added where new; false without memory.
    bool find_or_add(const std::uint8_t* text, std::size_t size, std::uint64_t line, std::uint32_t& index,
                     bool& added) {
        const auto hash = static_cast<std::uint32_t>(hash_bytes(text, size));
        added = false;
        std::size_t slot = 0;
        if (find(text, size, hash, slot, index)) return true;
        if ((strings_.size() + 1) * 2 > slot_count_) {
            if (!grow()) return false;
            find(text, size, hash, slot, index);
        }
        if (strings_.size() >= kNoOffset) return false;
        const StringInfo info{arena_.size(), size, line, hash, kNoOffset, false};
        if (!arena_.append(text, size) || !strings_.push(info)) return false;
        index = static_cast<std::uint32_t>(strings_.size() - 1);
        slots_[slot] = index + 1;
        added = true;
        return true;
    }

    // The index of a string the first pass added; false when it did not.
    bool find(const std::uint8_t* text, std::size_t size, std::uint32_t& index) const {
        std::size_t slot = 0;
        return find(text, size, static_cast<std::uint32_t>(hash_bytes(text, size)), slot, index);
    }

    void clear() {
        arena_.clear();
        strings_.clear();
        if (slot_count_ != 0) std::memset(slots_.get(), 0, slot_count_ * sizeof(std::uint32_t));
    }

    StringInfo& operator[](std::uint32_t index) { return strings_[index]; }
    const std::uint8_t* bytes(const StringInfo& info) const { return arena_.data() + info.at; }

private:
    // The string's index, or the empty slot where it would go.
    bool find(const std::uint8_t* text, std::size_t size, std::uint32_t hash, std::size_t& slot,
              std::uint32_t& index) const {
        if (slot_count_ == 0) return false;
        for (slot = hash & (slot_count_ - 1); slots_[slot] != 0; slot = (slot + 1) & (slot_count_ - 1)) {
            const StringInfo& info = strings_[slots_[slot] - 1];
            if (info.hash == hash && info.size == size &&
                (size == 0 || std::memcmp(arena_.data() + info.at, text, size) == 0)) {
                index = slots_[slot] - 1;
                return true;
            }
        }
        return false;
    }

    bool grow() {
        const std::size_t count = slot_count_ == 0 ? 1024 : slot_count_ * 2;
        HeapArray<std::uint32_t> slots = allocate_array<std::uint32_t>(count);
        if (slots == nullptr) return false;
        std::memset(slots.get(), 0, count * sizeof(std::uint32_t));
        for (std::size_t i = 0; i < strings_.size(); ++i) {
            std::size_t slot = strings_[i].hash & (count - 1);
            while (slots[slot] != 0) slot = (slot + 1) & (count - 1);
            slots[slot] = static_cast<std::uint32_t>(i + 1);
        }
        slots_ = static_cast<HeapArray<std::uint32_t>&&>(slots);
        slot_count_ = count;
        return true;
    }

    PlainArray<std::uint8_t> arena_;
    PlainArray<StringInfo> strings_;
    HeapArray<std::uint32_t> slots_;  // index + 1; 0 is empty
    std::size_t slot_count_ = 0;      // a power of two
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

bool has_nul(const Line& line) { return line.size != 0 && std::memchr(line.data, 0, line.size) != nullptr; }

// How lines without " = " after an entry with values are read. As entries
// without values first; where the names then pass the 16-bit offsets, as
// the continuation of that entry's last value, which is how a string value
// holding LF is written.
enum class Reading { lines_are_entries, lines_continue_values };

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
        if (has_nul(line)) return events_.note(PackNoteKind::nul_byte, kNone);
        if (line.size == 0 || line.data[0] != '[') return events_.note(PackNoteKind::text_before_heading, kNone, 1);
        std::int32_t result = first_heading(line);
        if (result != INICODEC_OK) return result;

        bool blank_pending = false;  // a blank line: it closes the section if a heading or the end follows
        for (;;) {
            next = reader_.next(line);
            if (next == LineReader::Next::end) return end_section();
            if (next != LineReader::Next::line) return read_failure(next);
            if (has_nul(line)) return events_.note(PackNoteKind::nul_byte, kNone);
            if (blank_pending) {
                blank_pending = false;
                if (heading_shaped(line)) {
                    result = end_section();
                    if (result == INICODEC_OK) result = events_.section(line.data + 1, line.size - 2);
                    if (result != INICODEC_OK) return result;
                    continue;
                }
                // The blank line was an entry named "".
                EntryLine& blank = entry_;
                blank.name = kNone;
                blank.value_count = 0;
                blank.rest_in_last = false;
                blank.line = reader_.number() - 1;
                result = take_entry(blank);
                if (result != INICODEC_OK) return result;
            }
            if (line.size == 0) {
                blank_pending = true;
                continue;
            }
            if (reading_ == Reading::lines_continue_values && held_.held() && held_.has_values() &&
                find_name_separator(line) == nullptr) {
                if (!joined_) {
                    joined_ = true;
                    result = events_.note(PackNoteKind::lines_continue_values, line);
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
            if (has_nul(line)) return events_.note(PackNoteKind::nul_byte, kNone);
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

// The first pass: learns the strings, places the names, counts the entries
// of each section and the bytes of the records, and finds what the format
// cannot hold. It tells nothing: a text may be surveyed twice (see Reading),
// and only the last survey's fault is told.
class Survey final : public PassEvents {
public:
    Survey(LineReader& reader, StringTable& strings, const PackLimits& limits)
        : reader_(reader), strings_(strings), limits_(limits) {}

    // Ready for another survey of the same text.
    void reset() {
        strings_.clear();
        names_size_ = records_size_ = entries_ = 0;
        entry_counts_.clear();
        name_order_.clear();
        value_order_.clear();
        fault_line_ = 0;
    }

    std::int32_t section(const std::uint8_t* name, std::size_t size) override {
        entries_ = 0;
        const std::int32_t result = add_name(name, size);
        return result == INICODEC_OK ? add_records(kSectionRecordSize) : result;
    }

    std::int32_t end_section() override {
        return entry_counts_.push(static_cast<std::uint16_t>(entries_)) ? INICODEC_OK : INICODEC_OUT_OF_MEMORY;
    }

    std::int32_t entry(const EntryLine& entry) override {
        if (++entries_ > limits_.entries_per_section) return fail(PackNoteKind::too_many_entries, entry.line);
        std::int32_t result = add_name(entry.name.data, entry.name.size);
        if (result == INICODEC_OK) result = add_records(kEntryRecordSize + entry.value_count * kValueRecordSize);
        for (std::size_t i = 0; i < entry.value_count && result == INICODEC_OK; ++i) {
            const Line& value = entry.values[i];
            if (type_value(value.data, value.size).type == kBiniString) result = add_value_string(value.data, value.size);
        }
        return result;
    }

    std::int32_t note(PackNoteKind kind, const Line&, std::uint64_t line) override {
        return is_pack_error(kind) ? fail(kind, line != 0 ? line : reader_.number()) : INICODEC_OK;
    }

    // Places the strings used only as values after the names; the text does
    // not pack when one of them would start past a 32-bit offset.
    std::int32_t place_values() {
        std::uint64_t offset = names_size_;
        for (std::size_t i = 0; i < value_order_.size(); ++i) {
            StringInfo& info = strings_[value_order_[i]];
            if (info.name) continue;
            if (offset >= limits_.offset_limit || offset >= kNoOffset) return fail(PackNoteKind::past_4_gib, info.first_line);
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

private:
    std::int32_t fail(PackNoteKind kind, std::uint64_t line) {
        fault_ = kind;
        fault_line_ = line;
        return kTextNotPackable;
    }

    // Names take their place in the block at first use as a name.
    std::int32_t add_name(const std::uint8_t* name, std::size_t size) {
        std::uint32_t index = 0;
        bool added = false;
        if (!strings_.find_or_add(name, size, reader_.number(), index, added)) return INICODEC_OUT_OF_MEMORY;
        StringInfo& info = strings_[index];
        if (info.name) return INICODEC_OK;
        if (names_size_ >= limits_.name_offset_limit || names_size_ > 0xFFFFu) {
            return fail(PackNoteKind::names_past_16_bits, reader_.number());
        }
        info.name = true;
        info.offset = static_cast<std::uint32_t>(names_size_);
        names_size_ += info.size + 1;
        return name_order_.push(index) ? INICODEC_OK : INICODEC_OUT_OF_MEMORY;
    }

    std::int32_t add_value_string(const std::uint8_t* text, std::size_t size) {
        std::uint32_t index = 0;
        bool added = false;
        if (!strings_.find_or_add(text, size, reader_.number(), index, added)) return INICODEC_OUT_OF_MEMORY;
        if (!added) return INICODEC_OK;
        return value_order_.push(index) ? INICODEC_OK : INICODEC_OUT_OF_MEMORY;
    }

    std::int32_t add_records(std::size_t size) {
        records_size_ += size;
        // The string block's offset is a 32-bit field.
        if (kBiniHeaderSize + records_size_ >= limits_.offset_limit) {
            return fail(PackNoteKind::past_4_gib, reader_.number());
        }
        return INICODEC_OK;
    }

    LineReader& reader_;
    StringTable& strings_;
    const PackLimits& limits_;
    std::uint64_t entries_ = 0;
    std::uint64_t names_size_ = 0;
    std::uint64_t records_size_ = 0;
    PlainArray<std::uint16_t> entry_counts_;
    PlainArray<std::uint32_t> name_order_;
    PlainArray<std::uint32_t> value_order_;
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
    void put_u16(std::uint16_t value) {
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
        write(bytes, 2);
    }
    void put_u32(std::uint32_t value) {
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                       static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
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

// The second pass: writes the records in text order and tells the
// warnings. The text is read again, so it is checked to be the one the
// first pass saw.
class Emit final : public PassEvents {
public:
    Emit(const LineReader& reader, StringTable& strings, const PlainArray<std::uint16_t>& entry_counts,
         BlockWriter& out, PackListener listener, void* context)
        : reader_(reader), strings_(strings), entry_counts_(entry_counts), out_(out), listener_(listener),
          context_(context) {}

    std::int32_t section(const std::uint8_t* name, std::size_t size) override {
        if (section_ == entry_counts_.size()) return INICODEC_INPUT_ERROR;  // the text changed
        if (!find_name(name, size, section_name_)) return INICODEC_INPUT_ERROR;
        entries_left_ = entry_counts_[section_++];
        out_.put_u16(static_cast<std::uint16_t>(strings_[section_name_].offset));
        out_.put_u16(static_cast<std::uint16_t>(entries_left_));
        return INICODEC_OK;
    }

    std::int32_t end_section() override { return entries_left_ == 0 ? INICODEC_OK : INICODEC_INPUT_ERROR; }

    std::int32_t entry(const EntryLine& entry) override {
        std::uint32_t name = 0;
        if (entries_left_ == 0 || !find_name(entry.name.data, entry.name.size, name)) return INICODEC_INPUT_ERROR;
        --entries_left_;
        const std::uint32_t offset = strings_[name].offset;
        std::uint8_t record[kMaxEntryBytes];
        record[0] = static_cast<std::uint8_t>(offset);
        record[1] = static_cast<std::uint8_t>(offset >> 8);
        record[2] = static_cast<std::uint8_t>(entry.value_count);
        std::uint8_t* p = record + kEntryRecordSize;
        for (std::size_t i = 0; i < entry.value_count; ++i, p += kValueRecordSize) {
            const Line& text = entry.values[i];
            Value value = type_value(text.data, text.size);
            if (value.type == kBiniString) {
                std::uint32_t index = 0;
                if (!strings_.find(text.data, text.size, index)) return INICODEC_INPUT_ERROR;
                value.datum = strings_[index].offset;
                if (listener_ != nullptr && looks_numeric(text.data, text.size)) {
                    tell(PackNoteKind::numeric_looking_string, text, entry.line);
                }
            }
            p[0] = value.type;
            p[1] = static_cast<std::uint8_t>(value.datum);
            p[2] = static_cast<std::uint8_t>(value.datum >> 8);
            p[3] = static_cast<std::uint8_t>(value.datum >> 16);
            p[4] = static_cast<std::uint8_t>(value.datum >> 24);
        }
        if (entry.rest_in_last) tell(PackNoteKind::values_past_255, entry.values[entry.value_count - 1], entry.line);
        out_.write(record, static_cast<std::size_t>(p - record));
        return out_.failed() ? INICODEC_OUTPUT_ERROR : INICODEC_OK;
    }

    std::int32_t note(PackNoteKind kind, const Line& text, std::uint64_t line) override {
        // The first pass found no fault: one now means the text changed.
        if (is_pack_error(kind)) return INICODEC_INPUT_ERROR;
        tell(kind, text, line != 0 ? line : reader_.number());
        return INICODEC_OK;
    }

    bool all_sections_seen() const { return section_ == entry_counts_.size(); }

private:
    bool find_name(const std::uint8_t* name, std::size_t size, std::uint32_t& index) const {
        return strings_.find(name, size, index) && strings_[index].name;
    }

    void tell(PackNoteKind kind, const Line& text, std::uint64_t line) {
        if (listener_ == nullptr) return;
        PackNote note{kind, line, text.data, text.size, nullptr, 0};
        if (kind == PackNoteKind::heading_not_after_blank) {
            const StringInfo& section = strings_[section_name_];
            note.section = strings_.bytes(section);
            note.section_size = static_cast<std::size_t>(section.size);
        }
        listener_(context_, note);
    }

    const LineReader& reader_;
    StringTable& strings_;
    const PlainArray<std::uint16_t>& entry_counts_;
    BlockWriter& out_;
    PackListener listener_;
    void* context_;
    std::size_t section_ = 0;
    std::uint32_t section_name_ = 0;
    std::uint32_t entries_left_ = 0;
};

// The packer's state between its passes.
class Packer {
public:
    Packer(ByteSource& input, PackListener listener, void* context, const PackLimits& limits)
        : reader_(input), survey_(reader_, strings_, limits), listener_(listener), context_(context) {}

    // Surveys the text as entries, and where that passes the format's
    // limits, again with values continued; tells the last fault.
    std::int32_t first_pass() {
        if (!reader_.has_memory()) return INICODEC_OUT_OF_MEMORY;
        std::int32_t result = survey(Reading::lines_are_entries);
        if (result == kTextNotPackable && survey_.fault() != PackNoteKind::nul_byte &&
            survey_.fault() != PackNoteKind::text_before_heading) {
            if (!reader_.rewind()) return INICODEC_INPUT_ERROR;
            survey_.reset();
            result = survey(Reading::lines_continue_values);
        }
        if (result == kTextNotPackable && listener_ != nullptr) {
            const PackNote note{survey_.fault(), survey_.fault_line(), nullptr, 0, nullptr, 0};
            listener_(context_, note);
        }
        return result;
    }

    std::int32_t second_pass(ByteSink& sink) {
        BlockWriter out(sink);
        if (!out.has_memory()) return INICODEC_OUT_OF_MEMORY;
        if (!reader_.rewind()) return INICODEC_INPUT_ERROR;
        out.write(kBiniMagic, sizeof kBiniMagic);
        out.put_u32(kBiniVersion);
        out.put_u32(static_cast<std::uint32_t>(kBiniHeaderSize + survey_.records_size()));
        Emit emit(reader_, strings_, survey_.entry_counts(), out, listener_, context_);
        std::int32_t result = TextWalk(reader_, scratch_, held_, emit, reading_).run();
        if (result != INICODEC_OK) return result;
        if (!emit.all_sections_seen()) return INICODEC_INPUT_ERROR;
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
    Survey survey_;
    PackListener listener_;
    void* context_;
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
