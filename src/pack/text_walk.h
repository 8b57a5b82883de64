// The packer's walk over a text: its lines read in turn, the grammar's
// headings, entries and blank lines told to a pass as they are found
// (text_grammar.h), and the texts a reference wrote over lines taken whole
// (line_spans.h).
#ifndef INICODEC_PACK_TEXT_WALK_H
#define INICODEC_PACK_TEXT_WALK_H

#include "frame/memory.h"
#include "inicodec.h"
#include "pack/line_spans.h"
#include "pack/notes.h"
#include "pack/reference.h"
#include "pack/text_grammar.h"
#include "pack/text_lines.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inicodec {
namespace packing {

inline std::int32_t read_failure(LineReader::Next next) {
    return next == LineReader::Next::out_of_memory ? INICODEC_OUT_OF_MEMORY : INICODEC_INPUT_ERROR;
}

// How the lines after an entry with values are read. A string value
// holding LF is written over lines, and read as entries its later lines
// make names, which may pass the 16-bit offsets (or the entry limits) that
// the file itself kept to. The text is read as entries; only where that
// does not fit, and the caller allows values over lines, lines without
// " = " after an entry with values continue its last value; where that does
// not fit either, every line after an entry with values does, up to the next
// blank line (the pieces of a string holding LF and then " = " are names no
// longer). The text comes back the same however it is read.
enum class Reading { lines_are_entries, lines_continue_values, every_line_continues_values };

// Whether a line after an entry with values may continue its last value;
// `has_name` says whether the line holds " = ".
inline bool may_continue(Reading reading, bool has_name) {
    switch (reading) {
        case Reading::lines_are_entries:
            return false;
        case Reading::lines_continue_values:
            return !has_name;
        case Reading::every_line_continues_values:
            return true;
    }
    return false;
}

// Walks the whole text and tells `events` what it finds.
class TextWalk {
public:
    // `reference`, where not null, is a cursor of this walk's own over the
    // text's reference: each text the reference writes over lines that is
    // met whole, where the reference's section or entry of its name comes
    // next, is read as one line.
    TextWalk(LineReader& reader, PlainArray<std::uint8_t>& scratch, HeldEntry& held, PassEvents& events,
             Reading reading, ReferenceCursor* reference = nullptr)
        : reader_(reader),
          scratch_(scratch),
          held_(held),
          events_(events),
          reading_(reading),
          reference_(reference != nullptr && !reference->spans().empty() ? reference : nullptr),
          spans_(reference_ != nullptr ? &reference_->spans() : nullptr) {}

    std::int32_t run() {
        held_.release();
        if (reference_ != nullptr) reference_->restart();
        Line line{};
        LineReader::Next next = reader_.next(line);
        if (next == LineReader::Next::end) return INICODEC_OK;  // no sections
        if (next != LineReader::Next::line) return read_failure(next);
        // A text saved as UTF-16 fails on its first line; the note says so.
        const Line utf16 = line.size >= 2 && ((line.data[0] == 0xFF && line.data[1] == 0xFE) ||
                                              (line.data[0] == 0xFE && line.data[1] == 0xFF))
                               ? Line{line.data, 2}
                               : kNone;
        if (reader_.line_has_nul()) return tell(PackNoteKind::nul_byte, utf16);
        std::int32_t result = INICODEC_OK;
        if (starts_with_byte_order_mark(line)) {
            // Editors add it; BINIToFile never writes one, so nothing is lost.
            result = tell(PackNoteKind::byte_order_mark, kNone, 1);
            if (result != INICODEC_OK) return result;
            line.data += 3;
            line.size -= 3;
        }
        if (line.size == 0 || line.data[0] != '[') return tell(PackNoteKind::text_before_heading, utf16, 1);
        result = first_heading(line);
        if (result != INICODEC_OK) return result;

        blank_pending_ = false;
        for (;;) {
            MarkedBytes marks = kUnmarked;
            std::uint64_t number = 0;
            next = next_line(line, number, marks);
            if (next == LineReader::Next::end) return end_section();
            if (next != LineReader::Next::line) return read_failure(next);
            if (reader_.line_has_nul() && marks.base != nullptr) return tell(PackNoteKind::nul_byte, kNone);
            result = spans_ != nullptr && line.size != 0 ? take_spanning(line, number, marks)
                                                         : take_line(line, number, marks);
            if (result != INICODEC_OK) return result;
            if (nul_ahead_ && pending_at_ == pending_lines_.size()) return tell(PackNoteKind::nul_byte, kNone);
        }
    }

