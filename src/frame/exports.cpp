// The library's three exports: each opens its files, hands the streams to
// its format's code, closes everything on every path and returns the result.
// The library is built without exceptions: running out of memory is a result
// code like any other (see frame/memory.h).
#include "inicodec.h"

#include "bini/bini.h"
#include "file_io.h"
#include "scramble/scramble.h"
#include "streams.h"


namespace inicodec {
namespace {

// Refuses an output path that names the input itself: creating the output
// would truncate the input before it is read.
std::int32_t check_output_path(const InputFile& input, const char* output_path) {
    if (output_path == nullptr) return INICODEC_OUTPUT_ERROR;
    if (input.is_same_file_as(output_path)) return INICODEC_SAME_FILE;
    return INICODEC_OK;
}

// Inputs from this size on have their output written by a second thread
// while the conversion goes on; below it, starting a thread costs more than
// the overlap saves.
constexpr std::uint64_t kWriteBehindFrom = std::uint64_t{1} << 20;

// The text conversions hold little else, so their write-behind blocks are
// large; BINIToFile, which also holds the string block, keeps the writer's
// own size.
constexpr std::size_t kTextWriteBehindBlock = std::size_t{1} << 20;

void write_behind_if_large(ByteSource& input, TextWriter& writer) {
    std::uint64_t size = 0;
    if (input.size(size) && size >= kWriteBehindFrom) writer.write_behind(kTextWriteBehindBlock);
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
    BinaryReader reader(input);
    if (!reader.has_memory()) return INICODEC_OUT_OF_MEMORY;
    BiniLayout layout{};
    std::int32_t result = read_bini_header(reader, layout);
    if (result != INICODEC_OK) return result;  // refused: the output is not created

    result = check_output_path(input, output_path);
    if (result != INICODEC_OK) return result;
    OutputFile output;
    if (!output.create(output_path)) return INICODEC_OUTPUT_ERROR;
    TextWriter writer(output);
    if (!writer.has_memory()) return finish_output(INICODEC_OUT_OF_MEMORY, writer, output);
    // Files formatted on two threads are written by the calling thread: on
    // two cores a third thread would only take turns with them, and each
    // turn costs a pair of context switches.
    if (layout.file_size >= kWriteBehindFrom && !bini_formats_in_parallel(layout)) writer.write_behind();
    result = write_bini_text(reader, layout, writer);
    return finish_output(result, writer, output);
}

// Converts `input` into a created `output` over text-mode streams.
template <typename Convert>
std::int32_t convert_text(InputFile& input, OutputFile& output, Convert convert) {
    TextReader reader(input);
    TextWriter writer(output);
    if (!reader.has_memory() || !writer.has_memory()) return finish_output(INICODEC_OUT_OF_MEMORY, writer, output);
    write_behind_if_large(input, writer);
    return finish_output(convert(reader, writer), writer, output);
}

std::int32_t char_to_file(const char* input_path, const char* output_path) {
    InputFile input;
    if (input_path == nullptr || !input.open(input_path)) return INICODEC_INPUT_ERROR;
    std::int32_t result = check_output_path(input, output_path);
    if (result != INICODEC_OK) return result;
    OutputFile output;
    if (!output.create(output_path)) return INICODEC_OUTPUT_ERROR;
    const ScrambleKey key = configured_scramble_key();
    return convert_text(input, output,
                        [&key](TextReader& in, TextWriter& out) { return unscramble_text(in, out, key); });
}

// A text holding a byte that cannot be scrambled is refused with the output
// path as it was. A new output file is made and converted into in one pass,
// and deleted again on a refusal; an existing file is only truncated once a
// first pass over the whole text has found nothing to refuse.
std::int32_t file_to_char(const char* input_path, const char* output_path) {
    InputFile input;
    if (input_path == nullptr || !input.open(input_path)) return INICODEC_INPUT_ERROR;
    std::int32_t result = check_output_path(input, output_path);
    if (result != INICODEC_OK) return result;
    const ScrambleKey key = configured_scramble_key();
    auto scramble = [&key](TextReader& in, TextWriter& out) { return scramble_text(in, out, key); };

    OutputFile output;
    const OutputFile::NewFile created = output.create_new(output_path);
    if (created == OutputFile::NewFile::kFailed) return INICODEC_OUTPUT_ERROR;
    if (created == OutputFile::NewFile::kCreated) {
        TextReader reader(input);
        TextWriter writer(output);
        result = INICODEC_OUT_OF_MEMORY;
        if (reader.has_memory() && writer.has_memory()) {
            write_behind_if_large(input, writer);
            result = scramble(reader, writer);
        }
        if (result != INICODEC_UNSCRAMBLABLE_TEXT) return finish_output(result, writer, output);
        writer.finish();  // the writing thread lets go of the file
        output.discard(output_path);
        return result;
    }

    result = check_scramblable(input, key);
    if (result == INICODEC_OK && !input.seek(0)) result = INICODEC_INPUT_ERROR;
    if (result != INICODEC_OK) return result;
    if (!output.create(output_path)) return INICODEC_OUTPUT_ERROR;
    return convert_text(input, output, scramble);
}

}  // namespace
}  // namespace inicodec

extern "C" {

INICODEC_API int32_t INICODEC_CALL BINIToFile(const char* input_path, const char* output_path) {
    return inicodec::bini_to_file(input_path, output_path);
}

INICODEC_API int32_t INICODEC_CALL CharToFile(const char* input_path, const char* output_path) {
    return inicodec::char_to_file(input_path, output_path);
}

INICODEC_API int32_t INICODEC_CALL FileToChar(const char* input_path, const char* output_path) {
    return inicodec::file_to_char(input_path, output_path);
}

}  // extern "C"
