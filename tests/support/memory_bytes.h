// A byte sink in memory, for tests, fuzzers and benchmarks (its vector may
// throw, so it stays out of the library).
#ifndef INICODEC_TESTS_SUPPORT_MEMORY_BYTES_H
#define INICODEC_TESTS_SUPPORT_MEMORY_BYTES_H

#include "frame/byte_io.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace inicodec_test {

// Collects written bytes in memory.
class MemorySink final : public inicodec::ByteSink {
public:
    bool write(const std::uint8_t* src, std::size_t count) override {
        bytes.insert(bytes.end(), src, src + count);
        return true;
    }
    std::vector<std::uint8_t> bytes;
};

}  // namespace inicodec_test

#endif
