// The library's three exports: each opens its files, hands the streams to
// its format's code, closes everything on every path and returns the result.
// No exception crosses this boundary.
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

// Flushes and closes the output. A failed write or close makes the whole
// conversion an output error, whatever the conversion itself returned.
std::int32_t finish_output(std::int32_t result, TextWriter& writer, OutputFile& output) {
    bool flushed = writer.flush();
    bool closed = output.close();
    return flushed && closed ? result : INICODEC_OUTPUT_ERROR;
}

std::int32_t bini_to_file(const char* input_path, const char* output_path) {
    InputFile input;
    if (input_path == nullptr || !input.open(input_path)) return INICODEC_INPUT_ERROR;
    BinaryReader reader(input);
    BiniLayout layout{};
    std::int32_t result = read_bini_header(reader, layout);
    if (result != INICODEC_OK) return result;  // refused: the output is not created

    result = check_output_path(input, output_path);
    if (result != INICODEC_OK) return result;
    OutputFile output;
    if (!output.create(output_path)) return INICODEC_OUTPUT_ERROR;
    TextWriter writer(output);
    result = write_bini_text(reader, layout, writer);
    return finish_output(result, writer, output);
}

// Shared road of the two scrambling directions: open the input, refuse
// unsafe outputs, create the output, run `convert` over text-mode streams.
template <typename Check, typename Convert>
std::int32_t text_to_text(const char* input_path, const char* output_path, Check check, Convert convert) {
    InputFile input;
    if (input_path == nullptr || !input.open(input_path)) return INICODEC_INPUT_ERROR;
    std::int32_t result = check_output_path(input, output_path);
    if (result == INICODEC_OK) result = check(input);
    if (result != INICODEC_OK) return result;

    OutputFile output;
    if (!output.create(output_path)) return INICODEC_OUTPUT_ERROR;
    TextReader reader(input);
    TextWriter writer(output);
    result = convert(reader, writer);
    return finish_output(result, writer, output);
}

std::int32_t no_check(InputFile&) { return INICODEC_OK; }

// Every conversion below allocates; an allocation failure must not unwind
// into the host.
template <typename Work>
std::int32_t guarded(Work work) noexcept {
    try {
        return work();
    } catch (...) {
        // Only std::bad_alloc can be thrown; whatever it is, it stays here.
        return INICODEC_OUT_OF_MEMORY;
    }
}

}  // namespace
}  // namespace inicodec

extern "C" {

INICODEC_API int32_t INICODEC_CALL BINIToFile(const char* input_path, const char* output_path) {
    return inicodec::guarded([&] { return inicodec::bini_to_file(input_path, output_path); });
}

INICODEC_API int32_t INICODEC_CALL CharToFile(const char* input_path, const char* output_path) {
    using namespace inicodec;
    return guarded([&] {
        return text_to_text(input_path, output_path, no_check, [](TextReader& in, TextWriter& out) {
            return unscramble_text(in, out, configured_scramble_key());
        });
    });
}

INICODEC_API int32_t INICODEC_CALL FileToChar(const char* input_path, const char* output_path) {
    using namespace inicodec;
    return guarded([&] {
        const ScrambleKey key = configured_scramble_key();
        auto check = [&key](InputFile& input) {
            // The whole text is checked before the output exists, then read
            // again from the start to be scrambled.
            std::int32_t result = check_scramblable(input, key);
            if (result == INICODEC_OK && !input.seek(0)) result = INICODEC_INPUT_ERROR;
            return result;
        };
        return text_to_text(input_path, output_path, check, [&key](TextReader& in, TextWriter& out) {
            return scramble_text(in, out, key);
        });
    });
}

}  // extern "C"
