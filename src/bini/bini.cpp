// BINI to text INI: the header check, then one pass over the records in file
// order, names and strings taken from the string block held in memory.
#include "bini.h"

#include "frame/big_buffer.h"
#include "frame/cpu.h"
#include "inicodec.h"
#include "number_format.h"
#include "parallel.h"

#include <cstring>
#include <memory>
#include <new>

namespace inicodec {

namespace {

// Names and strings of up to kShortText bytes are copied in whole blocks of
// kCopyBlock bytes: the string block and the output both have that much slack.
constexpr std::size_t kShortText = 56;
constexpr std::size_t kCopyBlock = 64;
constexpr std::size_t kBlockSlack = kCopyBlock;  // zeros after the string block

// Where the marks of a string block are: one bit per byte, set for each NUL
// and LF, so that the length of a string, or of its run up to an LF, is the
// distance to the next mark, found in one word. Small enough to be held in
// registers by the conversion loop.
struct StringMap {
    static constexpr std::uint8_t kNotShort = 0xFF;

    const std::uint8_t* bytes;
    const std::uint8_t* marks;
    std::size_t mapped;  // bytes covered; the marks from here on are all set
    // Names start in the first 64 KiB and recur on every line: where they
    // recur often enough to repay the table, their short lengths are looked
    // up directly, one entry for each 16-bit offset, kNotShort for the
    // others. Null without a table: names are then measured as strings are.
    const std::uint8_t* name_lengths;

    // The distance from `offset` (below `mapped`) to the next mark, or
    // kShortText when there is none before.
    std::size_t run(std::size_t offset) const {
        const std::uint64_t word = load_u64(marks + offset / 8) >> (offset % 8);  // 57 valid bits at least
        return number_detail::trailing_zeros(word | (std::uint64_t{1} << kShortText));
    }
    // The length of the string at `offset` when it is short, holds no LF and
    // is mapped; false for any other.
    bool short_length(std::uint32_t offset, std::size_t& length) const {
        if (offset >= mapped) return false;
        length = run(offset);
        return bytes[offset + length] == 0;
    }
    // The same for a name's offset.
    // The same for a name's offset, with or without the table (known to the
    // caller, so that each has a loop of its own).
    template <bool kNameTable>
    bool short_name_length(std::uint16_t offset, std::size_t& length) const {
        if (!kNameTable) return short_length(offset, length);
        length = name_lengths[offset];  // all 2^16 offsets have an entry
        return length != kNotShort;
    }
    bool has_name_table() const { return name_lengths != nullptr; }
};

// BINI files store names and strings once, in a trailing block of
// NUL-terminated strings addressed by offset, and refer to them over and
// over: the block is marked once (see StringMap) instead of measuring each
// string at each use.
class StringBlock {
public:
    // A block larger than this is mapped only this far: past it strings are
    // measured each time, so that the map stays at 4 MiB at most.
    static constexpr std::size_t kMaxMapped = std::size_t{32} << 20;

    // Whether a file with `records` bytes of records gets the name-length
    // table: filling its 2^16 entries costs about as much as measuring the
    // names of 2^16 record bytes one by one, so small files go without.
    static bool has_name_table(std::uint64_t records) { return records >= kNameTableFrom; }

    // The bytes its map takes: sized by the block (and the table by the
    // records), so that a small file's map is small too.
    static std::size_t map_size(std::size_t size, std::uint64_t records) {
        const std::size_t mapped = size < kMaxMapped ? size : kMaxMapped;
        return mapped / 8 + kMarksSlack + (has_name_table(records) ? kNameOffsets : 0);
    }

    // `bytes` has kBlockSlack readable bytes after `size`; `map_memory` holds
    // map_size(size, records) bytes and outlives the block.
    StringBlock(const std::uint8_t* bytes, std::size_t size, std::uint64_t records, std::uint8_t* map_memory)
        : bytes_(bytes), size_(size), mapped_(size < kMaxMapped ? size : kMaxMapped),
          names_(mapped_ < kNameOffsets ? mapped_ : kNameOffsets), marks_(map_memory),
          name_lengths_(has_name_table(records) ? map_memory + mapped_ / 8 + kMarksSlack : nullptr) {
        mark();
        if (name_lengths_ != nullptr) measure_names();
    }

    StringMap map() const { return {bytes_, marks_, mapped_, name_lengths_}; }
    std::size_t size() const { return size_; }
    const std::uint8_t* at(std::size_t offset) const { return bytes_ + offset; }

