// BINI to text INI: the header check, then one pass over the records in file
// order, names and strings taken from the string block held in memory.
#include "bini.h"

#include "inicodec.h"
#include "number_format.h"

#include <cstring>
#include <new>

namespace inicodec {

namespace {

std::uint16_t load_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t load_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// BINI files store names and strings once, in a trailing block of
// NUL-terminated strings addressed by offset.
struct StringBlock {
    const std::uint8_t* bytes;
    std::size_t size;

    // The string at `offset`, without its NUL; false when the offset lies
    // outside the block. A last string without its NUL ends with the block.
    bool at(std::uint32_t offset, const std::uint8_t*& text, std::size_t& length) const {
        if (offset >= size) return false;
        text = bytes + offset;
        const void* nul = std::memchr(text, 0, size - offset);
        length = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - text) : size - offset;
        return true;
    }
};

// Result for a record that could not be read whole.
std::int32_t short_read_result(const BinaryReader& in) {
    return in.failed() ? INICODEC_INPUT_ERROR : INICODEC_MALFORMED_BINI;
}

// Writes one value record's datum as its type says; false for a string
// offset outside the block. The type has been checked.
bool write_value(std::uint8_t type, const std::uint8_t* datum, const StringBlock& strings, TextWriter& out) {
    char number[kMaxNumberText];
    switch (type) {
        case kBiniInteger:
            out.write_plain(number, format_int(static_cast<std::int32_t>(load_u32(datum)), number));
            return true;
        case kBiniFloat: {
            std::uint32_t bits = load_u32(datum);
            float value;
            std::memcpy(&value, &bits, sizeof value);
            out.write_plain(number, format_float(value, number));
            return true;
        }
        default: {
            const std::uint8_t* text;
            std::size_t length;
            if (!strings.at(load_u32(datum), text, length)) return false;
            out.write(text, length);
            return true;
        }
    }
}

std::int32_t write_records(BinaryReader& in, std::uint32_t records_end, const StringBlock& strings,
                           TextWriter& out) {
    // Only the position before each section record is compared with the
    // string-block offset: a section is read whole even where it runs past.
    while (in.tell() < records_end) {
        std::uint8_t section[kSectionRecordSize];
        if (!in.read_exact(section, sizeof section)) return short_read_result(in);
        const std::uint8_t* name;
        std::size_t name_length;
        if (!strings.at(load_u16(section), name, name_length)) return INICODEC_MALFORMED_BINI;
        out.write_plain("[", 1);
        out.write(name, name_length);
        out.write_plain("]\r\n", 3);

        for (std::uint32_t entries = load_u16(section + 2); entries != 0; --entries) {
            std::uint8_t entry[kEntryRecordSize];
            if (!in.read_exact(entry, sizeof entry)) return short_read_result(in);
            if (!strings.at(load_u16(entry), name, name_length)) return INICODEC_MALFORMED_BINI;
            out.write(name, name_length);
            const unsigned value_count = entry[2];
            if (value_count == 0) {
                out.newline();
                continue;
            }
            out.write_plain(" = ", 3);
            for (unsigned i = 0; i < value_count; ++i) {
                std::uint8_t value[kValueRecordSize];
                if (!in.read_exact(value, sizeof value)) return short_read_result(in);
                if (value[0] < kBiniInteger || value[0] > kBiniString) return INICODEC_BAD_VALUE_TYPE;
                if (!write_value(value[0], value + 1, strings, out)) return INICODEC_MALFORMED_BINI;
                if (i + 1 < value_count) {
                    out.write_plain(", ", 2);
                } else {
                    out.newline();
                }
            }
        }
        out.newline();  // an empty line closes every section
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
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size ? size : 1]);
    if (!block) return INICODEC_OUT_OF_MEMORY;
    if (!in.seek(layout.string_block_offset)) return INICODEC_INPUT_ERROR;
    if (in.read(block.get(), size) != size) return short_read_result(in);  // failed, or shrank under us
    if (!in.seek(kBiniHeaderSize)) return INICODEC_INPUT_ERROR;
    return write_records(in, layout.string_block_offset, StringBlock{block.get(), size}, out);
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
