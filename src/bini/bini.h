// BINI reader and text INI writer (the record grammar: records.h).
#ifndef INICODEC_BINI_BINI_H
#define INICODEC_BINI_BINI_H

#include "frame/streams.h"
#include "parallel.h"
#include "records.h"

#include <cstdint>

namespace inicodec {

struct BiniLayout {
    std::uint64_t file_size;
    std::uint32_t string_block_offset;
};

// Reads and checks the header from the start of `in`. Returns 0 and fills
// `layout`, or 1 (not a BINI file of version 1), -5 (header cut short or
// string block beyond the end of the file) or -2 (read error).
std::int32_t read_bini_header(BinaryReader& in, BiniLayout& layout);

// The size of the text writer's buffer for a BINI file of `file_size` bytes.
std::size_t bini_text_buffer_size(std::uint64_t file_size);

// Whether write_bini_text formats this file's records on two threads.
bool bini_formats_in_parallel(const BiniLayout& layout);

// Reads the string block, then converts every record after the header into
// text. Returns 0, -1 (bad value type), -5 (malformed), -2 (read error) or
// -7 (no memory for the string block). On failure `out` holds the text of
// everything before the faulty record.
std::int32_t write_bini_text(BinaryReader& in, const BiniLayout& layout, TextWriter& out);

// The same with the records formatted on two threads, in jobs of the given
// sizes, whatever the file's size (on one thread when no thread can be
// started): the same text and result. Tests give tiny sizes, so that every
// way of cutting jobs is met on small files.
std::int32_t write_bini_text_in_parallel(BinaryReader& in, const BiniLayout& layout, TextWriter& out,
                                         const RecordJobSizes& sizes);

// The whole conversion, in memory: header, then text. For tests and fuzzers.
std::int32_t convert_bini(ByteSource& in, ByteSink& out);

}  // namespace inicodec

#endif