    // The length of the string at `offset` (below size()), however long, LFs
    // included. A last string without its NUL ends with the block.
    std::size_t length(std::size_t offset) const {
        const void* nul = std::memchr(bytes_ + offset, 0, size_ - offset);
        return nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (bytes_ + offset))
                   : size_ - offset;
    }

private:
    static constexpr std::size_t kMarksSlack = 16;  // whole-word reads at the end
    static constexpr std::size_t kNameOffsets = std::size_t{1} << 16;
    static constexpr std::uint64_t kNameTableFrom = std::uint64_t{1} << 20;

    // 0x80 in every byte of `word` that is zero, exactly.
    static std::uint64_t zero_bytes(std::uint64_t word) {
        constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
        return ~(((word & kLow7) + kLow7) | word | kLow7);
    }

    // Marks of eight bytes, one bit each, lowest byte first.
    static std::uint8_t marks_of(std::uint64_t word) {
        const std::uint64_t marked = zero_bytes(word) | zero_bytes(word ^ 0x0A0A0A0A0A0A0A0Au);
        return static_cast<std::uint8_t>(((marked >> 7) * 0x0102040810204080u) >> 56);
    }

    // Bytes from mapped_ on are marked too: the slack's zeros end a last
    // string without its NUL with the block, and a string running out of a
    // partly mapped block is finished by measuring.
    void mark() {
        std::uint8_t* const marks = marks_;
        const std::size_t groups = (mapped_ + 7) / 8;  // each reads 8 block bytes
        std::size_t i = 0;
#if INICODEC_SSE2
        const __m128i nul = _mm_setzero_si128();
        const __m128i lf = _mm_set1_epi8(static_cast<char>(kLF));
        for (; i + 2 <= groups; i += 2) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes_ + i * 8));
            const auto bits = static_cast<std::uint16_t>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, lf))));
            std::memcpy(marks + i, &bits, 2);  // little-endian, as x86 is
        }
#endif
        for (; i < groups; ++i) marks[i] = marks_of(load_u64(bytes_ + i * 8));
        if (mapped_ % 8 != 0) marks[groups - 1] |= static_cast<std::uint8_t>(0xFF << (mapped_ % 8));
        std::memset(marks + groups, 0xFF, mapped_ / 8 + kMarksSlack - groups);
    }

    void measure_names() {
        const StringMap strings = map();
        std::uint8_t* const lengths = name_lengths_;
        for (std::size_t offset = 0; offset < names_; ++offset) {
            const std::size_t run = strings.run(offset);
            lengths[offset] = bytes_[offset + run] == 0 ? static_cast<std::uint8_t>(run) : StringMap::kNotShort;
        }
        // Every 16-bit offset has an entry, so a lookup needs no bounds check;
        // those past the map (or the block) take the long way.
        std::memset(lengths + names_, StringMap::kNotShort, kNameOffsets - names_);
    }

    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t mapped_;
    std::size_t names_;  // offsets with a name length
    std::uint8_t* marks_;
    std::uint8_t* name_lengths_;
};

// Result for a record that could not be read whole.
std::int32_t short_read_result(const BinaryReader& in) {
    if (in.out_of_memory()) return INICODEC_OUT_OF_MEMORY;
    return in.failed() ? INICODEC_INPUT_ERROR : INICODEC_MALFORMED_BINI;
}

// The most one entry line can take in the output when its name and strings
// are short: the name, " = ", then the most values of at most kMaxNumberText
// (or kCopyBlock) bytes each, with their separators.
constexpr std::size_t kEntryRoom = kCopyBlock + 3 + kMaxValuesPerEntry * (kMaxNumberText + 2);
static_assert(kMaxNumberText >= kCopyBlock, "a short string fits where a number does");

// Where the next output byte goes, and the end of the room reserved for it
// (the writer's slack lies beyond). Passed and returned by value so that the
// conversion loop keeps both in registers; a null `at` reports a failure.
struct Cursor {
    std::uint8_t* at;
    std::uint8_t* limit;

    bool has_line_room() const { return static_cast<std::size_t>(limit - at) >= kEntryRoom; }
};

