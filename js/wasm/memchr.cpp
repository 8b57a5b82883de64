// memchr for the WebAssembly build, 64 bytes a step with SIMD128. The text
// streams look for CR, LF and 0x1A with memchr in every block they move, and
// the C library's own reads a word at a time: on large texts it took most of
// the time. The module links this one instead; each call reads only the
// bytes it is given.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

namespace {

// The offset of the first match in a block whose comparison `equal` has one.
inline std::size_t first_match(v128_t equal) {
    return static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(wasm_i8x16_bitmask(equal))));
}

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
        if (wasm_v128_any_true(a)) return const_cast<std::uint8_t*>(at + first_match(a));
        if (wasm_v128_any_true(b)) return const_cast<std::uint8_t*>(at + 16 + first_match(b));
        if (wasm_v128_any_true(c)) return const_cast<std::uint8_t*>(at + 32 + first_match(c));
        return const_cast<std::uint8_t*>(at + 48 + first_match(d));
    }
    for (; count >= 16; at += 16, count -= 16) {
        const v128_t equal = wasm_i8x16_eq(wasm_v128_load(at), needle);
        if (wasm_v128_any_true(equal)) return const_cast<std::uint8_t*>(at + first_match(equal));
    }
    for (; count != 0; ++at, --count) {
        if (*at == wanted) return const_cast<std::uint8_t*>(at);
    }
    return nullptr;
}
