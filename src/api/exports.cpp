// The library's three exports: each opens its files, hands the streams to
// its format's code, closes everything on every path and returns the result.
// The library is built without exceptions: running out of memory is a result
// code like any other (see frame/memory.h).
#include "inicodec.h"

#include "bini/bini.h"
#include "frame/cpu.h"
#include "frame/file_io.h"
#include "frame/memory.h"
#include "frame/streams.h"
#include "scramble/scramble.h"

namespace inicodec {
namespace {

// The size of the input, as taken when it was opened.
std::uint64_t input_size(ByteSource& input) {
    std::uint64_t size = 0;
    return input.size(size) ? size : 0;
}

// Inputs from this size on have their output written by a second thread
// while the conversion goes on; below it, starting a thread costs more than
// the overlap saves.
constexpr std::uint64_t kWriteBehindFrom = std::uint64_t{1} << 20;

// The text conversions hold little else, so their write-behind blocks are
// large; BINIToFile, which also holds the string block, keeps the writer's
// own size.
constexpr std::size_t kTextWriteBehindBlock = std::size_t{1} << 20;

void write_behind_if_large(std::uint64_t input_size, TextWriter& writer) {
    if (input_size >= kWriteBehindFrom) writer.write_behind(kTextWriteBehindBlock);
}

// Flushes and closes the output. A failed write or close makes the whole
// conversion an output error, whatever the conversion itself returned.
std::int32_t finish_output(std::int32_t result, TextWriter& writer, OutputFile& output) {
    bool flushed = writer.finish();
    bool closed = output.close();
    return flushed && closed ? result : INICODEC_OUTPUT_ERROR;
}

std::int32_t bini_to_file(const char* input_path, const char* output_path) {
    InputFile input;
    if (input_path == nullptr || !input.open(input_path)) return INICODEC_INPUT_ERROR;
    // A small file is read whole by the first read; the header check, the
    // string block and the records then all come from that buffer.
    const std::uint64_t size = input_size(input);
    BinaryReader reader(input, stream_buffer_for(size));
    if (!reader.has_memory()) return INICODEC_OUT_OF_MEMORY;
    BiniLayout layout{};
    std::int32_t result = read_bini_header(reader, layout);
    if (result != INICODEC_OK) return result;  // refused: the output is not created

    OutputFile output;
    result = open_output(input, output_path, output);
    if (result != INICODEC_OK) return result;
    TextWriter writer(output, bini_text_buffer_size(size));
    if (!writer.has_memory()) return finish_output(INICODEC_OUT_OF_MEMORY, writer, output);
    // Files formatted on two threads are written by the calling thread: on
    // two cores a third thread would only take turns with them, and each
    // turn costs a pair of context switches.
    if (layout.file_size >= kWriteBehindFrom && !bini_formats_in_parallel(layout)) writer.write_behind();
    result = write_bini_text(reader, layout, writer);
    return finish_output(result, writer, output);
}

// Converts `input` (`size` bytes) into a created `output` over text-mode
// streams, with buffers sized by the input.
template <typename Convert>
std::int32_t convert_text(ByteSource& input, std::uint64_t size, OutputFile& output, std::size_t output_per_byte,
                          Convert convert) {
    TextReader reader(input, stream_buffer_for(size));
    TextWriter writer(output, stream_buffer_for(output_per_byte * size + sizeof kScrambleMagic));
    if (!reader.has_memory() || !writer.has_memory()) return finish_output(INICODEC_OUT_OF_MEMORY, writer, output);
    write_behind_if_large(size, writer);
    return finish_output(convert(reader, writer), writer, output);
}

std::int32_t char_to_file(const char* input_path, const char* output_path) {
    InputFile input;
    if (input_path == nullptr || !input.open(input_path)) return INICODEC_INPUT_ERROR;
    OutputFile output;
    const std::int32_t result = open_output(input, output_path, output);
    if (result != INICODEC_OK) return result;
    const ScrambleKey key = configured_scramble_key();
    // Each LF comes out as CR LF: at most twice the input.
    return convert_text(input, input_size(input), output, 2,
                        [&key](TextReader& in, TextWriter& out) { return unscramble_text(in, out, key); });
}

// A text holding a byte that cannot be scrambled is refused with the output
// path as it was. A new output file is made and converted into in one pass,
// and deleted again on a refusal; an existing regular file is only truncated
// once a first pass over the whole text has found nothing to refuse. A text
// that fits one buffer is read once, checked and converted from memory; a
// larger one is read twice.
std::int32_t file_to_char(const char* input_path, const char* output_path) {
    InputFile input;
    if (input_path == nullptr || !input.open(input_path)) return INICODEC_INPUT_ERROR;
    if (output_path == nullptr) return INICODEC_OUTPUT_ERROR;
    const ScrambleKey key = configured_scramble_key();
    auto scramble = [&key](TextReader& in, TextWriter& out) { return scramble_text(in, out, key); };
    const std::uint64_t size = input_size(input);

    OutputFile output;
    const OutputFile::NewFile created = output.create_new(output_path);
    if (created == OutputFile::NewFile::kFailed) return INICODEC_OUTPUT_ERROR;
    if (created == OutputFile::NewFile::kCreated) {
        TextReader reader(input, stream_buffer_for(size));
        TextWriter writer(output, stream_buffer_for(size + sizeof kScrambleMagic));
        std::int32_t result = INICODEC_OUT_OF_MEMORY;
        if (reader.has_memory() && writer.has_memory()) {
            write_behind_if_large(size, writer);
            result = scramble(reader, writer);
        }
        if (result != INICODEC_UNSCRAMBLABLE_TEXT) return finish_output(result, writer, output);
        writer.finish();  // the writing thread lets go of the file
        output.discard(output_path);
        return result;
    }
    if (input.is_same_file_as(output_path)) return INICODEC_SAME_FILE;
    // A device or pipe keeps no bytes that a refusal would have to spare, so
    // it is converted into in one pass. Checking first would read an endless
    // input (/dev/zero) for ever, with no write to find a failing output by.
    if (output.open_unstored(output_path)) return convert_text(input, size, output, 1, scramble);

    if (size < kStreamBufferSize) {
        // Read whole by its first read, checked in memory, then converted
        // from there: the file is not read again.
        const std::size_t capacity = stream_buffer_for(size);
        const HeapArray<std::uint8_t> text = allocate_array<std::uint8_t>(capacity);
        if (!text) return INICODEC_OUT_OF_MEMORY;
        std::size_t held = 0;
        for (std::ptrdiff_t got = 1; got > 0 && held < capacity; held += static_cast<std::size_t>(got)) {
            got = input.read(text.get() + held, capacity - held);
            if (got < 0) return INICODEC_INPUT_ERROR;
        }
        if (held < capacity) {
            MemorySource whole(text.get(), held);  // the text in memory: checked, then read again from there
            const std::int32_t result = check_scramblable(whole, key);
            if (result != INICODEC_OK) return result;
            whole.seek(0);
            if (!output.create(output_path)) return INICODEC_OUTPUT_ERROR;
            return convert_text(whole, held, output, 1, scramble);
        }
        // It grew past its size since it was opened: read it twice after all.
        // Only a regular file reads the same text twice; a device such as
        // /dev/zero may never end, or give other bytes the second time, so
        // the check could not vouch for what is converted.
        if (!input.is_regular() || !input.seek(0)) return INICODEC_INPUT_ERROR;
    }
    std::int32_t result = check_scramblable(input, key);
    if (result == INICODEC_OK && !input.seek(0)) result = INICODEC_INPUT_ERROR;
    if (result != INICODEC_OK) return result;
    if (!output.create(output_path)) return INICODEC_OUTPUT_ERROR;
    return convert_text(input, size, output, 1, scramble);
}

}  // namespace
}  // namespace inicodec

extern "C" {

INICODEC_API INICODEC_ENTRY_POINT int32_t INICODEC_CALL BINIToFile(const char* input_path, const char* output_path) {
    return inicodec::bini_to_file(input_path, output_path);
}

INICODEC_API INICODEC_ENTRY_POINT int32_t INICODEC_CALL CharToFile(const char* input_path, const char* output_path) {
    return inicodec::char_to_file(input_path, output_path);
}

INICODEC_API INICODEC_ENTRY_POINT int32_t INICODEC_CALL FileToChar(const char* input_path, const char* output_path) {
    return inicodec::file_to_char(input_path, output_path);
}

}  // extern "C"