// The text lines are written straight into the writer's buffer, with no
// bounds check per piece: room for several whole lines is reserved at once,
// and a line starts only with a whole line's worth ahead.
class LineWriter {
public:
    // A writer with a buffer too small even for one line gets the lines
    // through a spare buffer of our own.
    explicit LineWriter(TextWriter& out)
        : out_(out), reserve_(out.capacity() >= kMinReserve && out.capacity() < kReserve ? out.capacity() : kReserve) {
        if (out.capacity() < kMinReserve) spare_ = allocate_array<std::uint8_t>(kReserve + kBufferSlack);
        open();
    }
    ~LineWriter() { close(); }
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // False when the spare buffer was needed and there was no memory for it:
    // the line writer must not be used.
    bool has_memory() const { return start_ != nullptr; }
    Cursor cursor() const { return {at_, start_ + reserve_}; }
    void set(std::uint8_t* at) { at_ = at; }

    // Keeps everything before `at` and reserves fresh room.
    Cursor renew(std::uint8_t* at) {
        at_ = at;
        close();
        open();
        return cursor();
    }
    // Writes text of any length and content through the writer's own path
    // (which stores LF as CR LF) after everything before `at`.
    Cursor write(std::uint8_t* at, const std::uint8_t* bytes, std::size_t length) {
        at_ = at;
        close();
        out_.write(bytes, length);
        open();
        return cursor();
    }

private:
    // Room for several lines at once, or less in a smaller writer buffer
    // (small files get one), as long as a whole line and the longest piece
    // written at once (see write_long_text) fit.
    static constexpr std::size_t kReserve = 4 * kEntryRoom;
    static constexpr std::size_t kMinReserve = kEntryRoom + kCopyBlock + 2;

    void open() {
        start_ = out_.reserve(reserve_);
        if (start_ == nullptr) start_ = spare_.get();
        at_ = start_;
    }
    void close() {
        if (start_ == nullptr) return;
        const auto length = static_cast<std::size_t>(at_ - start_);
        if (start_ == spare_.get()) {
            out_.write_plain(start_, length);
        } else {
            out_.commit(length);
        }
        start_ = at_;
    }

    TextWriter& out_;
    const std::size_t reserve_;
    std::uint8_t* start_;
    std::uint8_t* at_;
    HeapArray<std::uint8_t> spare_;
};

// Writes the string at `offset` when it is not short: runs between LFs are
// copied a block at a time with each LF stored as CR LF; past the map the
// writer's path takes the rest. A null `at` when the offset lies outside the
// block.
Cursor write_long_text(Cursor out, std::size_t offset, const StringBlock& strings, LineWriter& lines) {
    if (offset >= strings.size()) return {nullptr, nullptr};
    const StringMap map = strings.map();
    while (offset < map.mapped) {
        // Room for this run and the rest of a line's values.
        if (static_cast<std::size_t>(out.limit - out.at) < kEntryRoom + kCopyBlock + 2) out = lines.renew(out.at);
        const std::size_t run = map.run(offset);
        std::memcpy(out.at, map.bytes + offset, kCopyBlock);
        out.at += run;
        offset += run;
        const std::uint8_t end = map.bytes[offset];
        if (end == 0) return out;  // the slack ends a last string without its NUL
        if (end == kLF) {
            std::memcpy(out.at, "\r\n", 2);
            out.at += 2;
            ++offset;
        }
    }
    return lines.write(out.at, strings.at(offset), strings.length(offset));
}

// Copies kCopyBlock bytes, for short names and strings.
struct PortableCopy {
    static void block(std::uint8_t* dst, const std::uint8_t* src) { std::memcpy(dst, src, kCopyBlock); }
};

#if INICODEC_AVX2_LOOPS
struct Avx2Copy {
    INICODEC_TARGET_AVX2 static void block(std::uint8_t* dst, const std::uint8_t* src) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), high);
    }
};
#endif

// Writes the string at `offset`; a null `at` when the offset lies outside
// the block.
template <typename Copy>
INICODEC_ALWAYS_INLINE Cursor write_text(Cursor out, std::uint32_t offset, const StringMap& map,
                                         const StringBlock& strings, LineWriter& lines) {
    std::size_t length;
    if (map.short_length(offset, length)) {
        Copy::block(out.at, map.bytes + offset);
        out.at += length;
        return out;
    }
    return write_long_text(out, offset, strings, lines);
}

// The same for a section's or an entry's name, with or without the name
// table (see StringMap).
template <typename Copy, bool kNameTable>
INICODEC_ALWAYS_INLINE Cursor write_name(Cursor out, std::uint16_t offset, const StringMap& map,
                                         const StringBlock& strings, LineWriter& lines) {
    std::size_t length;
    if (map.short_name_length<kNameTable>(offset, length)) {
        Copy::block(out.at, map.bytes + offset);
        out.at += length;
        return out;
    }
    return write_long_text(out, offset, strings, lines);
}

