// The conversions into memory, for hosts without files (the WebAssembly build)
// and for tests: from bytes in memory, or from any ByteSource that reads
// memory of its own (the WebAssembly module reads JavaScript's), to bytes in
// memory.
//
// Each runs the code the exports and the packer run on files, over the same
// streams, so the bytes and the result codes are those of the file forms: text
// is read with CR LF folded to LF and ending at the first 0x1A, and written
// with every LF stored as CR LF. Memory is not a file: INICODEC_OUTPUT_ERROR
// and INICODEC_SAME_FILE never come, nor INICODEC_INPUT_ERROR but from a
// source whose read fails; running out of memory, for the work or for the
// output, gives INICODEC_OUT_OF_MEMORY. Nothing throws, and every call
// releases what it took but the output it returns.
#ifndef INICODEC_API_IN_MEMORY_H
#define INICODEC_API_IN_MEMORY_H

#include "frame/byte_io.h"
#include "pack/packer.h"

#include <cstddef>
#include <cstdint>

namespace inicodec {

// The bytes a conversion writes, in one block from malloc that grows as they
// come (a failed growth keeps what was written, drops the rest, and is
// remembered). Owns the block until release().
class MemoryOutput final : public ByteSink {
public:
    MemoryOutput() = default;
    ~MemoryOutput() override;
    MemoryOutput(const MemoryOutput&) = delete;
    MemoryOutput& operator=(const MemoryOutput&) = delete;

    bool write(const std::uint8_t* src, std::size_t count) override;
    // Room for `capacity` bytes in all, taken now; false without memory for them.
    bool reserve(std::size_t capacity);

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Whether a write was refused for want of memory.
    bool out_of_memory() const { return out_of_memory_; }
    // Empties the output and gives its memory back.
    void clear();
    // Hands the block over (null when nothing was ever written); the caller
    // frees it with std::free. The output is empty afterwards.
    std::uint8_t* release();

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool out_of_memory_ = false;
};

// The output holds what the file form's output would: after -1 and after -5
// in the records, the text written before the faulty record; after any other
// failure, nothing. Each takes room for
// the output's usual size at once, so that it is seldom copied as it grows.
// The source is read from its start (the packer reads it more than once) and
// is as large as its size() says.

// BINIToFile: 0, 1, -1, -5 or -7 (or -2).
std::int32_t bini_to_text_in_memory(ByteSource& bini, MemoryOutput& text);
// CharToFile (the first four bytes skipped unchecked; fewer give an empty
// text): 0 or -7 (or -2).
std::int32_t unscramble_in_memory(ByteSource& scrambled, MemoryOutput& text);
// FileToChar, in one pass: 0, -6 or -7 (or -2).
std::int32_t scramble_in_memory(ByteSource& text, MemoryOutput& scrambled);
// pack_text, the notes told to `listener` as pack_text tells them: 0,
// kTextNotPackable (the last note says why) or -7 (or -2).
std::int32_t pack_in_memory(ByteSource& text, MemoryOutput& bini, PackListener listener, void* context,
                            const PackOptions& options = PackOptions());

// The same from `size` bytes at `input`.
std::int32_t bini_to_text_in_memory(const std::uint8_t* bini, std::size_t size, MemoryOutput& text);
std::int32_t unscramble_in_memory(const std::uint8_t* scrambled, std::size_t size, MemoryOutput& text);
std::int32_t scramble_in_memory(const std::uint8_t* text, std::size_t size, MemoryOutput& scrambled);
std::int32_t pack_in_memory(const std::uint8_t* text, std::size_t size, MemoryOutput& bini, PackListener listener,
                            void* context, const PackOptions& options = PackOptions());

}  // namespace inicodec

#endif
