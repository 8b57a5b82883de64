// Buffered streams: a binary reader and writer, and text-mode reader and
// writer that apply the library's line-end rules themselves, identically on
// every platform.
//
// Text-mode reading: CR LF is delivered as LF; a CR before any other byte,
// or at the very end, is delivered as CR; the byte 0x1A ends the input.
// Text-mode writing: every LF is stored as CR LF; all other bytes unchanged.
#ifndef INICODEC_FRAME_STREAMS_H
#define INICODEC_FRAME_STREAMS_H

#include "byte_io.h"
#include "memory.h"
#include "write_behind.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace inicodec {

// Large enough that per-call costs vanish, small enough to stay in L2.
constexpr std::size_t kStreamBufferSize = std::size_t{1} << 17;
// The smallest buffer stream_buffer_for() gives.
constexpr std::size_t kSmallestStreamBuffer = std::size_t{4} << 10;

// A buffer size for `bytes` of data: one byte more (so that the read which
// takes the last byte is short, and the end is seen without another read),
// from kSmallestStreamBuffer to kStreamBufferSize. Small files get small
// buffers, which the heap hands out again call after call instead of fresh
// pages that fault on first touch.
constexpr std::size_t stream_buffer_for(std::uint64_t bytes) {
    return bytes < kSmallestStreamBuffer ? kSmallestStreamBuffer
           : bytes < kStreamBufferSize   ? static_cast<std::size_t>(bytes) + 1
                                         : kStreamBufferSize;
}

constexpr std::uint8_t kCR = 0x0D;
constexpr std::uint8_t kLF = 0x0A;
constexpr std::uint8_t kTextEnd = 0x1A;

// Bytes past the end of every stream buffer that fast loops may read or
// write whole vectors into; never part of the data.
constexpr std::size_t kBufferSlack = 128;

// Reads a source in binary mode through a buffer, with seek and tell.
class BinaryReader {
public:
    explicit BinaryReader(ByteSource& source, std::size_t buffer_size = kStreamBufferSize);
    // False when there was no memory for the buffer: the reader must not be used.
    bool has_memory() const { return buffer_ != nullptr; }

    bool size(std::uint64_t& out) { return source_.size(out); }
    // Moves to `offset` bytes from the start: within the buffered bytes
    // without asking the source, else the buffer is dropped.
    bool seek(std::uint64_t offset);
    std::uint64_t tell() const { return origin_ + begin_; }

    // Reads up to `count` bytes; fewer only at the end of input or on error.
    std::size_t read(void* dst, std::size_t count);
    // Reads exactly `count` bytes; false when the input ends first or fails.
    bool read_exact(void* dst, std::size_t count) {
        if (end_ - begin_ >= count) {
            std::memcpy(dst, buffer_.get() + begin_, count);
            begin_ += count;
            return true;
        }
        return read(dst, count) == count;
    }
    // The next `count` bytes in place, without copying: `available` is
    // `count`, or fewer only at the end of input or on error. Valid until
    // the next call on the reader; skip() then moves past what was used.
    const std::uint8_t* peek(std::size_t count, std::size_t& available) {
        if (end_ - begin_ < count) refill(count);
        available = end_ - begin_ < count ? end_ - begin_ : count;
        return buffer_.get() + begin_;
    }
    void skip(std::size_t count) { begin_ += count; }
    // True once a read from the source has failed (as opposed to ending),
    // or the buffer could not grow for a peek().
    bool failed() const { return failed_; }
    bool out_of_memory() const { return out_of_memory_; }

private:
    void refill(std::size_t count);  // keeps unread bytes, reads up to `count`

    ByteSource& source_;
    HeapArray<std::uint8_t> buffer_;
    std::size_t capacity_;
    std::size_t begin_ = 0;     // next unread byte in buffer_
    std::size_t end_ = 0;       // end of valid bytes in buffer_
    std::uint64_t origin_ = 0;  // file offset of buffer_[0]; the source stands at origin_ + end_
    bool ended_ = false;        // the source has reported its end there
    bool failed_ = false;
    bool out_of_memory_ = false;
};

// Folds every CR LF in buf[0, n) to LF, in place; returns the new length.
// A CR at buf[n - 1] is kept: the caller has settled that it ends the input.
std::size_t fold_crlf(std::uint8_t* buf, std::size_t n);

// Reads a source in text mode.
class TextReader {
public:
    explicit TextReader(ByteSource& source, std::size_t buffer_size = kStreamBufferSize);
    // False when there was no memory for the buffer: the reader must not be used.
    bool has_memory() const { return buffer_ != nullptr; }

