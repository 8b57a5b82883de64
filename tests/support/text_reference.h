// Byte-at-a-time statements of the text-mode rules, written for obviousness
// rather than speed: the oracles the fuzz targets and tests compare the streams with.
#ifndef INICODEC_TESTS_SUPPORT_TEXT_REFERENCE_H
#define INICODEC_TESTS_SUPPORT_TEXT_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace inicodec_test {

using ByteVector = std::vector<std::uint8_t>;

// Reading: CR LF arrives as one LF, any other CR as itself, and 0x1A ends
// the input without being delivered.
inline ByteVector text_mode_read(const std::uint8_t* data, std::size_t size) {
    ByteVector delivered;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0x1A) break;
        if (data[i] == 0x0D && i + 1 < size && data[i + 1] == 0x0A) {
            delivered.push_back(0x0A);
            ++i;
        } else {
            delivered.push_back(data[i]);
        }
    }
    return delivered;
}

// Writing: every LF is stored as CR LF; every other byte as itself.
inline ByteVector text_mode_write(const std::uint8_t* data, std::size_t size) {
    ByteVector stored;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0x0A) stored.push_back(0x0D);
        stored.push_back(data[i]);
    }
    return stored;
}

inline ByteVector text_mode_write(const ByteVector& bytes) { return text_mode_write(bytes.data(), bytes.size()); }

}  // namespace inicodec_test

#endif