// The same outside the entry loop (section headings, the last entries).
Cursor write_any_name(Cursor out, std::uint16_t offset, const StringMap& map, const StringBlock& strings,
                      LineWriter& lines) {
    return map.has_name_table() ? write_name<PortableCopy, true>(out, offset, map, strings, lines)
                                : write_name<PortableCopy, false>(out, offset, map, strings, lines);
}

// Writes one value record's text; a null `at` for a bad type or a string
// offset outside the block.
template <typename Copy>
INICODEC_ALWAYS_INLINE Cursor write_value(Cursor out, const std::uint8_t* value, const StringMap& map,
                                          const StringBlock& strings, LineWriter& lines) {
    const std::uint32_t datum = value_datum(value);
    auto* const text = reinterpret_cast<char*>(out.at);
    // Tests in the order of the usual mix (integers, then floats, then
    // strings) rather than a bounds-checked jump table: fewer instructions
    // per value, and the type is unpredictable either way.
    const std::uint8_t type = value_type(value);
    if (type == kBiniInteger) {
        out.at = reinterpret_cast<std::uint8_t*>(write_int(static_cast<std::int32_t>(datum), text));
        return out;
    }
    if (type == kBiniFloat) {
        float number;
        std::memcpy(&number, &datum, sizeof number);
        out.at = reinterpret_cast<std::uint8_t*>(write_float(number, text));
        return out;
    }
    if (type == kBiniString) return write_text<Copy>(out, datum, map, strings, lines);
    return {nullptr, nullptr};
}

// The result for a value whose text could not be written.
std::int32_t bad_value_result(const std::uint8_t* value) {
    return is_value_type(value_type(value)) ? INICODEC_MALFORMED_BINI : INICODEC_BAD_VALUE_TYPE;
}

// A string block larger than this does not stay in the caches: formatting
// then fetches the strings of entries a little way ahead (see LookAhead).
constexpr std::size_t kLookAheadFrom = std::size_t{8} << 20;
constexpr unsigned kLookAheadEntries = 16;

// A walk over the record sizes alone, kLookAheadEntries entries ahead of the
// formatting, that asks the CPU to fetch the strings of each entry's first
// two values (and their marks) before they are needed. Its guesses may be
// wrong on malformed records: it never reads outside them, and a fetch is
// only a hint. Inactive while `at` is not below `stop` (both null when off).
struct LookAhead {
    const std::uint8_t* at = nullptr;    // the next record to look at
    const std::uint8_t* stop = nullptr;  // a section record and an entry's first values fit from below it
    std::uint32_t entries = 0;           // entry records left in the section `at` is in

    static constexpr std::size_t kReach = kSectionRecordSize + kEntryRecordSize + 2 * kValueRecordSize;

    // One entry further: its first two values' strings are fetched.
    INICODEC_ALWAYS_INLINE void step(const StringMap& map) {
        const std::uint8_t* p = at;
        while (entries == 0) {  // section records (empty sections have nothing to fetch)
            if (p >= stop) {
                at = p;
                return;
            }
            entries = section_entries(p);
            p += kSectionRecordSize;
        }
        // Datums of numbers fetch from somewhere in the block, or its start.
        const std::uint32_t first = value_datum(p + kEntryRecordSize);
        const std::uint32_t second = value_datum(p + kEntryRecordSize + kValueRecordSize);
        const std::size_t a = first < map.mapped ? first : 0;
        const std::size_t b = second < map.mapped ? second : 0;
        prefetch(map.bytes + a);
        prefetch(map.marks + a / 8);
        prefetch(map.bytes + b);
        prefetch(map.marks + b / 8);
        // A section record may have taken `p` past `stop`: then it stops too.
        const auto size = static_cast<std::ptrdiff_t>(entry_size(p));
        at = stop - p > size ? p + size : stop;
        --entries;
    }

    static void prefetch(const std::uint8_t* address) {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(address);
#else
        (void)address;
#endif
    }
};

