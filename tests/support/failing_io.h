// Sources and sinks in memory that fail on purpose, for the tests and the
// fuzzers: read errors and full outputs at chosen places.
#ifndef INICODEC_TESTS_SUPPORT_FAILING_IO_H
#define INICODEC_TESTS_SUPPORT_FAILING_IO_H

#include "frame/byte_io.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace inicodec_test {

// `size` bytes in reads of at most `chunk`; every read from offset `good` on
// fails. Seeks and the size see the whole data.
class FailingSource final : public inicodec::ByteSource {
public:
    FailingSource(const std::uint8_t* data, std::size_t size, std::size_t good, std::size_t chunk)
        : inner_(data, size, chunk), good_(good) {}
    std::ptrdiff_t read(std::uint8_t* dst, std::size_t capacity) override {
        if (at_ >= good_) return -1;
        const std::ptrdiff_t got = inner_.read(dst, std::min(capacity, good_ - at_));
        at_ += static_cast<std::size_t>(got);
        return got;
    }
    bool seek(std::uint64_t offset) override {
        if (!inner_.seek(offset)) return false;
        at_ = static_cast<std::size_t>(offset);
        return true;
    }
    bool size(std::uint64_t& out) override { return inner_.size(out); }

private:
    inicodec::MemorySource inner_;
    std::size_t good_;
    std::size_t at_ = 0;
};

// Accepts writes whole while they fit within `limit` bytes in all, then
// refuses the first that does not fit.
class LimitedSink final : public inicodec::ByteSink {
public:
    explicit LimitedSink(std::size_t limit) : limit_(limit) {}
    bool write(const std::uint8_t* src, std::size_t count) override {
        if (count > limit_ - bytes.size()) return false;
        bytes.insert(bytes.end(), src, src + count);
        return true;
    }
    std::vector<std::uint8_t> bytes;

private:
    std::size_t limit_;
};

// Refuses every write, as a full disk does, and says whether one came
// (possibly from a writing thread of the conversion's own).
class FullSink final : public inicodec::ByteSink {
public:
    bool write(const std::uint8_t*, std::size_t) override {
        refused.store(true);
        return false;
    }
    std::atomic<bool> refused{false};
};

// `pattern` over and over without end, as /dev/zero is, while claiming
// `claimed_size` bytes (so that a conversion takes the path of an input that
// large). A conversion should stop reading at the first failed write: once
// `output_failed` is set, this delivers at most `slack` more bytes, then ends
// the input and notes that it was read on past them.
class EndlessSource final : public inicodec::ByteSource {
public:
    EndlessSource(std::string pattern, std::uint64_t claimed_size, const std::atomic<bool>& output_failed,
                  std::uint64_t slack)
        : pattern_(std::move(pattern)), claimed_size_(claimed_size), output_failed_(output_failed), slack_(slack) {
        // Whole copies of the pattern, enough to fill reads with a few copies.
        const std::string once = pattern_;
        while (pattern_.size() < (std::size_t{64} << 10)) pattern_ += once;
        period_ = once.size();
    }
    std::ptrdiff_t read(std::uint8_t* dst, std::size_t capacity) override {
        if (output_failed_.load()) {
            if (read_after_failure_ >= slack_) {
                read_on_ = true;
                return 0;
            }
            capacity = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, slack_ - read_after_failure_));
            read_after_failure_ += capacity;
        }
        for (std::size_t done = 0; done < capacity;) {
            const auto phase = static_cast<std::size_t>(at_ % period_);
            const std::size_t n = std::min(capacity - done, pattern_.size() - phase);
            std::memcpy(dst + done, pattern_.data() + phase, n);
            done += n;
            at_ += n;
        }
        return static_cast<std::ptrdiff_t>(capacity);
    }
    bool seek(std::uint64_t offset) override {
        at_ = offset;
        return true;
    }
    bool size(std::uint64_t& out) override {
        out = claimed_size_;
        return true;
    }
    // Whether reading went on past `slack` bytes after the output failed.
    bool read_on() const { return read_on_; }

private:
    std::string pattern_;
    std::size_t period_ = 1;
    std::uint64_t claimed_size_;
    const std::atomic<bool>& output_failed_;
    std::uint64_t slack_;
    std::uint64_t at_ = 0;
    std::uint64_t read_after_failure_ = 0;
    bool read_on_ = false;
};

}  // namespace inicodec_test

#endif
