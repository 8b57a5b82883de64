// BINI to text INI: the header check, then one pass over the records in file
// order, names and strings taken from the string block held in memory.
#include "bini.h"

#include "inicodec.h"
#include "number_format.h"

#include <cstring>
#include <memory>
#include <new>

namespace inicodec {

namespace {

std::uint16_t load_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t load_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Bytes readable past the end of the string block, zeros, so that short
// strings can be copied in whole vectors.
constexpr std::size_t kBlockSlack = 64;

// BINI files store names and strings once, in a trailing block of
// NUL-terminated strings addressed by offset. Files refer to the same names
// and strings over and over, so each string's length (and whether it holds
// an LF, which the writer must expand) is remembered after its first use.
class StringBlock {
public:
    struct Text {
        const std::uint8_t* bytes;
        std::size_t length;
        bool has_lf;
    };

    // The caches grow with the block up to 64 Ki entries each, so that small
    // files (most of them) do not pay for clearing a large table.
    StringBlock(const std::uint8_t* bytes, std::size_t size)
        : bytes_(bytes), size_(size), cache_bits_(cache_bits(size)),
          names_(new Remembered[size < kMaxCacheSize ? size + 1 : kMaxCacheSize]()),
          strings_(new Remembered[std::size_t{1} << cache_bits_]()) {}

    // The string at a name's 16-bit offset, or at a string value's 32-bit
    // offset, without its NUL; false when the offset lies outside the block.
    // A last string without its NUL ends with the block.
    bool name(std::uint16_t offset, Text& text) const {
        return offset < size_ && at(names_[offset], offset, text);
    }
    bool string(std::uint32_t offset, Text& text) const {
        return offset < size_ && at(strings_[(offset * 0x9E3779B1u) >> (32 - cache_bits_)], offset, text);
    }

private:
    static constexpr unsigned kMaxCacheBits = 16;
    static constexpr std::size_t kMaxCacheSize = std::size_t{1} << kMaxCacheBits;
    static constexpr std::uint32_t kHasLf = 0x80000000u;

    // Enough hash bits to give the block's size a slot each, 1 to 16.
    static unsigned cache_bits(std::size_t size) {
        unsigned bits = 1;
        while (bits < kMaxCacheBits && (std::size_t{1} << bits) < size) ++bits;
        return bits;
    }

    // One string seen before: its offset, and its length plus one with
    // kHasLf for an LF inside (0: nothing remembered yet).
    struct Remembered {
        std::uint32_t offset;
        std::uint32_t info;
    };

    bool at(Remembered& slot, std::uint32_t offset, Text& text) const {
        text.bytes = bytes_ + offset;
        if (slot.info != 0 && slot.offset == offset) {
            text.length = (slot.info & ~kHasLf) - 1;
            text.has_lf = (slot.info & kHasLf) != 0;
            return true;
        }
        const void* nul = std::memchr(text.bytes, 0, size_ - offset);
        text.length = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - text.bytes) : size_ - offset;
        text.has_lf = std::memchr(text.bytes, kLF, text.length) != nullptr;
        if (text.length < kHasLf - 1) {  // longer ones are simply measured again
            slot.offset = offset;
            slot.info = static_cast<std::uint32_t>(text.length + 1) | (text.has_lf ? kHasLf : 0);
        }
        return true;
    }

    const std::uint8_t* bytes_;
    std::size_t size_;
    unsigned cache_bits_;
    std::unique_ptr<Remembered[]> names_;
    std::unique_ptr<Remembered[]> strings_;
};

// Result for a record that could not be read whole.
std::int32_t short_read_result(const BinaryReader& in) {
    return in.failed() ? INICODEC_INPUT_ERROR : INICODEC_MALFORMED_BINI;
}

// Writes a name or string value; one without an LF is copied straight into
// the writer's buffer, short ones in whole vectors (both buffers have slack).
void write_text(const StringBlock::Text& text, TextWriter& out) {
    std::uint8_t* dst;
    if (text.has_lf || text.length > out.capacity() / 2 || (dst = out.reserve(text.length)) == nullptr) {
        out.write(text.bytes, text.length);
        return;
    }
    if (text.length <= 64) {
        std::memcpy(dst, text.bytes, 64);
    } else {
        std::memcpy(dst, text.bytes, text.length);
    }
    out.commit(text.length);
}

// The most one entry line can take when every name and string in it is
// short: the name, " = ", 255 values of at most kMaxNumberText (or
// kShortText) bytes each with their separators.
constexpr std::size_t kShortText = 64;
constexpr std::size_t kEntryRoom = kShortText + 3 + 255 * (kMaxNumberText + 2);
static_assert(kMaxNumberText >= kShortText, "a short string fits where a number does");

// Writes the text lines into the writer's buffer through a cursor, with no
// bounds check per piece: room for several whole lines is reserved at once,
// and make_room() before each line keeps at least one line's worth ahead.
// Texts longer than kShortText (or holding an LF) go through the writer's
// own checked path.
class LineCursor {
public:
    explicit LineCursor(TextWriter& out) : out_(out) { open(); }
    ~LineCursor() { close(); }
    LineCursor(const LineCursor&) = delete;
    LineCursor& operator=(const LineCursor&) = delete;