// Entry lines from `records`, while `entries` is not 0 and the next entry
// starts at or before `last` (so is whole in memory): no bounds check per
// record. Advances `records` and counts down `entries`; with kLookingAhead,
// `look_ahead` moves one entry for each entry written (a build without it
// keeps the loop free of it for the usual, cached, string blocks); with
// kNameTable, names are looked up in the name table.
template <typename Copy, bool kLookingAhead, bool kNameTable>
INICODEC_ALWAYS_INLINE std::int32_t write_whole_entries_inline(const std::uint8_t*& records,
                                                               const std::uint8_t* last, std::uint32_t& entries,
                                                               const StringBlock& strings, LineWriter& lines,
                                                               LookAhead& look_ahead) {
    const StringMap map = strings.map();
    LookAhead ahead = look_ahead;  // a copy the compiler can keep in registers
    const std::uint8_t* p = records;
    std::uint32_t left = entries;
    Cursor out = lines.cursor();
    std::int32_t result = INICODEC_OK;
    do {
        if (kLookingAhead && ahead.at < ahead.stop) ahead.step(map);
        if (!out.has_line_room()) out = lines.renew(out.at);
        const Cursor named = write_name<Copy, kNameTable>(out, entry_name(p), map, strings, lines);
        if (named.at == nullptr) {
            result = INICODEC_MALFORMED_BINI;
            break;
        }
        out = named;
        const std::size_t values_size = entry_values_size(p);
        p += kEntryRecordSize;
        --left;
        if (values_size == 0) {
            std::memcpy(out.at, "\r\n", 2);
            out.at += 2;
            continue;
        }
        // Four-byte stores, the last byte scratch.
        std::memcpy(out.at, " = ", 4);
        out.at += 3;
        const std::uint8_t* const values_end = p + values_size;
        do {
            const Cursor next = write_value<Copy>(out, p, map, strings, lines);
            if (next.at == nullptr) {
                result = bad_value_result(p);
                break;
            }
            std::memcpy(next.at, ", \r\n", 4);
            out = {next.at + 2, next.limit};
            p += kValueRecordSize;
        } while (p != values_end);
        if (result != INICODEC_OK) break;
        std::memcpy(out.at - 2, "\r\n", 2);
    } while (left != 0 && p <= last);
    lines.set(out.at);
    records = p;
    entries = left;
    if (kLookingAhead) look_ahead = ahead;
    return result;
}

template <bool kLookingAhead, bool kNameTable>
std::int32_t write_whole_entries_portable(const std::uint8_t*& records, const std::uint8_t* last,
                                          std::uint32_t& entries, const StringBlock& strings, LineWriter& lines,
                                          LookAhead& ahead) {
    return write_whole_entries_inline<PortableCopy, kLookingAhead, kNameTable>(records, last, entries, strings, lines,
                                                                             ahead);
}

#if INICODEC_AVX2_LOOPS
template <bool kLookingAhead, bool kNameTable>
INICODEC_TARGET_AVX2 std::int32_t write_whole_entries_avx2(const std::uint8_t*& records, const std::uint8_t* last,
                                                         std::uint32_t& entries, const StringBlock& strings,
                                                         LineWriter& lines, LookAhead& ahead) {
    return write_whole_entries_inline<Avx2Copy, kLookingAhead, kNameTable>(records, last, entries, strings, lines,
                                                                         ahead);
}
#endif

// The loop built for this block: with or without looking ahead, and with
// or without the name table.
template <bool kNameTable>
INICODEC_ALWAYS_INLINE std::int32_t write_whole_entries_with(const std::uint8_t*& records, const std::uint8_t* last,
                                                             std::uint32_t& entries, const StringBlock& strings,
                                                             LineWriter& lines, LookAhead& ahead) {
    const bool looking_ahead = ahead.at < ahead.stop;
#if INICODEC_AVX2_LOOPS
    if (cpu_has_avx2()) {
        return looking_ahead
                   ? write_whole_entries_avx2<true, kNameTable>(records, last, entries, strings, lines, ahead)
                   : write_whole_entries_avx2<false, kNameTable>(records, last, entries, strings, lines, ahead);
    }
#endif
    return looking_ahead
               ? write_whole_entries_portable<true, kNameTable>(records, last, entries, strings, lines, ahead)
               : write_whole_entries_portable<false, kNameTable>(records, last, entries, strings, lines, ahead);
}

// Inlined into each caller: it runs once per batch of entries.
INICODEC_ALWAYS_INLINE std::int32_t write_whole_entries(const std::uint8_t*& records, const std::uint8_t* last,
                                                        std::uint32_t& entries, const StringBlock& strings,
                                                        LineWriter& lines, LookAhead& ahead) {
    return strings.map().has_name_table()
               ? write_whole_entries_with<true>(records, last, entries, strings, lines, ahead)
               : write_whole_entries_with<false>(records, last, entries, strings, lines, ahead);
}

