// The WebAssembly module's exports, which the package's JavaScript calls
// (js/src/core.js): each conversion runs the core's in-memory entry on bytes
// the caller placed in the module's memory, and keeps its output and what went
// wrong, in the tool's words, until the next call. One call at a time: a
// module instance lives on one JavaScript thread.
#include "api/in_memory.h"
#include "convert/file_kind.h"
#include "convert/pack_notes.h"
#include "convert/results.h"
#include "convert/unscramblable.h"
#include "inicodec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define INICODEC_WASM_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

// What the last call left for the caller to read.
struct LastCall {
    inicodec::MemoryOutput output;
    std::string message;  // empty after success
    double place = -1;    // the line (packing) or byte offset (scrambling) of a failure; -1 for none
    std::vector<inicodec_cli::ToldNote> notes;
};

LastCall last;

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

std::int32_t scramble(const std::uint8_t* text, std::size_t size) {
    const std::int32_t result = told(inicodec::scramble_in_memory(text, size, last.output));
    inicodec_cli::TextByte byte;
    if (result == INICODEC_UNSCRAMBLABLE_TEXT && inicodec_cli::find_unscramblable_byte(text, size, byte)) {
        char where[64];
        std::snprintf(where, sizeof where, ": byte 0x%02X at offset %llu", byte.value,
                      static_cast<unsigned long long>(byte.offset));
        last.message += where;
        last.place = static_cast<double>(byte.offset);
    }
    return result;
}

}  // namespace

INICODEC_WASM_EXPORT void* inicodec_allocate(std::size_t size) { return std::malloc(size != 0 ? size : 1); }

INICODEC_WASM_EXPORT void inicodec_free(void* block) { std::free(block); }

INICODEC_WASM_EXPORT std::int32_t inicodec_bini_to_text(const std::uint8_t* bini, std::size_t size) {
    start_call();
    return told(inicodec::bini_to_text_in_memory(bini, size, last.output));
}

INICODEC_WASM_EXPORT std::int32_t inicodec_unscramble(const std::uint8_t* scrambled, std::size_t size) {
    start_call();
    return told(inicodec::unscramble_in_memory(scrambled, size, last.output));
}

INICODEC_WASM_EXPORT std::int32_t inicodec_scramble(const std::uint8_t* text, std::size_t size) {
    start_call();
    return scramble(text, size);
}

// The tool's decode: BINI to text or scrambled to plain text, by the first
// four bytes.
INICODEC_WASM_EXPORT std::int32_t inicodec_decode(const std::uint8_t* bytes, std::size_t size) {
    start_call();
    const inicodec_cli::Decision decision =
        inicodec_cli::decide(inicodec_cli::Verb::decode, bytes, size < inicodec_cli::kMagicSize ? size : inicodec_cli::kMagicSize);
    switch (decision.operation) {
        case inicodec_cli::Operation::bini_to_text: return told(inicodec::bini_to_text_in_memory(bytes, size, last.output));
        case inicodec_cli::Operation::unscramble: return told(inicodec::unscramble_in_memory(bytes, size, last.output));
        default: break;
    }
    return told(decision.outcome);
}

// ini2bini: the notes are those the tool prints, at its usual verbosity.
INICODEC_WASM_EXPORT std::int32_t inicodec_pack(const std::uint8_t* text, std::size_t size, std::int32_t multiline_values) {
    start_call();
    inicodec::PackOptions options;
    options.multiline_values = multiline_values != 0;
    inicodec_cli::PackNotes notes(inicodec_cli::Verbosity::normal);
    const std::int32_t result =
        told(inicodec::pack_in_memory(text, size, last.output, &inicodec_cli::PackNotes::listen, &notes, options));
    inicodec_cli::ToldNote failure;
    notes.take(last.notes, failure);
    if (result == inicodec::kTextNotPackable && !failure.message.empty()) {
        last.message = inicodec_cli::note_text(failure);
        last.place = static_cast<double>(failure.line);
    }
    return result;
}

// The tool's words for a result, for failures found before a call (no
// memory for the input); null for a value the tool does not know.
INICODEC_WASM_EXPORT const char* inicodec_outcome_message(std::int32_t result) {
    return inicodec_cli::outcome_message(result);
}

INICODEC_WASM_EXPORT const std::uint8_t* inicodec_output() { return last.output.data(); }
INICODEC_WASM_EXPORT std::size_t inicodec_output_size() { return last.output.size(); }
INICODEC_WASM_EXPORT const char* inicodec_message() { return last.message.c_str(); }
INICODEC_WASM_EXPORT double inicodec_place() { return last.place; }
INICODEC_WASM_EXPORT std::size_t inicodec_note_count() { return last.notes.size(); }
INICODEC_WASM_EXPORT double inicodec_note_line(std::size_t index) { return static_cast<double>(last.notes[index].line); }
INICODEC_WASM_EXPORT const char* inicodec_note_message(std::size_t index) { return last.notes[index].message.c_str(); }

// Gives back what the last call kept, once the caller has copied it.
INICODEC_WASM_EXPORT void inicodec_release() { start_call(); }