    void make_room() {
        if (static_cast<std::size_t>(limit_ - cursor_) < kEntryRoom) {
            close();
            open();
        }
    }
    void text(const StringBlock::Text& text) {
        if (text.length <= kShortText && !text.has_lf) {
            // Whole vectors (both buffers have slack): most names fit one.
            if (text.length <= 16) {
                std::memcpy(cursor_, text.bytes, 16);
            } else if (text.length <= 32) {
                std::memcpy(cursor_, text.bytes, 32);
            } else {
                std::memcpy(cursor_, text.bytes, kShortText);
            }
            cursor_ += text.length;
            return;
        }
        close();
        write_text(text, out_);
        open();
    }
    void literal(const char* bytes, std::size_t count) {
        std::memcpy(cursor_, bytes, count);
        cursor_ += count;
    }
    // Replaces the last two bytes written (a ", " separator).
    void replace_last_two(const char* bytes) { std::memcpy(cursor_ - 2, bytes, 2); }
    void integer(std::uint32_t datum) {
        cursor_ += format_int(static_cast<std::int32_t>(datum), reinterpret_cast<char*>(cursor_));
    }
    void floating(std::uint32_t datum) {
        float number;
        std::memcpy(&number, &datum, sizeof number);
        cursor_ += format_float(number, reinterpret_cast<char*>(cursor_));
    }

private:
    static constexpr std::size_t kReserve = 4 * kEntryRoom;

    // A writer with a buffer too small gets the lines through a spare
    // buffer of the cursor's own.
    void open() {
        start_ = out_.reserve(kReserve);
        if (start_ == nullptr) {
            if (!spare_) spare_.reset(new std::uint8_t[kReserve + kBufferSlack]);
            start_ = spare_.get();
        }
        cursor_ = start_;
        limit_ = start_ + kReserve;
    }
    void close() {
        const auto length = static_cast<std::size_t>(cursor_ - start_);
        if (start_ == spare_.get()) {
            out_.write_plain(start_, length);
        } else {
            out_.commit(length);
        }
        start_ = cursor_;
    }

