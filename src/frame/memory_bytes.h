// A byte sink in memory, for tests, fuzzers and benchmarks (its vector may
// throw, so the library never uses it).
#ifndef INICODEC_FRAME_MEMORY_BYTES_H
#define INICODEC_FRAME_MEMORY_BYTES_H

#include "byte_io.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace inicodec {

// Collects written bytes in memory.
class MemorySink final : public ByteSink {
public:
    bool write(const std::uint8_t* src, std::size_t count) override {
        bytes.insert(bytes.end(), src, src + count);
        return true;
    }
    std::vector<std::uint8_t> bytes;
};

}  // namespace inicodec

#endif
