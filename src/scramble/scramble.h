// The scrambled text format: the magic "KVS1", then one byte per plain text
// byte, masked by XOR with a keystream that depends on the byte's position
// and a four-byte key.
#ifndef INICODEC_SCRAMBLE_SCRAMBLE_H
#define INICODEC_SCRAMBLE_SCRAMBLE_H

#include "frame/streams.h"

#include <array>
#include <cstdint>

namespace inicodec {

constexpr std::uint8_t kScrambleMagic[4] = {'K', 'V', 'S', '1'};

using ScrambleKey = std::array<std::uint8_t, 4>;

// The key the library is built with (a build setting; "Morl" by default).
ScrambleKey configured_scramble_key();

// Keystream byte for body position i: ((k[i mod 4] + i) mod 256) OR 0x80.
// It depends on i only modulo 256.
constexpr std::uint8_t keystream_byte(const ScrambleKey& key, std::uint64_t position) {
    return static_cast<std::uint8_t>(((key[position % 4] + position) & 0xFF) | 0x80);
}

// The keystream's one period: table[i] = keystream_byte(key, i).
using KeystreamTable = std::array<std::uint8_t, 256>;
KeystreamTable make_keystream_table(const ScrambleKey& key);

// Checks, before anything is written, that every text byte survives the
// round trip: a byte that scrambles to 0x1A would end the text when read
// back. Reads `in` from its start (it may seek back to offset 0) to the end
// of the text. Returns 0, -6 (such a byte exists), -2 (read error) or -7 (no
// memory for its buffer). The caller rewinds `in` afterwards.
std::int32_t check_scramblable(ByteSource& in, const ScrambleKey& key);

// Writes "KVS1" and the scrambled text. Returns 0, -2 on a read error, -3
// soon after a write fails (reading stops there: the input may have no
// end), or -6 at the first byte that would scramble to 0x1A: the output then
// holds the text before it. check_scramblable() finds the same bytes first,
// when nothing may be written before a refusal.
std::int32_t scramble_text(TextReader& in, TextWriter& out, const ScrambleKey& key);

// Skips the first four delivered bytes (unchecked: any magic is accepted)
// and writes the unscrambled rest. Returns 0, -2 on a read error, or -3 soon
// after a write fails, as scramble_text does.
std::int32_t unscramble_text(TextReader& in, TextWriter& out, const ScrambleKey& key);

}  // namespace inicodec

#endif
