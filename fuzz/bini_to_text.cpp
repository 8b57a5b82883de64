// Any bytes read as a BINI file end in a documented result without a crash or sanitizer report,
// produce text bounded by the records the file really holds, and convert again to the same result
// and bytes through tiny buffers and short reads, and on two threads in tiny jobs.
#include "bini/bini.h"
#include "bini/number_format.h"
#include "frame/byte_io.h"
#include "frame/memory_bytes.h"
#include "frame/streams.h"
#include "fuzz_check.h"
#include "inicodec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using inicodec::MemorySink;
using inicodec::MemorySource;

// The smallest record (an entry) is 3 bytes, so a file holds at most
// (size - header) / 3 records of any kind.
constexpr std::size_t kSmallestRecord = inicodec::kEntryRecordSize;

// Punctuation one record adds besides its name or value: "[", "]", CR LF and
// the closing empty line for a section; " = " and CR LF or ", " otherwise.
constexpr std::size_t kRecordPunctuation = 8;

std::uint32_t load_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The most bytes one name or string value from the string block can become in
// the output: the longest run without a NUL, each LF counted twice (CR LF).
std::size_t longest_written_string(const std::uint8_t* block, std::size_t size) {
    std::size_t longest = 0;
    std::size_t current = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (block[i] == 0) {
            current = 0;
            continue;
        }
        current += block[i] == 0x0A ? 2 : 1;
        longest = std::max(longest, current);
    }
    return longest;
}

// Upper bound on the text of a file of `size` bytes whose string block starts
// at `block_offset` (already checked to lie within the file).
std::size_t output_bound(const std::uint8_t* data, std::size_t size, std::size_t block_offset) {
    const std::size_t records = (size - inicodec::kBiniHeaderSize) / kSmallestRecord;
    const std::size_t longest_item =
        std::max(longest_written_string(data + block_offset, size - block_offset), inicodec::kMaxNumberText);
    return records * (longest_item + kRecordPunctuation);
}

// The same conversion with every buffer small and every read short, so that
// records, CR LF pairs and numbers straddle refills.
std::int32_t convert_in_small_steps(const std::uint8_t* data, std::size_t size, MemorySink& sink) {
    MemorySource source(data, size, 1 + size % 5);
    inicodec::BinaryReader reader(source, 1 + size % 13);
    inicodec::BiniLayout layout{};
    std::int32_t result = inicodec::read_bini_header(reader, layout);
    if (result != INICODEC_OK) return result;
    inicodec::TextWriter writer(sink, 2 + size % 7);
    result = inicodec::write_bini_text(reader, layout, writer);
    return writer.flush() ? result : INICODEC_OUTPUT_ERROR;
}

// The same conversion with the records formatted on two threads, in jobs and
// text buffers of a few bytes, so that jobs are cut everywhere.
std::int32_t convert_in_parallel(const std::uint8_t* data, std::size_t size, MemorySink& sink) {
    MemorySource source(data, size, 1 + size % 7);
    inicodec::BinaryReader reader(source, 1 + size % 11);
    inicodec::BiniLayout layout{};
    std::int32_t result = inicodec::read_bini_header(reader, layout);
    if (result != INICODEC_OK) return result;
    inicodec::TextWriter writer(sink, 2 + size % 5);
    const inicodec::RecordJobSizes sizes = {1 + size % 17, 2 + size % 29};
    result = inicodec::write_bini_text_in_parallel(reader, layout, writer, sizes);
    return writer.flush() ? result : INICODEC_OUTPUT_ERROR;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemorySource source(data, size);
    MemorySink sink;
    const std::int32_t result = inicodec::convert_bini(source, sink);

    // Memory never fails to read or write, and the one allocation is no
    // larger than the input.
    FUZZ_CHECK(result == INICODEC_OK || result == INICODEC_NOT_BINI || result == INICODEC_BAD_VALUE_TYPE ||
               result == INICODEC_MALFORMED_BINI);

    const bool bini_magic = size >= 8 && std::memcmp(data, inicodec::kBiniMagic, 4) == 0 &&
                            load_u32(data + 4) == inicodec::kBiniVersion;
    FUZZ_CHECK((result == INICODEC_NOT_BINI) == !bini_magic);
    const bool header_ok = bini_magic && size >= inicodec::kBiniHeaderSize && load_u32(data + 8) <= size;
    if (!header_ok) {
        // Refused at the header: not one byte of output.
        FUZZ_CHECK(result != INICODEC_OK && sink.bytes.empty());
        return 0;
    }
    const std::size_t block_offset = load_u32(data + 8);
    if (block_offset <= inicodec::kBiniHeaderSize) {
        FUZZ_CHECK(result == INICODEC_OK && sink.bytes.empty());  // no room for any record
        return 0;
    }
    FUZZ_CHECK(sink.bytes.size() <= output_bound(data, size, block_offset));

    MemorySink again;
    FUZZ_CHECK(convert_in_small_steps(data, size, again) == result);
    FUZZ_CHECK(again.bytes == sink.bytes);

    MemorySink parallel;
    FUZZ_CHECK(convert_in_parallel(data, size, parallel) == result);
    FUZZ_CHECK(parallel.bytes == sink.bytes);
    return 0;
}
