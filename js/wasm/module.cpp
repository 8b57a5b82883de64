// The WebAssembly module's exports, which the package's JavaScript calls
// (js/src/core.js): each conversion runs the core's in-memory entry on the
// input the JavaScript holds, and keeps its output and what went wrong, in
// the tool's words, until the next call. One call at a time: a module
// instance lives on one JavaScript thread.
#include "api/in_memory.h"
#include "bini/inspect.h"
#include "convert/file_kind.h"
#include "convert/pack_notes.h"
#include "convert/results.h"
#include "convert/unscramblable.h"
#include "frame/memory.h"
#include "inicodec.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#define INICODEC_WASM_EXPORT extern "C" __attribute__((used, visibility("default")))

// The one function the module imports from the package's JavaScript, which
// holds the input: copies its `count` bytes from `offset` on to
// `destination` in the module's memory. The input is read where it lies, a
// buffer at a time, rather than copied in whole first: no memory of the
// module goes to it, and none is touched for the first time for it.
extern "C" __attribute__((import_module("inicodec"), import_name("read_input"))) void inicodec_read_input(
    std::uint8_t* destination, double offset, std::size_t count);

namespace {

// The input of a call, read through inicodec_read_input.
class JavaScriptInput final : public inicodec::ByteSource {
public:
    explicit JavaScriptInput(double size) : size_(static_cast<std::uint64_t>(size)) {}

    std::ptrdiff_t read(std::uint8_t* destination, std::size_t capacity) override {
        const std::uint64_t left = size_ - position_;
        const std::size_t count = left < capacity ? static_cast<std::size_t>(left) : capacity;
        if (count != 0) inicodec_read_input(destination, static_cast<double>(position_), count);
        position_ += count;
        return static_cast<std::ptrdiff_t>(count);
    }
    bool seek(std::uint64_t offset) override {
        if (offset > size_) return false;
        position_ = offset;
        return true;
    }
    bool size(std::uint64_t& out) override {
        out = size_;
        return true;
    }

private:
    std::uint64_t size_;
    std::uint64_t position_ = 0;
};

// What the last call left for the caller to read.
struct LastCall {
    inicodec::MemoryOutput output;
    std::string message;  // empty after success
    // The line (packing) or byte offset (scrambling; a damaged BINI file's
    // faulty record) of a failure; -1 for none.
    double place = -1;
    std::vector<inicodec_cli::ToldNote> notes;
};

LastCall last;

// The reference the next pack keeps the types of (the package's `like`),
// copied in before that call, which takes it over.
struct Reference {
    inicodec::HeapArray<std::uint8_t> bytes;
    std::size_t size = 0;
};

Reference next_reference;

// Fills in the failure's message, as the tool states it for a file.
std::int32_t told(std::int32_t result) {
    if (result == INICODEC_OK) return result;
    const char* message = inicodec_cli::outcome_message(result);
    last.message = message != nullptr ? message : "unexpected result " + std::to_string(result) + " from the library";
    return result;
}

void start_call() {
    last.output.clear();
    last.message.clear();
    last.place = -1;
    last.notes.clear();
}

// The byte that keeps the input from being scrambled, found as the tool
// finds it in a file, and added to the message.
void tell_unscramblable_byte(double size) {
    JavaScriptInput input(size);
    inicodec_cli::UnscramblableScan scan;
    inicodec_cli::TextByte byte;
    std::uint8_t buffer[1 << 14];
    inicodec_cli::UnscramblableScan::State state = inicodec_cli::UnscramblableScan::State::reading;
    for (std::ptrdiff_t got;
         state == inicodec_cli::UnscramblableScan::State::reading && (got = input.read(buffer, sizeof buffer)) > 0;) {
        state = scan.feed(buffer, static_cast<std::size_t>(got), byte);
    }
    if (state != inicodec_cli::UnscramblableScan::State::found) return;
    char where[64];
    std::snprintf(where, sizeof where, ": byte 0x%02X at offset %llu", byte.value,
                  static_cast<unsigned long long>(byte.offset));
    last.message += where;
    last.place = static_cast<double>(byte.offset);
}

// BINIToFile; a damaged file (-1, -5) is told as the check tells it, with
// the fault's cause, place and byte, as the tool's test verb says it.
std::int32_t bini_to_text(JavaScriptInput& input, double size) {
    const std::int32_t result = told(inicodec::bini_to_text_in_memory(input, last.output));
    if (result != INICODEC_BAD_VALUE_TYPE && result != INICODEC_MALFORMED_BINI) return result;
    JavaScriptInput again(size);
    inicodec::BiniSummary summary;
    inicodec::BiniFault fault;
    // The check judges the file as BINIToFile did; should it not (no memory
    // for the string block a second time), the result's own words stay.
    if (inicodec::check_bini(again, summary, fault) != result) return result;
    char sentence[inicodec::kFaultTextSize];
    last.message.assign(sentence, inicodec::describe_bini_fault(fault, sentence));
    last.place = static_cast<double>(fault.at);
    return result;
}

}  // namespace

// Every conversion reads an input of `size` bytes that the JavaScript holds
// (see inicodec_read_input); a size is a double, as JavaScript counts.

