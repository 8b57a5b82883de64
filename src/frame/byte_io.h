// Byte sources and sinks: the seam between the streams and where bytes live
// (a file, or memory in tests and fuzzers).
#ifndef INICODEC_FRAME_BYTE_IO_H
#define INICODEC_FRAME_BYTE_IO_H

#include <cstddef>
#include <cstdint>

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

}  // namespace inicodec

#endif
