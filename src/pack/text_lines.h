// The lines of a text to pack: CR LF or LF ends one, every other byte is
// part of it (0x1A too), and the first NUL is found as the text is read.
#ifndef INICODEC_PACK_TEXT_LINES_H
#define INICODEC_PACK_TEXT_LINES_H

#include "frame/byte_io.h"
#include "frame/memory.h"
#include "pack/text_marks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inicodec {
namespace packing {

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
        const bool known = source.size(text_size_);
        if (!known) text_size_ = 0;
        // A small text is read whole by the first read, and kept for the
        // second pass.
        capacity_ = known && text_size_ < kLineBufferSize ? static_cast<std::size_t>(text_size_) + 1 : kLineBufferSize;
        buffer_ = allocate_array<std::uint8_t>(capacity_);
#if INICODEC_MARKED_LINES
        marks_ = allocate_array<BlockMarks>(blocks_for(capacity_) + 1);
#endif
    }

    bool has_memory() const { return buffer_ != nullptr && (marks_ != nullptr || !INICODEC_MARKED_LINES); }

    enum class Next { line, end, read_error, out_of_memory };

    // Inlined into the walk, which calls it once a line.
    INICODEC_ALWAYS_INLINE Next next(Line& line) {
        for (;;) {
            const std::size_t at = find_line_end();
            if (at != end_) {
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
    std::uint64_t text_size() const { return text_size_; }

    // The marks of the line last returned, as the grammar searches it.
    MarkedBytes marks() const { return {buffer_.get(), marks_.get()}; }

private:
    // The first LF from scan_ on, or end_.
    std::size_t find_line_end() const {
#if INICODEC_MARKED_LINES
        return next_mark<&BlockMarks::line_ends>(marks_.get(), scan_, end_);
#else
        const void* lf = scan_ < end_ ? std::memchr(buffer_.get() + scan_, '\n', end_ - scan_) : nullptr;
        return lf != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - buffer_.get()) : end_;
#endif
    }

    // Marks what [from, to) of the buffer now holds.
    void mark(std::size_t from, std::size_t to) {
#if INICODEC_MARKED_LINES
        mark_bytes(buffer_.get(), from, to, marks_.get());
#else
        (void)from;
        (void)to;
#endif
    }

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
            mark(0, end_);
        }
        if (end_ == capacity_) {
            if (capacity_ > SIZE_MAX / 2) return Next::out_of_memory;
            HeapArray<std::uint8_t> grown = allocate_array<std::uint8_t>(capacity_ * 2);
            if (grown == nullptr) return Next::out_of_memory;
            std::memcpy(grown.get(), buffer_.get(), end_);
#if INICODEC_MARKED_LINES
            HeapArray<BlockMarks> grown_marks = allocate_array<BlockMarks>(blocks_for(capacity_ * 2) + 1);
            if (grown_marks == nullptr) return Next::out_of_memory;
            std::memcpy(grown_marks.get(), marks_.get(), (blocks_for(end_) + 1) * sizeof(BlockMarks));
            marks_ = static_cast<HeapArray<BlockMarks>&&>(grown_marks);
#endif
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
        mark(end_, end_ + static_cast<std::size_t>(got));
        end_ += static_cast<std::size_t>(got);
        return Next::line;
    }

    ByteSource& source_;
    std::uint64_t text_size_ = 0;  // as the source gave it when opened
    HeapArray<std::uint8_t> buffer_;
    HeapArray<BlockMarks> marks_;  // of buffer_, to the block after end_'s; null where lines are not marked
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;  // the next line starts here
    std::size_t scan_ = 0;   // searched for LF up to here
    std::size_t end_ = 0;
    std::uint64_t origin_ = 0;  // the text offset of buffer_[0]
    bool at_end_ = false;
    std::uint64_t number_ = 0;
    std::uint64_t line_end_ = 0;            // the text offset where the last line ends
    std::uint64_t first_nul_ = UINT64_MAX;  // the text offset of the first NUL read
};

}  // namespace packing
}  // namespace inicodec

#endif