    // Whether a line continued a value: the note that says so is told once
    // a walk.
    bool joined() const { return joined_; }

private:
    // One line of the text, `number`, after the first heading; `marks` are
    // its bytes' marks where the reader made them.
    std::int32_t take_line(const Line& line, std::uint64_t number, const MarkedBytes& marks) {
        std::int32_t result = INICODEC_OK;
        if (blank_pending_) {
            blank_pending_ = false;
            if (heading_shaped(line)) {
                result = end_section();
                return result == INICODEC_OK ? tell_section(line.data + 1, line.size - 2, number) : result;
            }
            if (reading_ == Reading::every_line_continues_values && held_.held() && held_.has_values()) {
                // The blank line is part of the value too.
                result = continue_value(kNone, blank_line_, kUnmarked);
            } else {
                result = take_blank_entry();
            }
            if (result != INICODEC_OK) return result;
        }
        if (line.size == 0) {
            // It closes the section if a heading or the end follows.
            blank_pending_ = true;
            blank_line_ = number;
            return INICODEC_OK;
        }
        // Found once, for both questions: whether the line continues a
        // value (not asked where every line does), and else its name.
        const bool after_values = held_.held() && held_.has_values();
        const std::uint8_t* const separator = after_values && reading_ == Reading::every_line_continues_values
                                                  ? nullptr
                                                  : find_name_separator(line, marks);
        if (after_values && may_continue(reading_, separator != nullptr)) return continue_value(line, number, marks);
        if (heading_shaped(line)) {
            // A held entry goes out first, so that notes keep the order of the text.
            result = flush_held();
            if (result == INICODEC_OK) result = tell(PackNoteKind::heading_not_after_blank, line, number);
            if (result != INICODEC_OK) return result;
        }
        split_entry(line, separator, number, entry_, marks);
        return take_entry(entry_);
    }

    // The next line: one read ahead for a text that spans lines, else the
    // reader's (with its marks).
    LineReader::Next next_line(Line& line, std::uint64_t& number, MarkedBytes& marks) {
        if (pending_at_ < pending_lines_.size()) {
            line = pending_line(pending_at_);
            number = pending_lines_[pending_at_++].number;
            marks = kUnmarked;
            return LineReader::Next::line;
        }
        pending_.clear();
        pending_lines_.clear();
        pending_at_ = 0;
        if (stopped_ahead_) return stop_ahead_;
        const LineReader::Next next = reader_.next(line);
        number = reader_.number();
        marks = reader_.marks();
        return next;
    }

    // A line that may start a text known to span lines: the lines after it
    // are read ahead while they may be one such text's. Where they are all
    // of one, the lines are taken as one, an LF between each two; else the
    // line alone is taken, and the lines read ahead come next.
    std::int32_t take_spanning(const Line& line, std::uint64_t number, const MarkedBytes& marks) {
        bool starts = false;
        spans_->any_after(line.data, line.size,
                          [&starts](const std::uint8_t*, std::size_t, bool, std::uint32_t) { return starts = true; });
        // A line that continues a held value is no text of its own.
        const bool after_values = held_.held() && held_.has_values();
        if (!starts || (after_values && may_continue(reading_, find_name_separator(line, marks) != nullptr))) {
            return take_line(line, number, marks);
        }
        // Any other line tells the held entry first: told now, it moves the
        // place in the reference on as it would.
        if (!blank_pending_ && held_.held()) {
            const std::int32_t result = flush_held();
            if (result != INICODEC_OK) return result;
        }
        // The line itself heads the lines read ahead.
        std::size_t first = pending_at_ - 1;
        if (marks.base != nullptr) {
            if (!keep_pending(line, number)) return INICODEC_OUT_OF_MEMORY;
            first = pending_lines_.size() - 1;
            pending_at_ = pending_lines_.size();
        }
        std::size_t taken = 0;  // the text's lines after the first
        spans_->any_after(
            line.data, line.size, [&](const std::uint8_t* rest, std::size_t size, bool heading, std::uint32_t place) {
                std::size_t piece = 1;
                for (std::size_t at = 0;; ++piece) {
                    const auto* lf =
                        at < size ? static_cast<const std::uint8_t*>(std::memchr(rest + at, '\n', size - at)) : nullptr;
                    const std::size_t end = lf != nullptr ? static_cast<std::size_t>(lf - rest) : size;
                    if (first + piece >= pending_lines_.size() && !read_ahead()) return false;
                    const Line next = pending_line(first + piece);
                    if (next.size != end - at || !same_bytes(next.data, rest + at, next.size)) return false;
                    if (lf == nullptr) break;
                    at = end + 1;
                }
                const Line last = pending_line(first + piece);
                const Line whole{pending_line(first).data,
                                 static_cast<std::size_t>(last.data + last.size - pending_line(first).data)};
                if (!in_place(whole, heading, place)) return false;
                taken = piece;
                return true;
            });
        if (taken == 0) return take_line(pending_line(first), number, kUnmarked);
        // Each line read ahead is kept with an LF after it: the lines lie
        // as they were written.
        const Line last = pending_line(first + taken);
        const Line whole{pending_line(first).data,
                         static_cast<std::size_t>(last.data + last.size - pending_line(first).data)};
        pending_at_ = first + taken + 1;
        return take_line(whole, number, kUnmarked);
    }