// The records, read in place from a window on the reader's buffer: one
// bounds check per batch of records instead of a call per read.
class RecordWindow {
public:
    explicit RecordWindow(BinaryReader& in) : in_(in) {}
    ~RecordWindow() { release(); }
    RecordWindow(const RecordWindow&) = delete;
    RecordWindow& operator=(const RecordWindow&) = delete;

    // The next `count` bytes, or fewer only at the end of input (`left()`
    // then says how many).
    const std::uint8_t* want(std::size_t count) {
        if (left_ < count) {
            release();
            bytes_ = in_.peek(count > kWindow ? count : kWindow, left_);
        }
        return bytes_;
    }
    std::size_t left() const { return left_; }
    void advance(std::size_t count) {
        bytes_ += count;
        left_ -= count;
        used_ += count;
    }
    // The file position of the next unread byte.
    std::uint64_t tell() {
        release();
        return in_.tell();
    }
    const BinaryReader& reader() const { return in_; }

private:
    static constexpr std::size_t kWindow = 16 * kMaxEntryBytes;

    void release() {
        in_.skip(used_);
        used_ = 0;
        left_ = 0;
    }

    BinaryReader& in_;
    const std::uint8_t* bytes_ = nullptr;
    std::size_t left_ = 0;
    std::size_t used_ = 0;
};

// The heading line of the section record at `section`; false, nothing
// written, when its name lies outside the block.
bool write_heading(const std::uint8_t* section, const StringBlock& strings, LineWriter& lines) {
    Cursor out = lines.cursor();
    if (!out.has_line_room()) out = lines.renew(out.at);
    *out.at++ = '[';
    out = write_any_name(out, section_name(section), strings.map(), strings, lines);
    if (out.at == nullptr) return false;
    std::memcpy(out.at, "]\r\n", 3);
    lines.set(out.at + 3);
    return true;
}

// An empty line closes every section, the last one too.
void close_section(LineWriter& lines) {
    Cursor out = lines.cursor();
    if (!out.has_line_room()) out = lines.renew(out.at);
    std::memcpy(out.at, "\r\n", 2);
    lines.set(out.at + 2);
}

// One entry record and its values near the end of input, each record
// checked against it.
std::int32_t write_last_entry(RecordWindow& window, const StringBlock& strings, LineWriter& lines) {
    const StringMap map = strings.map();
    const std::uint8_t* entry = window.want(kMaxEntryBytes);
    if (window.left() < kEntryRecordSize) return short_read_result(window.reader());
    Cursor out = lines.cursor();
    if (!out.has_line_room()) out = lines.renew(out.at);
    out = write_any_name(out, entry_name(entry), map, strings, lines);
    if (out.at == nullptr) return INICODEC_MALFORMED_BINI;
    const std::size_t values_size = entry_values_size(entry);
    window.advance(kEntryRecordSize);
    if (values_size == 0) {
        std::memcpy(out.at, "\r\n", 2);
        lines.set(out.at + 2);
        return INICODEC_OK;
    }
    std::memcpy(out.at, " = ", 3);
    out.at += 3;
    lines.set(out.at);
    const std::uint8_t* values = entry + kEntryRecordSize;
    const std::size_t readable = window.left() < values_size ? window.left() : values_size;
    for (std::size_t at = 0; at < values_size; at += kValueRecordSize) {
        if (readable < at + kValueRecordSize) return short_read_result(window.reader());
        const Cursor next = write_value<PortableCopy>(out, values + at, map, strings, lines);
        if (next.at == nullptr) return bad_value_result(values + at);
        std::memcpy(next.at, ", ", 2);
        out = {next.at + 2, next.limit};
        lines.set(out.at);
    }
    std::memcpy(out.at - 2, "\r\n", 2);
    window.advance(values_size);
    return INICODEC_OK;
}

// Near the end of input (all of a small file): the start of the last of
// the next `entries` entry records that lies whole, with its values, in the
// `available` bytes from `records`; null when not even the first does. The
// entries up to it can take the fast loop.
const std::uint8_t* last_whole_entry(const std::uint8_t* records, std::size_t available, std::uint32_t entries) {
    const std::uint8_t* last = nullptr;
    skip_whole_entries(records, records + available, entries, last);
    return last;
}

