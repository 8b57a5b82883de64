// BINI to text INI: the header check, then one pass over the records in file
// order, names and strings taken from the string block held in memory.
#include "bini.h"

#include "entry_loop.h"
#include "frame/big_buffer.h"
#include "inicodec.h"
#include "line_writer.h"
#include "number_format.h"
#include "parallel.h"
#include "string_block.h"

#include <cstring>
#include <memory>
#include <new>

namespace inicodec {

namespace {

// Result for a record that could not be read whole.
std::int32_t short_read_result(const BinaryReader& in) {
    if (in.out_of_memory()) return INICODEC_OUT_OF_MEMORY;
    return in.failed() ? INICODEC_INPUT_ERROR : INICODEC_MALFORMED_BINI;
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
INICODEC_ALWAYS_INLINE bool write_heading(const std::uint8_t* section, const StringBlock& strings, LineWriter& lines) {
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
INICODEC_ALWAYS_INLINE void close_section(LineWriter& lines) {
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
            // A failed output stays failed: stop at once, for a section's
            // entries alone may expand to more text than any disk holds.
            if (writer.failed()) return INICODEC_OUTPUT_ERROR;
        }
        close_section(lines);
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
std::int32_t convert_records(BinaryReader& in, const BiniLayout& layout, TextWriter& out, const RecordJobSizes* sizes) {
    const std::uint64_t block_size = layout.file_size - layout.string_block_offset;
    if (block_size > SIZE_MAX) return INICODEC_OUT_OF_MEMORY;
    const std::size_t size = static_cast<std::size_t>(block_size);
    // The block, its slack and its map in one buffer.
    const std::uint64_t records =
        layout.string_block_offset > kBiniHeaderSize ? layout.string_block_offset - kBiniHeaderSize : 0;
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