    // A run of delivered bytes, valid until the next call on the reader.
    // The caller may change the bytes in place.
    struct Chunk {
        std::uint8_t* data;
        std::size_t size;
    };
    // The next run of delivered bytes; size 0 at the end of input or after a
    // read error.
    Chunk next();
    // The next run of bytes as stored: neither folded nor cut at 0x1A, and
    // never ending with a CR unless the input ends there, so the caller can
    // fold each run on its own, fused with its own work. The caller ends the
    // text at its first 0x1A and reads no further. For a reader that
    // delivers nothing else.
    Chunk next_raw();
    // Reads up to `count` delivered bytes; fewer only at the end or on error.
    std::size_t read(void* dst, std::size_t count);
    // One delivered byte, or -1 at the end of input.
    int get();

    bool failed() const { return failed_; }

private:
    // Reads the next block into buffer_, delivered (cut at 0x1A and
    // folded) or raw; false at the end.
    bool fill(bool raw);
    Chunk take(bool raw);  // the buffered run, refilled first when empty

    ByteSource& source_;
    HeapArray<std::uint8_t> buffer_;
    std::size_t capacity_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool held_cr_ = false;  // a CR ended the last block; its successor decides
    bool ended_ = false;    // end of file, 0x1A seen, or a read error
    bool failed_ = false;
};

// Writes to a sink through a buffer, storing bytes as they are. Call
// finish() at the end: the destructor does not, so that every write error is
// seen by the caller.
class BinaryWriter {
public:
    explicit BinaryWriter(ByteSink& sink, std::size_t buffer_size = kStreamBufferSize);
    // Buffers in the caller's `buffer`, which holds `buffer_size` (at least 2)
    // plus kBufferSlack bytes and outlives the writer.
    BinaryWriter(ByteSink& sink, std::uint8_t* buffer, std::size_t buffer_size)
        : sink_(sink), buffer_(buffer), capacity_(buffer_size) {}
    // False when there was no memory for the buffer: the writer must not be used.
    bool has_memory() const { return buffer_ != nullptr; }

    void write(const void* data, std::size_t count) {
        if (capacity_ - size_ >= count) {
            std::memcpy(buffer_ + size_, data, count);
            size_ += count;
        } else {
            append_slow(static_cast<const std::uint8_t*>(data), count);
        }
    }
    // Room for `count` bytes written straight into the buffer, with
    // kBufferSlack more bytes after them that may be scribbled on (so loops
    // can store whole vectors). Null when `count` exceeds the buffer.
    // commit() then keeps the first `used` bytes.
    std::uint8_t* reserve(std::size_t count) {
        if (count > capacity_) return nullptr;
        if (capacity_ - size_ < count) flush();
        return buffer_ + size_;
    }
    void commit(std::size_t used) { size_ += used; }
    std::size_t capacity() const { return capacity_; }

    // From here on, full buffers are written by a second thread while the
    // next one fills: worth it for outputs of a megabyte or more. The buffer
    // becomes `block_size` bytes (at least its size so far): larger blocks
    // mean fewer hand-overs, each of which may wake the other thread, for
    // more memory (the thread keeps a few). Stays single-threaded when no
    // thread can be started.
    void write_behind(std::size_t block_size = 0);
    // Hands buffered bytes to the sink; false once any write has failed.
    bool flush();
    // Flushes and waits until every byte is written; false once any write
    // has failed. The last call before the sink is closed.
    bool finish();
    bool failed() const { return failed_; }

private:
    void append_slow(const std::uint8_t* data, std::size_t count);

    ByteSink& sink_;
    HeapArray<std::uint8_t> own_buffer_;
    HeapObject<WriteBehind> behind_;  // its blocks replace own_buffer_
    std::uint8_t* buffer_;
    std::size_t capacity_;
    std::size_t size_ = 0;
    bool failed_ = false;  // after a failed write, later bytes are dropped
};

// Writes to a sink in text mode: a binary writer whose write() stores each
// LF as CR LF. Call finish() at the end, as for the binary writer.
class TextWriter : private BinaryWriter {
public:
    using BinaryWriter::BinaryWriter;
    using BinaryWriter::has_memory;

    // Writes bytes, storing each LF as CR LF.
    void write(const void* data, std::size_t count);
    // Writes bytes that the caller knows hold no LF (numbers, punctuation).
    void write_plain(const void* data, std::size_t count) { BinaryWriter::write(data, count); }
    // Ends a line: stores CR LF.
    void newline() { write_plain("\r\n", 2); }
    // Room for bytes to be stored as they are (see BinaryWriter::reserve).
    using BinaryWriter::capacity;
    using BinaryWriter::commit;
    using BinaryWriter::reserve;
    void put(std::uint8_t byte) { write(&byte, 1); }

    using BinaryWriter::failed;
    using BinaryWriter::finish;
    using BinaryWriter::flush;
    using BinaryWriter::write_behind;
};

}  // namespace inicodec

#endif