// Converts records from the reader's position on. `open_entries` entry
// records of a section whose heading is already out come first; then
// sections follow while the position is below `records_end`.
std::int32_t write_records(BinaryReader& in, std::uint64_t records_end, std::uint32_t open_entries,
                           const StringBlock& strings, TextWriter& writer) {
    RecordWindow window(in);
    LineWriter lines(writer);
    if (!lines.has_memory()) return INICODEC_OUT_OF_MEMORY;
    LookAhead ahead;  // off: the window moves under it
    std::uint32_t entries = open_entries;
    bool open = entries != 0;
    // Only the position before each section record is compared with the
    // string-block offset: a section is read whole even where it runs past.
    while (open || window.tell() < records_end) {
        if (!open) {
            const std::uint8_t* section = window.want(kSectionRecordSize);
            if (window.left() < kSectionRecordSize) return short_read_result(in);
            if (!write_heading(section, strings, lines)) return INICODEC_MALFORMED_BINI;
            entries = section_entries(section);
            window.advance(kSectionRecordSize);
        }
        open = false;
        while (entries != 0) {
            const std::uint8_t* records = window.want(kMaxEntryBytes);
            std::int32_t result;
            const std::uint8_t* last = window.left() >= kMaxEntryBytes
                                           ? records + (window.left() - kMaxEntryBytes)
                                           : last_whole_entry(records, window.left(), entries);
            if (last != nullptr) {
                const std::uint8_t* const first = records;
                result = write_whole_entries(records, last, entries, strings, lines, ahead);
                window.advance(static_cast<std::size_t>(records - first));
            } else {
                result = write_last_entry(window, strings, lines);
                --entries;
            }
            if (result != INICODEC_OK) return result;
        }
        close_section(lines);
        // A failed output will stay failed: stop reading early.
        if (writer.failed()) return INICODEC_OUTPUT_ERROR;
    }
    return INICODEC_OK;
}

// Entry lines are formatted this many record bytes at a time between checks
// of the output, so that work stops soon after the output fails.
constexpr std::size_t kFormatBatch = std::size_t{8} << 10;

// Converts whole records held in memory, cut at a record boundary (see
// RecordFormatter::format).
std::int32_t write_records_in_memory(const std::uint8_t* records, std::size_t size, std::uint32_t open_entries,
                                     const StringBlock& strings, TextWriter& writer) {
    LineWriter lines(writer);
    if (!lines.has_memory()) return INICODEC_OUT_OF_MEMORY;
    const StringMap map = strings.map();
    const std::uint8_t* p = records;
    const std::uint8_t* const end = records + size;
    std::uint32_t entries = open_entries;
    bool open = entries != 0;
    LookAhead ahead;
    if (strings.size() >= kLookAheadFrom && size >= LookAhead::kReach) {
        ahead = {records, end - (LookAhead::kReach - 1), open_entries};
        for (unsigned i = 0; i < kLookAheadEntries && ahead.at < ahead.stop; ++i) ahead.step(map);
    }
    while (p != end) {
        if (!open) {
            if (!write_heading(p, strings, lines)) return INICODEC_MALFORMED_BINI;
            entries = section_entries(p);
            p += kSectionRecordSize;
        }
        open = false;
        while (entries != 0 && p != end) {
            const std::uint8_t* const last =
                static_cast<std::size_t>(end - p) > kFormatBatch ? p + kFormatBatch : end - 1;
            const std::int32_t result = write_whole_entries(p, last, entries, strings, lines, ahead);
            if (result != INICODEC_OK) return result;
            if (writer.failed()) return INICODEC_OUTPUT_ERROR;
        }
        if (entries != 0) break;  // the section goes on in the next job
        close_section(lines);
    }
    return writer.failed() ? INICODEC_OUTPUT_ERROR : INICODEC_OK;
}

class BlockFormatter final : public RecordFormatter {
public:
    explicit BlockFormatter(const StringBlock& strings) : strings_(strings) {}
    std::int32_t format(const std::uint8_t* records, std::size_t size, std::uint32_t open_entries,
                        TextWriter& out) override {
        return write_records_in_memory(records, size, open_entries, strings_, out);
    }
    std::int32_t finish(BinaryReader& rest, std::uint64_t records_end, std::uint32_t open_entries,
                        TextWriter& out) override {
        return write_records(rest, records_end, open_entries, strings_, out);
    }

private:
    const StringBlock& strings_;
};

}  // namespace

