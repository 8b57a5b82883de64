// Byte sources and sinks: the seam between the streams and where bytes live
// (a file, or memory in tests and fuzzers).
#ifndef INICODEC_FRAME_BYTE_IO_H
#define INICODEC_FRAME_BYTE_IO_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inicodec {

// A readable, seekable run of bytes.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to `capacity` bytes at the current position. Returns the count
    // read, 0 at the end, or -1 on a read error.
    virtual std::ptrdiff_t read(std::uint8_t* dst, std::size_t capacity) = 0;
    // Moves the position to `offset` bytes from the start.
    virtual bool seek(std::uint64_t offset) = 0;
    // The total size in bytes.
    virtual bool size(std::uint64_t& out) = 0;
};

// A writable run of bytes.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes all `count` bytes or reports failure.
    virtual bool write(const std::uint8_t* src, std::size_t count) = 0;
};

// Bytes held in memory: a text FileToChar has read whole, and the inputs of
// tests and fuzzers. `max_chunk` limits how much
// one read delivers, to exercise the streams' refill paths.
class MemorySource final : public ByteSource {
public:
    MemorySource(const void* data, std::size_t size, std::size_t max_chunk = SIZE_MAX)
        : data_(static_cast<const std::uint8_t*>(data)), size_(size), max_chunk_(max_chunk ? max_chunk : 1) {}

    std::ptrdiff_t read(std::uint8_t* dst, std::size_t capacity) override {
        std::size_t n = size_ - pos_;
        if (n > capacity) n = capacity;
        if (n > max_chunk_) n = max_chunk_;
        if (n != 0) std::memcpy(dst, data_ + pos_, n);
        pos_ += n;
        return static_cast<std::ptrdiff_t>(n);
    }
    bool seek(std::uint64_t offset) override {
        if (offset > size_) return false;
        pos_ = static_cast<std::size_t>(offset);
        return true;
    }
    bool size(std::uint64_t& out) override {
        out = size_;
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t max_chunk_;
    std::size_t pos_ = 0;
};

}  // namespace inicodec

#endif
