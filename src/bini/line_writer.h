// Text lines written straight into the text writer's buffer, a whole line's
// room reserved at once instead of a bounds check per piece.
#ifndef INICODEC_BINI_LINE_WRITER_H
#define INICODEC_BINI_LINE_WRITER_H

#include "frame/memory.h"
#include "frame/streams.h"
#include "number_format.h"
#include "records.h"
#include "string_block.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inicodec {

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
    // True once a write of the output has failed: later text goes nowhere.
    bool failed() const { return out_.failed(); }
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
// block. Once the output has failed, the rest of the string is dropped: it
// may be megabytes, repeated by every value that names it, and would go
// nowhere (the callers stop at their next check of the output).
inline Cursor write_long_text(Cursor out, std::size_t offset, const StringBlock& strings, LineWriter& lines) {
    if (offset >= strings.size()) return {nullptr, nullptr};
    if (lines.failed()) return out;
    const StringMap map = strings.map();
    while (offset < map.mapped) {
        // Room for this run and the rest of a line's values.
        if (static_cast<std::size_t>(out.limit - out.at) < kEntryRoom + kCopyBlock + 2) {
            out = lines.renew(out.at);
            if (lines.failed()) return out;
        }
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

}  // namespace inicodec

#endif