    TextWriter& out_;
    std::uint8_t* start_;
    std::uint8_t* cursor_;
    std::uint8_t* limit_;
    std::unique_ptr<std::uint8_t[]> spare_;
};

// The records, read in place from a window on the reader's buffer: one
// bounds check per record instead of a call per read.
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
    static constexpr std::size_t kWindow = 4096;  // well over the largest entry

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

// One entry record and its values, as one line.
std::int32_t write_entry(RecordWindow& window, const StringBlock& strings, LineCursor& line) {
    // The entry record and as many value records as it may have.
    const std::uint8_t* entry = window.want(kEntryRecordSize + 255 * kValueRecordSize);
    if (window.left() < kEntryRecordSize) return short_read_result(window.reader());
    StringBlock::Text text;
    if (!strings.name(load_u16(entry), text)) return INICODEC_MALFORMED_BINI;
    const std::size_t values_size = entry[2] * kValueRecordSize;
    window.advance(kEntryRecordSize);
    line.make_room();
    line.text(text);
    if (values_size == 0) {
        line.literal("\r\n", 2);
        return INICODEC_OK;
    }
    line.literal(" = ", 3);
    const std::uint8_t* values = entry + kEntryRecordSize;
    // Values are checked against the end of input only when it is near.
    const std::size_t readable = window.left() < values_size ? window.left() : values_size;
    for (std::size_t at = 0; at < values_size; at += kValueRecordSize) {
        if (readable < at + kValueRecordSize) return short_read_result(window.reader());
        const std::uint8_t* value = values + at;
        const std::uint32_t datum = load_u32(value + 1);
        switch (value[0]) {
            case kBiniInteger:
                line.integer(datum);
                break;
            case kBiniFloat:
                line.floating(datum);
                break;
            case kBiniString:
                if (!strings.string(datum, text)) return INICODEC_MALFORMED_BINI;
                line.text(text);
                break;
            default:
                return INICODEC_BAD_VALUE_TYPE;
        }
        line.literal(", ", 2);
    }
    line.replace_last_two("\r\n");
    window.advance(values_size);
    return INICODEC_OK;
}

std::int32_t write_records(BinaryReader& in, std::uint32_t records_end, const StringBlock& strings,
                           TextWriter& out) {
    RecordWindow window(in);
    LineCursor line(out);
    // Only the position before each section record is compared with the
    // string-block offset: a section is read whole even where it runs past.
    while (window.tell() < records_end) {
        const std::uint8_t* section = window.want(kSectionRecordSize);
        if (window.left() < kSectionRecordSize) return short_read_result(in);
        StringBlock::Text name;
        if (!strings.name(load_u16(section), name)) return INICODEC_MALFORMED_BINI;
        std::uint32_t entries = load_u16(section + 2);
        window.advance(kSectionRecordSize);
        line.make_room();
        line.literal("[", 1);
        line.text(name);
        line.literal("]\r\n", 3);
        for (; entries != 0; --entries) {
            const std::int32_t result = write_entry(window, strings, line);
            if (result != INICODEC_OK) return result;
        }
        line.make_room();
        line.literal("\r\n", 2);  // an empty line closes every section
        // A failed output will stay failed: stop reading early.
        if (out.failed()) return INICODEC_OUTPUT_ERROR;
    }
    return INICODEC_OK;
}

}  // namespace

std::int32_t read_bini_header(BinaryReader& in, BiniLayout& layout) {
    if (!in.size(layout.file_size) || !in.seek(0)) return INICODEC_INPUT_ERROR;
    std::uint8_t header[kBiniHeaderSize];
    std::size_t got = in.read(header, sizeof header);
    if (in.failed()) return INICODEC_INPUT_ERROR;
    if (got < 8 || std::memcmp(header, kBiniMagic, 4) != 0 || load_u32(header + 4) != kBiniVersion) {
        return INICODEC_NOT_BINI;
    }
    if (got < kBiniHeaderSize) return INICODEC_MALFORMED_BINI;  // ends inside the offset field
    layout.string_block_offset = load_u32(header + 8);
    // An offset equal to the size is an empty block; beyond it, a fault.
    if (layout.string_block_offset > layout.file_size) return INICODEC_MALFORMED_BINI;
    return INICODEC_OK;
}

std::int32_t write_bini_text(BinaryReader& in, const BiniLayout& layout, TextWriter& out) {
    const std::uint64_t block_size = layout.file_size - layout.string_block_offset;
    if (block_size > SIZE_MAX) return INICODEC_OUT_OF_MEMORY;
    const std::size_t size = static_cast<std::size_t>(block_size);
    if (size > SIZE_MAX - kBlockSlack) return INICODEC_OUT_OF_MEMORY;
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size + kBlockSlack]);
    if (!block) return INICODEC_OUT_OF_MEMORY;
    std::memset(block.get() + size, 0, kBlockSlack);
    if (!in.seek(layout.string_block_offset)) return INICODEC_INPUT_ERROR;
    if (in.read(block.get(), size) != size) return short_read_result(in);  // failed, or shrank under us
    if (!in.seek(kBiniHeaderSize)) return INICODEC_INPUT_ERROR;
    return write_records(in, layout.string_block_offset, StringBlock(block.get(), size), out);
}

std::int32_t convert_bini(ByteSource& in, ByteSink& out) {
    BinaryReader reader(in);
    BiniLayout layout{};
    std::int32_t result = read_bini_header(reader, layout);
    if (result != INICODEC_OK) return result;
    TextWriter writer(out);
    result = write_bini_text(reader, layout, writer);
    if (!writer.flush()) return INICODEC_OUTPUT_ERROR;
    return result;
}

}  // namespace inicodec