    // Keeps a copy of `line` in the lines read ahead, an LF after it.
    bool keep_pending(const Line& line, std::uint64_t number) {
        const PendingLine kept{pending_.size(), line.size, number};
        return pending_.append(line.data, line.size) && pending_.push('\n') && pending_lines_.push(kept);
    }
    Line pending_line(std::size_t i) const { return {pending_.data() + pending_lines_[i].at, pending_lines_[i].size}; }

    // Reads one more line ahead; false once the reading has stopped (at the
    // end, on a failure, or before a line that holds a NUL byte, which is
    // told once the lines before it are taken).
    bool read_ahead() {
        if (stopped_ahead_) return false;
        Line line{};
        const LineReader::Next next = reader_.next(line);
        if (next == LineReader::Next::line && reader_.line_has_nul()) {
            nul_ahead_ = stopped_ahead_ = true;
            stop_ahead_ = LineReader::Next::end;  // not reached: the NUL byte ends the walk first
            return false;
        }
        if (next == LineReader::Next::line) {
            if (keep_pending(line, reader_.number())) return true;
            stopped_ahead_ = true;
            stop_ahead_ = LineReader::Next::out_of_memory;
            return false;
        }
        stopped_ahead_ = true;
        stop_ahead_ = next;
        return false;
    }

    // The events, with this walk's place in the reference moved on.
    std::int32_t tell_section(const std::uint8_t* name, std::size_t size, std::uint64_t line) {
        if (reference_ != nullptr) reference_->enter_section(name, size);
        return events_.section(name, size, line);
    }
    std::int32_t tell_entry(const EntryLine& entry) {
        if (reference_ != nullptr) reference_->enter_entry(entry.name.data, entry.name.size);
        return events_.entry(entry);
    }

    // Whether `whole`, a text of the reference's over lines, is read here
    // as that text: a heading where a heading is read (after a blank line)
    // and the reference's section of its name comes next, or an entry where
    // an entry is read and the reference's entry of its name comes next.
    bool in_place(const Line& whole, bool heading, std::uint32_t place) const {
        if (heading) {
            return blank_pending_ && heading_shaped(whole) &&
                   reference_->next_section(whole.data + 1, whole.size - 2) == place;
        }
        if (blank_pending_) return false;  // after a blank line, itself an entry of its own first
        const std::uint8_t* const separator = find_name_separator(whole);
        const std::size_t name = separator != nullptr ? static_cast<std::size_t>(separator - whole.data) : whole.size;
        return reference_->next_entry(whole.data, name) == place;
    }

    // A note, by default on the line the reader is at.
    std::int32_t tell(PackNoteKind kind, const Line& text, std::uint64_t line = 0) {
        return events_.note(kind, text, line != 0 ? line : reader_.number());
    }

    // Continues the held entry's last value with the line `number`. The
    // first time, that lines are read so from here on is told once the
    // entry goes out, after the notes about the entry itself, whose line
    // comes first.
    std::int32_t continue_value(const Line& line, std::uint64_t number, const MarkedBytes& marked) {
        if (!joined_) {
            joined_ = true;
            join_line_ = number;
        }
        return held_.continue_with(line, marked) ? INICODEC_OK : INICODEC_OUT_OF_MEMORY;
    }