std::int32_t read_bini_header(BinaryReader& in, BiniLayout& layout) {
    if (!in.size(layout.file_size) || !in.seek(0)) return INICODEC_INPUT_ERROR;
    std::uint8_t header[kBiniHeaderSize];
    std::size_t got = in.read(header, sizeof header);
    if (in.failed()) return INICODEC_INPUT_ERROR;
    if (got < kBiniStringBlockAt || std::memcmp(header, kBiniMagic, sizeof kBiniMagic) != 0 ||
        load_u32(header + kBiniVersionAt) != kBiniVersion) {
        return INICODEC_NOT_BINI;
    }
    if (got < kBiniHeaderSize) return INICODEC_MALFORMED_BINI;  // ends inside the offset field
    layout.string_block_offset = load_u32(header + kBiniStringBlockAt);
    // An offset equal to the size is an empty block; beyond it, a fault.
    if (layout.string_block_offset > layout.file_size) return INICODEC_MALFORMED_BINI;
    return INICODEC_OK;
}

namespace {

// Reads the string block and converts the records, on two threads when
// `sizes` is given and a thread can be started.
std::int32_t convert_records(BinaryReader& in, const BiniLayout& layout, TextWriter& out,
                             const RecordJobSizes* sizes) {
    const std::uint64_t block_size = layout.file_size - layout.string_block_offset;
    if (block_size > SIZE_MAX) return INICODEC_OUT_OF_MEMORY;
    const std::size_t size = static_cast<std::size_t>(block_size);
    // The block, its slack and its map in one buffer.
    const std::uint64_t records = layout.string_block_offset > kBiniHeaderSize ? layout.string_block_offset - kBiniHeaderSize : 0;
    const std::size_t map_size = StringBlock::map_size(size, records);
    if (size > SIZE_MAX - kBlockSlack - map_size) return INICODEC_OUT_OF_MEMORY;
    const BigBuffer block(size + kBlockSlack + map_size);
    if (block.data() == nullptr) return INICODEC_OUT_OF_MEMORY;
    std::memset(block.data() + size, 0, kBlockSlack);
    if (!in.seek(layout.string_block_offset)) return INICODEC_INPUT_ERROR;
    if (in.read(block.data(), size) != size) return short_read_result(in);  // failed, or shrank under us
    if (!in.seek(kBiniHeaderSize)) return INICODEC_INPUT_ERROR;
    const StringBlock strings(block.data(), size, records, block.data() + size + kBlockSlack);
    if (sizes != nullptr) {
        BlockFormatter formatter(strings);
        std::int32_t result;
        if (write_records_in_parallel(in, layout.string_block_offset, formatter, out, *sizes, result)) return result;
    }
    return write_records(in, layout.string_block_offset, 0, strings, out);
}

// Records regions from this size on are formatted on two threads: below it
// the thread and the cutting into jobs cost more than they save. Above it,
// on two cores, the formatting takes about 40% less time, for about 3% more
// instructions (mostly the walk that cuts the jobs).
constexpr std::uint64_t kParallelFrom = std::uint64_t{4} << 20;

}  // namespace

std::size_t bini_text_buffer_size(std::uint64_t file_size) {
    // The text runs to about three times the records; a small file's text
    // fits one buffer, written at once, with room for its longest line.
    constexpr std::size_t kSmallest = 2 * kEntryRoom;
    return file_size < kSmallest / 4 ? kSmallest : stream_buffer_for(4 * file_size);
}

bool bini_formats_in_parallel(const BiniLayout& layout) {
    return layout.string_block_offset >= kBiniHeaderSize + kParallelFrom;
}

std::int32_t write_bini_text(BinaryReader& in, const BiniLayout& layout, TextWriter& out) {
    return convert_records(in, layout, out, bini_formats_in_parallel(layout) ? &kRecordJobSizes : nullptr);
}

std::int32_t write_bini_text_in_parallel(BinaryReader& in, const BiniLayout& layout, TextWriter& out,
                                         const RecordJobSizes& sizes) {
    return convert_records(in, layout, out, &sizes);
}

std::int32_t convert_bini(ByteSource& in, ByteSink& out) {
    BinaryReader reader(in);
    if (!reader.has_memory()) return INICODEC_OUT_OF_MEMORY;
    BiniLayout layout{};
    std::int32_t result = read_bini_header(reader, layout);
    if (result != INICODEC_OK) return result;
    TextWriter writer(out);
    if (!writer.has_memory()) return INICODEC_OUT_OF_MEMORY;
    result = write_bini_text(reader, layout, writer);
    if (!writer.flush()) return INICODEC_OUTPUT_ERROR;
    return result;
}

}  // namespace inicodec
