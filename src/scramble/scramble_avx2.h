// The scrambling loops built for x86-64 CPUs with AVX2 (scramble_avx2.cpp),
// and the portable check they share with the portable loops.
#ifndef INICODEC_SCRAMBLE_SCRAMBLE_AVX2_H
#define INICODEC_SCRAMBLE_SCRAMBLE_AVX2_H

#include "frame/cpu.h"
#include "frame/streams.h"
#include "scramble.h"

#include <cstddef>
#include <cstdint>

namespace inicodec {

// Whether delivered bytes data[0, n), from body position `position` on,
// hold one that would scramble to 0x1A.
bool has_unscramblable_byte(const std::uint8_t* data, std::size_t n, const KeystreamTable& forbidden,
                            std::uint64_t position);

#if INICODEC_AVX2_LOOPS
// Whether any of data[0, n) is 0x80 or above.
bool any_high_byte_avx2(const std::uint8_t* data, std::size_t n);

// The index of the first of data[0, n) that is 0x1A or 0x80 and above, or n.
std::size_t find_end_or_high_byte_avx2(const std::uint8_t* data, std::size_t n);

// Scrambles `in` into `out` (whose buffer holds 128 bytes at least) in one
// fused fold-and-mask pass, refusing the bytes of `refused`.
std::int32_t scramble_fused_avx2(TextReader& in, TextWriter& out, const KeystreamTable& table,
                                 const KeystreamTable& refused);

// Unscrambles `in` into `out` (the same room) in one fused pass.
std::int32_t unscramble_fused_avx2(TextReader& in, TextWriter& out, const KeystreamTable& table);
#endif

}  // namespace inicodec

#endif
