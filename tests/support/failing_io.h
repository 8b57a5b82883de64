// Sources and sinks in memory that fail on purpose, for the tests and the
// fuzzers: read errors and full outputs at chosen places.
#ifndef INICODEC_TESTS_SUPPORT_FAILING_IO_H
#define INICODEC_TESTS_SUPPORT_FAILING_IO_H

#include "frame/byte_io.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

}  // namespace inicodec_test

#endif
