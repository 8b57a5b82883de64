// The conversions in memory: the exports' way over a source in memory and a
// MemoryOutput instead of files.
#include "in_memory.h"

#include "bini/bini.h"
#include "frame/streams.h"
#include "inicodec.h"
#include "scramble/scramble.h"

#include <cstdlib>
#include <cstring>

namespace inicodec {

MemoryOutput::~MemoryOutput() { std::free(data_); }

bool MemoryOutput::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return true;
    void* const grown = std::realloc(data_, capacity);
    if (grown == nullptr) return false;
    data_ = static_cast<std::uint8_t*>(grown);
    capacity_ = capacity;
    return true;
}

bool MemoryOutput::write(const std::uint8_t* src, std::size_t count) {
    if (out_of_memory_) return false;
    if (count > capacity_ - size_) {
        if (count > SIZE_MAX - size_) {
            out_of_memory_ = true;
            return false;
        }
        // Half as much again: a large output is copied a few times as it
        // grows, and never takes twice the room it needs.
        const std::size_t wanted = size_ + count;
        std::size_t capacity = capacity_ < 4096 ? 4096 : capacity_;
        while (capacity < wanted) capacity = capacity > SIZE_MAX / 3 * 2 ? wanted : capacity + capacity / 2;
        if (!reserve(capacity) && !reserve(wanted)) {
            out_of_memory_ = true;
            return false;
        }
    }
    if (count != 0) std::memcpy(data_ + size_, src, count);
    size_ += count;
    return true;
}

void MemoryOutput::clear() {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

std::uint8_t* MemoryOutput::release() {
    std::uint8_t* const block = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return block;
}

namespace {

// The call's result once the writer is flushed: a refused write means no
// memory for the output.
std::int32_t finish(std::int32_t result, TextWriter& writer) {
    return writer.finish() ? result : INICODEC_OUT_OF_MEMORY;
}

// The input's size as its source reports it (0 when it cannot tell: the
// buffers are then the smallest, and the conversion is the same).
std::uint64_t size_of(ByteSource& input) {
    std::uint64_t size = 0;
    return input.size(size) ? size : 0;
}

// Empties `output` and takes room for its usual size, `per_byte` / `divisor`
// of the input's. Only a guess: without memory for it the output grows as it
// comes.
void start_output(MemoryOutput& output, std::uint64_t input_size, std::size_t per_byte, std::size_t divisor) {
    output.clear();
    const std::uint64_t scaled = input_size / divisor;
    if (scaled <= (SIZE_MAX - 4096) / per_byte) output.reserve(static_cast<std::size_t>(scaled) * per_byte + 4096);
}

// The result once the output is settled: out of memory whenever the output
// refused a write, and the output keeps only what the file form's would.
std::int32_t settle(std::int32_t result, MemoryOutput& output) {
    if (output.out_of_memory()) result = INICODEC_OUT_OF_MEMORY;
    const bool kept = result == INICODEC_OK || result == INICODEC_BAD_VALUE_TYPE || result == INICODEC_MALFORMED_BINI;
    if (!kept) output.clear();
    return result;
}

// One of the text conversions, through text-mode streams as in the exports.
template <typename Convert>
std::int32_t convert_text(ByteSource& input, MemoryOutput& output, std::size_t output_per_byte, Convert convert) {
    const std::uint64_t size = size_of(input);
    // Text comes out about as large as it goes in: a line end is one byte
    // more, and there is one in some 50 bytes.
    start_output(output, size, 17, 16);
    TextReader reader(input, stream_buffer_for(size));
    TextWriter writer(output, stream_buffer_for(output_per_byte * size + sizeof kScrambleMagic));
    if (!reader.has_memory() || !writer.has_memory()) return settle(INICODEC_OUT_OF_MEMORY, output);
    return settle(finish(convert(reader, writer), writer), output);
}

}  // namespace

std::int32_t bini_to_text_in_memory(ByteSource& bini, MemoryOutput& text) {
    const std::uint64_t size = size_of(bini);
    // The text of a BINI file is about three times its size.
    start_output(text, size, 3, 1);
    BinaryReader reader(bini, stream_buffer_for(size));
    if (!reader.has_memory()) return settle(INICODEC_OUT_OF_MEMORY, text);
    BiniLayout layout{};
    const std::int32_t result = read_bini_header(reader, layout);
    if (result != INICODEC_OK) return settle(result, text);
    TextWriter writer(text, bini_text_buffer_size(size));
    if (!writer.has_memory()) return settle(INICODEC_OUT_OF_MEMORY, text);
    return settle(finish(write_bini_text(reader, layout, writer), writer), text);
}

std::int32_t unscramble_in_memory(ByteSource& scrambled, MemoryOutput& text) {
    const ScrambleKey key = configured_scramble_key();
    // Each LF comes out as CR LF: at most twice the input.
    return convert_text(scrambled, text, 2,
                        [&key](TextReader& in, TextWriter& out) { return unscramble_text(in, out, key); });
}

std::int32_t scramble_in_memory(ByteSource& text, MemoryOutput& scrambled) {
    const ScrambleKey key = configured_scramble_key();
    return convert_text(text, scrambled, 1,
                        [&key](TextReader& in, TextWriter& out) { return scramble_text(in, out, key); });
}

std::int32_t pack_in_memory(ByteSource& text, MemoryOutput& bini, PackListener listener, void* context,
                            const PackOptions& options) {
    // A BINI file is about a third of its text.
    start_output(bini, size_of(text), 1, 3);
    const std::int32_t result = pack_text(text, bini, listener, context, options);
    return settle(result == INICODEC_OUTPUT_ERROR ? INICODEC_OUT_OF_MEMORY : result, bini);
}

std::int32_t bini_to_text_in_memory(const std::uint8_t* bini, std::size_t size, MemoryOutput& text) {
    MemorySource source(bini, size);
    return bini_to_text_in_memory(source, text);
}

std::int32_t unscramble_in_memory(const std::uint8_t* scrambled, std::size_t size, MemoryOutput& text) {
    MemorySource source(scrambled, size);
    return unscramble_in_memory(source, text);
}

std::int32_t scramble_in_memory(const std::uint8_t* text, std::size_t size, MemoryOutput& scrambled) {
    MemorySource source(text, size);
    return scramble_in_memory(source, scrambled);
}

std::int32_t pack_in_memory(const std::uint8_t* text, std::size_t size, MemoryOutput& bini, PackListener listener,
                            void* context, const PackOptions& options) {
    MemorySource source(text, size);
    return pack_in_memory(source, bini, listener, context, options);
}

}  // namespace inicodec
