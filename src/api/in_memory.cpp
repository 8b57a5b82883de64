// The conversions in memory: the exports' way over a MemorySource and a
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

// Room for the output's usual size, so that it is seldom copied as it grows.
// Only a guess: without memory for it the output grows as it comes.
void expect_output(MemoryOutput& output, std::size_t input_size, std::size_t per_byte, std::size_t divisor) {
    const std::size_t scaled = input_size / divisor;
    if (scaled <= (SIZE_MAX - 4096) / per_byte) output.reserve(scaled * per_byte + 4096);
}

// The call's result once the writer is flushed. A write the output refused
// was refused for want of memory; out of memory, the output is dropped.
std::int32_t finish(std::int32_t result, TextWriter& writer, MemoryOutput& output) {
    if (!writer.finish() || output.out_of_memory()) result = INICODEC_OUT_OF_MEMORY;
    if (result == INICODEC_OUT_OF_MEMORY) output.clear();
    return result;
}

// One of the text conversions, through text-mode streams as in the exports.
template <typename Convert>
std::int32_t convert_text(const std::uint8_t* input, std::size_t size, MemoryOutput& output,
                          std::size_t output_per_byte, Convert convert) {
    output.clear();
    MemorySource source(input, size);
    TextReader reader(source, stream_buffer_for(size));
    TextWriter writer(output, stream_buffer_for(output_per_byte * std::uint64_t{size} + sizeof kScrambleMagic));
    if (!reader.has_memory() || !writer.has_memory()) return finish(INICODEC_OUT_OF_MEMORY, writer, output);
    // Text comes out about as large as it goes in: a line end is one byte
    // more, and there is one in some 50 bytes.
    expect_output(output, size, 17, 16);
    return finish(convert(reader, writer), writer, output);
}

}  // namespace

std::int32_t bini_to_text_in_memory(const std::uint8_t* bini, std::size_t size, MemoryOutput& text) {
    text.clear();
    MemorySource source(bini, size);
    BinaryReader reader(source, stream_buffer_for(size));
    if (!reader.has_memory()) return INICODEC_OUT_OF_MEMORY;
    BiniLayout layout{};
    const std::int32_t result = read_bini_header(reader, layout);
    if (result != INICODEC_OK) return result;
    TextWriter writer(text, bini_text_buffer_size(size));
    if (!writer.has_memory()) return finish(INICODEC_OUT_OF_MEMORY, writer, text);
    // The text of a BINI file is about three times its size.
    expect_output(text, size, 3, 1);
    return finish(write_bini_text(reader, layout, writer), writer, text);
}

std::int32_t unscramble_in_memory(const std::uint8_t* scrambled, std::size_t size, MemoryOutput& text) {
    const ScrambleKey key = configured_scramble_key();
    // Each LF comes out as CR LF: at most twice the input.
    return convert_text(scrambled, size, text, 2,
                        [&key](TextReader& in, TextWriter& out) { return unscramble_text(in, out, key); });
}

std::int32_t scramble_in_memory(const std::uint8_t* text, std::size_t size, MemoryOutput& scrambled) {
    const ScrambleKey key = configured_scramble_key();
    // One pass, as into a new file: on a refusal the output is dropped.
    const std::int32_t result =
        convert_text(text, size, scrambled, 1,
                     [&key](TextReader& in, TextWriter& out) { return scramble_text(in, out, key); });
    if (result == INICODEC_UNSCRAMBLABLE_TEXT) scrambled.clear();
    return result;
}

std::int32_t pack_in_memory(const std::uint8_t* text, std::size_t size, MemoryOutput& bini, PackListener listener,
                            void* context, const PackOptions& options) {
    bini.clear();
    MemorySource source(text, size);
    // A BINI file is about a third of its text.
    expect_output(bini, size, 1, 3);
    std::int32_t result = pack_text(source, bini, listener, context, options);
    if (result == INICODEC_OUTPUT_ERROR || bini.out_of_memory()) result = INICODEC_OUT_OF_MEMORY;
    if (result != INICODEC_OK) bini.clear();
    return result;
}

}  // namespace inicodec
