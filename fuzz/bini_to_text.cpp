// Any bytes read as a BINI file end in a documented result without a crash or sanitizer report,
// give the result and bytes of the plain reference (bini_reference.h), and convert again to the
// same through tiny buffers and short reads with the portable loops, and on two threads in tiny jobs.
#include "bini/bini.h"
#include "bini_reference.h"
#include "frame/byte_io.h"
#include "frame/streams.h"
#include "fuzz_check.h"
#include "inicodec.h"
#include "memory_bytes.h"
#include "portable_loops.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using inicodec::MemorySource;
using inicodec_test::MemorySink;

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
    const inicodec_test::BiniText expected = inicodec_test::bini_to_text(data, size);
    FUZZ_CHECK(result == expected.result);
    FUZZ_CHECK(sink.bytes == expected.text);

    MemorySink again;
    {
        const inicodec_test::PortableLoops portable;  // and with the portable loops
        FUZZ_CHECK(convert_in_small_steps(data, size, again) == result);
    }
    FUZZ_CHECK(again.bytes == sink.bytes);

    MemorySink parallel;
    FUZZ_CHECK(convert_in_parallel(data, size, parallel) == result);
    FUZZ_CHECK(parallel.bytes == sink.bytes);
    return 0;
}