INICODEC_WASM_EXPORT std::int32_t inicodec_bini_to_text(double size) {
    start_call();
    JavaScriptInput input(size);
    return bini_to_text(input, size);
}

INICODEC_WASM_EXPORT std::int32_t inicodec_unscramble(double size) {
    start_call();
    JavaScriptInput input(size);
    return told(inicodec::unscramble_in_memory(input, last.output));
}

INICODEC_WASM_EXPORT std::int32_t inicodec_scramble(double size) {
    start_call();
    JavaScriptInput input(size);
    const std::int32_t result = told(inicodec::scramble_in_memory(input, last.output));
    if (result == INICODEC_UNSCRAMBLABLE_TEXT) tell_unscramblable_byte(size);
    return result;
}

// The tool's decode: BINI to text or scrambled to plain text, by the first
// four bytes.
INICODEC_WASM_EXPORT std::int32_t inicodec_decode(double size) {
    start_call();
    JavaScriptInput input(size);
    std::uint8_t start[inicodec_cli::kMagicSize];
    const std::ptrdiff_t got = input.read(start, sizeof start);
    input.seek(0);
    const inicodec_cli::Decision decision =
        inicodec_cli::decide(inicodec_cli::Verb::decode, start, static_cast<std::size_t>(got));
    switch (decision.operation) {
        case inicodec_cli::Operation::bini_to_text:
            return bini_to_text(input, size);
        case inicodec_cli::Operation::unscramble:
            return told(inicodec::unscramble_in_memory(input, last.output));
        default:
            break;
    }
    return told(decision.outcome);
}

// Copies the input, a BINI file, in as the reference of the next
// inicodec_pack (ini2bini --like): 0, or -7 without memory for it (-2 if
// the input cannot be read).
INICODEC_WASM_EXPORT std::int32_t inicodec_take_reference(double size) {
    start_call();
    next_reference = Reference();
    if (size > static_cast<double>(SIZE_MAX)) return told(INICODEC_OUT_OF_MEMORY);
    Reference reference;
    reference.size = static_cast<std::size_t>(size);
    reference.bytes = inicodec::allocate_array<std::uint8_t>(reference.size);
    if (reference.bytes == nullptr) return told(INICODEC_OUT_OF_MEMORY);
    JavaScriptInput input(size);
    for (std::size_t at = 0; at < reference.size;) {
        const std::ptrdiff_t got = input.read(reference.bytes.get() + at, reference.size - at);
        if (got <= 0) return told(INICODEC_INPUT_ERROR);
        at += static_cast<std::size_t>(got);
    }
    next_reference = std::move(reference);
    return INICODEC_OK;
}

// ini2bini: the notes are those the tool prints, at its usual verbosity.
// `strict` is its --strict; a reference taken before the call is its --like,
// used for this call only.
INICODEC_WASM_EXPORT std::int32_t inicodec_pack(double size, std::int32_t multiline_values, std::int32_t strict) {
    start_call();
    const Reference reference = std::move(next_reference);
    next_reference = Reference();
    JavaScriptInput input(size);
    inicodec::PackOptions options;
    options.multiline_values = multiline_values != 0;
    options.strict = strict != 0;
    if (reference.bytes != nullptr) {
        options.has_reference = true;
        options.reference = reference.bytes.get();
        options.reference_size = reference.size;
    }
    inicodec_cli::PackNotes notes(inicodec_cli::Verbosity::normal);
    const std::int32_t result =
        told(inicodec::pack_in_memory(input, last.output, &inicodec_cli::PackNotes::listen, &notes, options));
    inicodec_cli::ToldNote failure;
    notes.take(last.notes, failure);
    if (result == inicodec::kTextNotPackable && !failure.message.empty()) {
        last.message = inicodec_cli::note_text(failure);
        last.place = static_cast<double>(failure.line);
    }
    // As the tool says it of its --like file, which here has no name.
    if (result == inicodec::kReferenceUnusable && !failure.message.empty()) {
        last.message = "the reference is " + failure.message;
    }
    return result;
}

// The tool's words for a result, for failures found before a call; null
// for a value the tool does not know.
INICODEC_WASM_EXPORT const char* inicodec_outcome_message(std::int32_t result) {
    return inicodec_cli::outcome_message(result);
}

INICODEC_WASM_EXPORT const std::uint8_t* inicodec_output() { return last.output.data(); }
INICODEC_WASM_EXPORT std::size_t inicodec_output_size() { return last.output.size(); }
INICODEC_WASM_EXPORT const char* inicodec_message() { return last.message.c_str(); }
INICODEC_WASM_EXPORT double inicodec_place() { return last.place; }
INICODEC_WASM_EXPORT std::size_t inicodec_note_count() { return last.notes.size(); }
INICODEC_WASM_EXPORT double inicodec_note_line(std::size_t index) {
    return static_cast<double>(last.notes[index].line);
}
INICODEC_WASM_EXPORT const char* inicodec_note_message(std::size_t index) { return last.notes[index].message.c_str(); }

// Gives back what the last call kept, once the caller has copied it.
INICODEC_WASM_EXPORT void inicodec_release() {
    start_call();
    next_reference = Reference();
}
