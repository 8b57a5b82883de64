// The string block of a BINI file held in memory, with a map of where its
// strings end, so that names and strings are measured once, not at each use.
#ifndef INICODEC_BINI_STRING_BLOCK_H
#define INICODEC_BINI_STRING_BLOCK_H

#include "frame/cpu.h"
#include "frame/little_endian.h"
#include "frame/streams.h"
#include "number_format.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inicodec {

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
        : bytes_(bytes),
          size_(size),
          mapped_(size < kMaxMapped ? size : kMaxMapped),
          names_(mapped_ < kNameOffsets ? mapped_ : kNameOffsets),
          marks_(map_memory),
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

}  // namespace inicodec

#endif
