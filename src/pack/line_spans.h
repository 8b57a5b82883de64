// Texts that a BINI file's text writes over lines, known ahead: a heading
// or an entry whose name or values hold LF, as BINIToFile writes it. Read
// line by line, such a text's later lines become entries of their own (or a
// heading, after a blank line); a reading told of the texts (the packer's,
// with the BINI the text was decoded from) takes each one that it meets
// whole, where the reference's section or entry of its name comes next, as
// one line holding LF.
#ifndef INICODEC_PACK_LINE_SPANS_H
#define INICODEC_PACK_LINE_SPANS_H

#include "frame/memory.h"
#include "pack/string_table.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inicodec {
namespace packing {

class LineSpans {
public:
    LineSpans() { firsts_.keep_first_lines(false); }
    LineSpans(const LineSpans&) = delete;
    LineSpans& operator=(const LineSpans&) = delete;

    // Adds `text`, the reference's section or entry `place` (told apart by
    // `heading`), where it holds an LF after a first line that is not empty
    // (a blank line starts nothing); false without memory.
    bool add(const std::uint8_t* text, std::size_t size, bool heading, std::uint32_t place) {
        const auto* lf = static_cast<const std::uint8_t*>(size != 0 ? std::memchr(text, '\n', size) : nullptr);
        if (lf == nullptr || lf == text) return true;
        const auto first = static_cast<std::size_t>(lf - text);
        StringTable::Found found{};
        if (!firsts_.find_or_add(text, first, 0, found)) return false;
        if (found.added && !head_.push(kNone)) return false;
        const Span span{rest_.size(), size - first - 1, head_[found.index], place, heading};
        if (!rest_.append(lf + 1, span.size) || !spans_.push(span)) return false;
        head_[found.index] = static_cast<std::uint32_t>(spans_.size() - 1);
        return true;
    }

    bool empty() const { return spans_.size() == 0; }

    // Calls `visit(rest, size, heading, place)` for each text added whose
    // first line is `first` (`rest`: the bytes after that line's LF, the
    // later lines with the LFs between them), until it returns true.
    // Returns whether one did.
    template <typename Visit>
    bool any_after(const std::uint8_t* first, std::size_t size, Visit&& visit) const {
        StringTable::Found found{};
        if (!firsts_.find(first, size, found)) return false;
        for (std::uint32_t i = head_[found.index]; i != kNone; i = spans_[i].next) {
            const Span& span = spans_[i];
            if (visit(rest_.data() + span.at, span.size, span.heading, span.place)) return true;
        }
        return false;
    }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Span {
        std::size_t at;  // in rest_
        std::size_t size;
        std::uint32_t next;   // the next span of the same first line, or kNone
        std::uint32_t place;  // the reference's section or entry
        bool heading;
    };

    StringTable firsts_;              // the first lines
    PlainArray<std::uint32_t> head_;  // by first line: its last span added
    PlainArray<Span> spans_;
    PlainArray<std::uint8_t> rest_;
};

}  // namespace packing
}  // namespace inicodec

#endif
