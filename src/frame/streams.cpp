// Buffered binary and text-mode streams over byte sources and sinks.
#include "streams.h"

#include <algorithm>
#include <new>
#include <utility>

namespace inicodec {

// ---- BinaryReader ----

BinaryReader::BinaryReader(ByteSource& source, std::size_t buffer_size)
    : source_(source),
      buffer_(allocate_array<std::uint8_t>(buffer_size ? buffer_size : 1)),
      capacity_(buffer_size ? buffer_size : 1) {}

bool BinaryReader::seek(std::uint64_t offset) {
    // An offset equal to the end of the buffered bytes counts as inside: with origin_ 1000 and
    // end_ 200, offset 1200 just sets begin_ to 200, where the source already stands, while 1201
    // has to ask the source.
    if (!failed_ && offset >= origin_ && offset - origin_ <= end_) {
        begin_ = static_cast<std::size_t>(offset - origin_);
        return true;
    }
    // The buffer is emptied before the source moves, since origin_ would no longer describe its
    // bytes. ended_ is cleared because there may be data at the new offset; failed_ is left as it
    // is, so after a failure read() fetches nothing more.
    begin_ = end_ = 0;
    ended_ = false;
    if (!source_.seek(offset)) {
        failed_ = true;
        return false;
    }
    origin_ = offset;
    return true;
}

std::size_t BinaryReader::read(void* dst, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(dst);
    std::size_t done = 0;
    while (done < count) {
        if (begin_ == end_) {
            if (failed_ || ended_) break;
            // Large reads go straight to the destination.
            bool direct = count - done >= capacity_;
            // With an empty 4096-byte buffer and 10000 bytes wanted, the source fills the
            // destination itself; if it gives 8000, the last 2000 are fewer than capacity_ and
            // come through the buffer.
            std::uint8_t* target = direct ? out + done : buffer_.get();
            std::ptrdiff_t got = source_.read(target, direct ? count - done : capacity_);
            if (got < 0) failed_ = true;
            if (got == 0) ended_ = true;  // the buffered bytes stay, for seeks back into them
            if (got <= 0) break;
            // Bytes have arrived, so the old buffer contents are given up and origin_ catches up
            // with where the source stood before this read. A direct read then adds its own
            // length, as none of it is in the buffer.
            origin_ += end_;
            begin_ = end_ = 0;
            if (direct) {
                origin_ += static_cast<std::uint64_t>(got);
                done += static_cast<std::size_t>(got);
                continue;
            }
            end_ = static_cast<std::size_t>(got);
        }
        std::size_t n = std::min(count - done, end_ - begin_);
        std::memcpy(out + done, buffer_.get() + begin_, n);
        begin_ += n;
        done += n;
    }
    return done;
}

void BinaryReader::refill(std::size_t count) {
    if (ended_ || failed_) return;  // what is buffered is all there is
    if (begin_ != 0) std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    // tell() gives the same answer after the move: origin_ 1000, begin_ 300 and end_ 500 become
    // 1300, 0 and 200.
    origin_ += begin_;
    end_ -= begin_;
    begin_ = 0;
    for (;;) {
        // A source may give fewer bytes than asked, so it is asked again until `count` is reached.
        // Each request covers all the free space and may read ahead.
        while (end_ < count && end_ < capacity_) {
            std::ptrdiff_t got = source_.read(buffer_.get() + end_, capacity_ - end_);
            if (got < 0) failed_ = true;
            if (got == 0) ended_ = true;
            if (got <= 0) return;
            end_ += static_cast<std::size_t>(got);
        }
        // Only readers built with a buffer smaller than a record window
        // get here: the buffer grows to hold what was asked for.
        if (end_ >= count) return;
        HeapArray<std::uint8_t> larger = allocate_array<std::uint8_t>(count);
        if (!larger) {  // reads as a failed source from here on
            // The old buffer stays in place, so peek() still hands out the bytes it holds, fewer
            // than asked.
            failed_ = out_of_memory_ = true;
            return;
        }
        std::memcpy(larger.get(), buffer_.get(), end_);
        buffer_ = std::move(larger);
        capacity_ = count;
    }
}

// ---- TextReader ----

std::size_t fold_crlf(std::uint8_t* buf, std::size_t n) {
    // The five bytes a CR LF b CR show both cases: the first CR is dropped and src moves to the
    // LF, which then travels with the next run; the last CR has no LF after it and is kept, giving
    // LF b CR after the a, four bytes.
    std::uint8_t* const end = buf + n;
    std::uint8_t* src = buf;
    std::uint8_t* dst = buf;
    for (;;) {
        auto* cr = static_cast<std::uint8_t*>(std::memchr(src, kCR, static_cast<std::size_t>(end - src)));
        if (cr == nullptr) {
            if (dst != src) std::memmove(dst, src, static_cast<std::size_t>(end - src));
            dst += end - src;
            return static_cast<std::size_t>(dst - buf);
        }
        // Keep everything up to the CR; drop the CR itself when an LF follows.
        bool drop = cr + 1 < end && cr[1] == kLF;
        std::uint8_t* keep_end = drop ? cr : cr + 1;
        if (dst != src) std::memmove(dst, src, static_cast<std::size_t>(keep_end - src));
        dst += keep_end - src;
        src = cr + 1;
    }
}

TextReader::TextReader(ByteSource& source, std::size_t buffer_size)
    // Two bytes at least: one held CR plus one new byte.
    : source_(source),
      buffer_(allocate_array<std::uint8_t>(std::max<std::size_t>(buffer_size, 2) + kBufferSlack)),
      capacity_(std::max<std::size_t>(buffer_size, 2)) {
    if (buffer_) std::memset(buffer_.get() + capacity_, 0, kBufferSlack);
}

// Loops because a block can deliver nothing: a block of a lone CR is held back and leaves end_ at
// 0. If the next block is LF x, the CR is put in front of it and the three bytes fold to two.
bool TextReader::fill(bool raw) {
    std::uint8_t* const buf = buffer_.get();
    begin_ = end_ = 0;
    while (!ended_) {
        std::size_t held = 0;
        if (held_cr_) {
            buf[0] = kCR;
            held = 1;
            held_cr_ = false;
        }
        std::ptrdiff_t got = source_.read(buf + held, capacity_ - held);
        if (got <= 0) {
            // End of file (or a failed read): a held CR was the last byte.
            failed_ = got < 0;
            ended_ = true;
            end_ = held;
            break;
        }
        std::size_t n = held + static_cast<std::size_t>(got);
        const auto* stop =
            raw ? nullptr
                : static_cast<std::uint8_t*>(std::memchr(buf + held, kTextEnd, static_cast<std::size_t>(got)));
        if (stop != nullptr) {
            // The cut settles what follows a CR just before it: nothing does, so that CR stays in
            // the block and is delivered, not held.
            n = static_cast<std::size_t>(stop - buf);
            ended_ = true;
        } else if (buf[n - 1] == kCR) {
            // Whether this CR folds depends on the next block's first byte.
            held_cr_ = true;
            --n;
        }
        end_ = raw ? n : fold_crlf(buf, n);
        if (end_ != 0) break;
    }
    return end_ != 0;
}

TextReader::Chunk TextReader::take(bool raw) {
    if (begin_ == end_ && !fill(raw)) return {buffer_.get(), 0};
    Chunk chunk{buffer_.get() + begin_, end_ - begin_};
    // The whole run counts as consumed, yet its bytes stay in the buffer until the next fill()
    // overwrites them.
    begin_ = end_;
    return chunk;
}

TextReader::Chunk TextReader::next() { return take(false); }

TextReader::Chunk TextReader::next_raw() { return take(true); }

std::size_t TextReader::read(void* dst, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(dst);
    std::size_t done = 0;
    while (done < count) {
        if (begin_ == end_ && !fill(false)) break;
        std::size_t n = std::min(count - done, end_ - begin_);
        std::memcpy(out + done, buffer_.get() + begin_, n);
        begin_ += n;
        done += n;
    }
    return done;
}

int TextReader::get() {
    if (begin_ == end_ && !fill(false)) return -1;
    return buffer_[begin_++];
}

// ---- BinaryWriter ----

BinaryWriter::BinaryWriter(ByteSink& sink, std::size_t buffer_size)
    // Two bytes at least, so that a text writer's CR LF pair always fits.
    : sink_(sink),
      own_buffer_(allocate_array<std::uint8_t>(std::max<std::size_t>(buffer_size, 2) + kBufferSlack)),
      buffer_(own_buffer_.get()),
      capacity_(std::max<std::size_t>(buffer_size, 2)) {}

void BinaryWriter::append_slow(const std::uint8_t* data, std::size_t count) {
    while (count != 0) {
        if (size_ == capacity_ && !flush()) return;
        // With a second thread writing, even large runs go through the blocks: a direct write here
        // could overtake blocks still queued.
        if (size_ == 0 && count >= capacity_ && !behind_) {
            // Nothing buffered and a large run: skip the copy.
            if (!failed_ && !sink_.write(data, count)) failed_ = true;
            return;
        }
        std::size_t n = std::min(count, capacity_ - size_);
        std::memcpy(buffer_ + size_, data, n);
        size_ += n;
        data += n;
        count -= n;
    }
}

void BinaryWriter::write_behind(std::size_t block_size) {
    if (behind_ || failed_) return;
    // The block must hold what is already buffered, and size_ can be as large as capacity_.
    if (block_size < capacity_) block_size = capacity_;
    behind_ = WriteBehind::start(sink_, block_size, kBufferSlack);
    if (!behind_) return;
    std::memcpy(behind_->current(), buffer_, size_);
    buffer_ = behind_->current();
    capacity_ = block_size;
    own_buffer_.reset();
}

bool BinaryWriter::flush() {
    if (size_ != 0) {
        if (behind_) {
            behind_->hand_over(size_);
            // hand_over() moved on to another block, so the old pointer now belongs to the writing
            // thread.
            buffer_ = behind_->current();
            if (behind_->failed()) failed_ = true;
        } else if (!failed_ && !sink_.write(buffer_, size_)) {
            failed_ = true;
        }
        // Emptied even after a failure, so that callers can go on filling the buffer; those bytes
        // are dropped.
        size_ = 0;
    }
    return !failed_;
}

bool BinaryWriter::finish() {
    // The result is not needed here, as failed_ keeps it. The last partial block must be handed
    // over before drain() waits, or it would not be written.
    flush();
    if (behind_ && !behind_->drain()) failed_ = true;
    return !failed_;
}

// ---- TextWriter ----

void TextWriter::write(const void* data, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    const std::uint8_t* const end = p + count;
    while (p != end) {
        const auto* lf = static_cast<const std::uint8_t*>(std::memchr(p, kLF, static_cast<std::size_t>(end - p)));
        if (lf == nullptr) {
            write_plain(p, static_cast<std::size_t>(end - p));
            return;
        }
        // The run may be empty, as between two LFs. A CR in the data is not special, so CR LF is
        // stored as CR CR LF.
        write_plain(p, static_cast<std::size_t>(lf - p));
        newline();
        p = lf + 1;
    }
}

}  // namespace inicodec
