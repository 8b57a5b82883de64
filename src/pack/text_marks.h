// Where lines, names and values end in the line reader's buffer, one bit per
// byte, marked as the text is read so that no line is searched byte by byte.
#ifndef INICODEC_PACK_TEXT_MARKS_H
#define INICODEC_PACK_TEXT_MARKS_H

#include "frame/cpu.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inicodec {
namespace packing {

// Lines are short (a few dozen bytes), so a search call for each LF, " = "
// and ", " costs more than the search itself. With SSE2 the reader marks what
// it reads, 64 bytes a step, and finding the next LF or separator is a look
// at a word; elsewhere the bytes are searched with memchr.
#if INICODEC_SSE2
#define INICODEC_MARKED_LINES 1
#else
#define INICODEC_MARKED_LINES 0
#endif

constexpr std::size_t kMarkBlock = 64;  // bytes of one word of marks

// The marks of 64 bytes, bit i for byte i. A separator is marked at its last
// byte, so that what a read has brought is marked without the bytes that
// follow it.
struct BlockMarks {
    std::uint64_t line_ends;   // LF
    std::uint64_t name_ends;   // the last byte of " = "
    std::uint64_t value_ends;  // the last byte of ", "
};

constexpr std::size_t blocks_for(std::size_t bytes) { return bytes / kMarkBlock + (bytes % kMarkBlock != 0); }

// The marks of the bytes from `base` on, or a null `blocks` where the bytes
// are not marked and are searched instead.
struct MarkedBytes {
    const std::uint8_t* base;
    const BlockMarks* blocks;
};

// The bits `field` of positions [from, from + 64), lowest first. Read so,
// a line's end or separator is most often found without a branch on where
// the words part. `marks` are read up to the word after the one of `from`.
template <std::uint64_t BlockMarks::*field>
inline std::uint64_t marks_from(const BlockMarks* marks, std::size_t from) {
    const std::size_t block = from / kMarkBlock;
    const auto shift = static_cast<unsigned>(from % kMarkBlock);
    // Two shifts for the word after: one of 64 is undefined.
    return marks[block].*field >> shift | (marks[block + 1].*field << 1) << (63 - shift);
}

// The lowest set bit of non-zero `bits`.
inline std::size_t lowest_bit(std::uint64_t bits) {
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<std::size_t>(__builtin_ctzll(bits));
#else
    std::size_t bit = 0;
    for (; (bits & 1) == 0; bits >>= 1) ++bit;
    return bit;
#endif
}

// The first position in [from, to) whose bit `field` is set, or `to`.
template <std::uint64_t BlockMarks::*field>
inline std::size_t next_mark(const BlockMarks* marks, std::size_t from, std::size_t to) {
    for (; from < to; from += kMarkBlock) {
        const std::uint64_t bits = marks_from<field>(marks, from);
        if (bits != 0) {
            const std::size_t at = from + lowest_bit(bits);
            return at < to ? at : to;
        }
    }
    return to;
}

#if INICODEC_MARKED_LINES
namespace marks_detail {

// Bit i set where byte i of the four vectors equals `c`.
inline std::uint64_t bytes_equal(const __m128i (&v)[4], char c) {
    const __m128i wanted = _mm_set1_epi8(c);
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < 4; ++i) {
        const auto lanes = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[i], wanted)));
        bits |= std::uint64_t{lanes} << (16 * i);
    }
    return bits;
}

// Marks the 64 bytes at `block`, which follow the bytes `before2` and
// `before1` (in that order).
inline BlockMarks mark_block(const std::uint8_t* block, std::uint8_t before2, std::uint8_t before1) {
    __m128i v[4];
    for (unsigned i = 0; i < 4; ++i) v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    const std::uint64_t spaces = bytes_equal(v, ' ');
    const std::uint64_t space_two_before =
        spaces << 2 | std::uint64_t{before1 == ' '} << 1 | std::uint64_t{before2 == ' '};
    const std::uint64_t equals_before = bytes_equal(v, '=') << 1 | std::uint64_t{before1 == '='};
    const std::uint64_t comma_before = bytes_equal(v, ',') << 1 | std::uint64_t{before1 == ','};
    return {bytes_equal(v, '\n'), spaces & equals_before & space_two_before, spaces & comma_before};
}

}  // namespace marks_detail

// Marks the blocks of `bytes` that hold [from, to): the first from its start,
// the last up to `to` only (its bits past `to` are clear). The block after
// is cleared too: marks_from reads it, and though no bit past `to` is used,
// no read meets memory never written. `marks` holds blocks_for(to) + 1.
inline void mark_bytes(const std::uint8_t* bytes, std::size_t from, std::size_t to, BlockMarks* marks) {
    for (std::size_t block = from / kMarkBlock; block * kMarkBlock < to; ++block) {
        const std::size_t start = block * kMarkBlock;
        const std::uint8_t before1 = start >= 1 ? bytes[start - 1] : 0;
        const std::uint8_t before2 = start >= 2 ? bytes[start - 2] : 0;
        if (to - start >= kMarkBlock) {
            marks[block] = marks_detail::mark_block(bytes + start, before2, before1);
        } else {
            // NUL is none of the marked bytes.
            std::uint8_t tail[kMarkBlock] = {};
            std::memcpy(tail, bytes + start, to - start);
            marks[block] = marks_detail::mark_block(tail, before2, before1);
        }
    }
    marks[blocks_for(to)] = BlockMarks{0, 0, 0};
}
#endif

}  // namespace packing
}  // namespace inicodec

#endif
