// Little-endian loads and stores, the byte order of every file format here:
// the one place that knows the host's order.
#ifndef INICODEC_FRAME_LITTLE_ENDIAN_H
#define INICODEC_FRAME_LITTLE_ENDIAN_H

#include <cstdint>
#include <cstring>

namespace inicodec {

// `value` between the host's order and little-endian (the same both ways).
inline std::uint32_t to_little_endian(std::uint32_t value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap32(value);
#else
    return value;
#endif
}

inline std::uint64_t to_little_endian(std::uint64_t value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap64(value);
#else
    return value;
#endif
}

inline std::uint16_t load_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t load_u32(const std::uint8_t* p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return to_little_endian(value);
}

inline std::uint64_t load_u64(const std::uint8_t* p) {
    std::uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return to_little_endian(value);
}

// Stores the two bytes of `value`, lowest first.
inline void store_u16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

// Stores the four bytes of `value`, lowest first.
inline void store_u32(void* p, std::uint32_t value) {
    value = to_little_endian(value);
    std::memcpy(p, &value, sizeof value);
}

// Stores the eight bytes of `value`, lowest first.
inline void store_u64(void* p, std::uint64_t value) {
    value = to_little_endian(value);
    std::memcpy(p, &value, sizeof value);
}

}  // namespace inicodec

#endif