    // A blank line that neither closes the section nor continues a value is
    // an entry named "".
    std::int32_t take_blank_entry() {
        EntryLine& blank = entry_;
        blank.name = kNone;
        blank.value_count = 0;
        blank.rest_in_last = false;
        blank.line = blank_line_;
        blank.prepared = nullptr;
        return take_entry(blank);
    }

    // The first heading may span lines: a section name holding LF is written
    // so. It runs to the first line that ends in "]".
    std::int32_t first_heading(Line line) {
        if (line.size >= 2 && line.data[line.size - 1] == ']')
            return tell_section(line.data + 1, line.size - 2, reader_.number());
        scratch_.clear();
        if (!scratch_.append(line.data + 1, line.size - 1) || !scratch_.push('\n')) return INICODEC_OUT_OF_MEMORY;
        for (;;) {
            const LineReader::Next next = reader_.next(line);
            // No line ends the heading: line 1 is not one.
            if (next == LineReader::Next::end) return tell(PackNoteKind::text_before_heading, kNone, 1);
            if (next != LineReader::Next::line) return read_failure(next);
            if (reader_.line_has_nul()) return tell(PackNoteKind::nul_byte, kNone);
            if (line.size != 0 && line.data[line.size - 1] == ']') {
                if (!scratch_.append(line.data, line.size - 1)) return INICODEC_OUT_OF_MEMORY;
                return tell_section(scratch_.data(), scratch_.size(), reader_.number());
            }
            if (!scratch_.append(line.data, line.size) || !scratch_.push('\n')) return INICODEC_OUT_OF_MEMORY;
        }
    }

    // An entry goes out at once, or is held while lines may continue it.
    std::int32_t take_entry(const EntryLine& entry) {
        if (reading_ == Reading::lines_are_entries) return tell_entry(entry);
        std::int32_t result = flush_held();
        if (result != INICODEC_OK) return result;
        return held_.hold(entry) ? INICODEC_OK : INICODEC_OUT_OF_MEMORY;
    }

    std::int32_t flush_held() {
        if (!held_.held()) return INICODEC_OK;
        held_.release();
        held_.view(held_view_);
        std::int32_t result = tell_entry(held_view_);
        if (result == INICODEC_OK && join_line_ != 0) {
            const PackNoteKind kind = reading_ == Reading::lines_continue_values
                                          ? PackNoteKind::lines_continue_values
                                          : PackNoteKind::all_lines_continue_values;
            result = tell(kind, kNone, join_line_);
            join_line_ = 0;
        }
        return result;
    }

    std::int32_t end_section() {
        const std::int32_t result = flush_held();
        return result == INICODEC_OK ? events_.end_section() : result;
    }

    static constexpr Line kNone{nullptr, 0};
    static constexpr MarkedBytes kUnmarked{nullptr, nullptr};  // kNone's

    LineReader& reader_;
    PlainArray<std::uint8_t>& scratch_;
    HeldEntry& held_;
    PassEvents& events_;
    Reading reading_;
    ReferenceCursor* const reference_;  // this walk's own; null where the reference writes nothing over lines
    const LineSpans* const spans_;      // the reference's, or null
    EntryLine entry_{};                 // the line being read
    EntryLine held_view_{};             // the held entry, going out
    bool blank_pending_ = false;        // a blank line: it closes the section if a heading or the end follows
    std::uint64_t blank_line_ = 0;      // its number
    struct PendingLine {
        std::size_t at;  // in pending_
        std::size_t size;
        std::uint64_t number;
    };
    PlainArray<std::uint8_t> pending_;  // lines read ahead for a text that spans lines
    PlainArray<PendingLine> pending_lines_;
    std::size_t pending_at_ = 0;  // the next of them to take
    bool stopped_ahead_ = false;  // the reading ahead met the end, a failure or a NUL byte
    bool nul_ahead_ = false;      // a NUL byte
    LineReader::Next stop_ahead_ = LineReader::Next::end;
    bool joined_ = false;
    std::uint64_t join_line_ = 0;  // the first line continuing a value, until told
};

}  // namespace packing
}  // namespace inicodec

#endif
