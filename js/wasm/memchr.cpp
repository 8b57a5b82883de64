// memchr for the WebAssembly build, 64 bytes a step with SIMD128. The text
// streams look for CR, LF and 0x1A with memchr in every block they move, and
// the C library's own reads a word at a time: on large texts it took most of
// the time. The module links this one instead; each call reads only the
// bytes it is given.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

namespace {

// One bit per byte of a 16-byte comparison, the first byte lowest.
inline std::uint64_t matches(v128_t equal) { return static_cast<std::uint64_t>(wasm_i8x16_bitmask(equal)) & 0xFFFF; }

}  // namespace

extern "C" void* memchr(const void* bytes, int value, std::size_t count) {
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    const auto wanted = static_cast<std::uint8_t>(value);
    const v128_t needle = wasm_i8x16_splat(static_cast<std::int8_t>(wanted));
    for (; count >= 64; at += 64, count -= 64) {
        const v128_t a = wasm_i8x16_eq(wasm_v128_load(at), needle);
        const v128_t b = wasm_i8x16_eq(wasm_v128_load(at + 16), needle);
        const v128_t c = wasm_i8x16_eq(wasm_v128_load(at + 32), needle);
        const v128_t d = wasm_i8x16_eq(wasm_v128_load(at + 48), needle);
        if (!wasm_v128_any_true(wasm_v128_or(wasm_v128_or(a, b), wasm_v128_or(c, d)))) continue;
        // One mask of the 64 bytes: the first match without a branch per block.
        const std::uint64_t found = matches(a) | matches(b) << 16 | matches(c) << 32 | matches(d) << 48;
        return const_cast<std::uint8_t*>(at + __builtin_ctzll(found));
    }
    for (; count >= 16; at += 16, count -= 16) {
        const std::uint64_t found = matches(wasm_i8x16_eq(wasm_v128_load(at), needle));
        if (found != 0) return const_cast<std::uint8_t*>(at + __builtin_ctzll(found));
    }
    for (; count != 0; ++at, --count) {
        if (*at == wanted) return const_cast<std::uint8_t*>(at);
    }
    return nullptr;
}
