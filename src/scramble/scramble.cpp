// Scrambling and unscrambling, a buffer at a time: the keystream repeats
// every 256 positions, so one table serves every block.
#include "scramble.h"

#include "frame/cpu.h"
#include "inicodec.h"
#include "scramble_avx2.h"

#include <cstring>
#include <memory>
#include <new>

namespace inicodec {

namespace {
// Whether any of data[0, n) is 0x80 or above.
bool any_high_byte(const std::uint8_t* data, std::size_t n) {
#if INICODEC_AVX2_LOOPS
    if (cpu_has_avx2()) return any_high_byte_avx2(data, n);
#endif
    // Eight words at a time, ORed together: the compiler turns this into
    // vector ORs with one test per 64 bytes.
    std::uint64_t acc[8] = {};
    std::size_t i = 0;
    for (; n - i >= 64; i += 64) {
        for (std::size_t w = 0; w < 8; ++w) {
            std::uint64_t word;
            std::memcpy(&word, data + i + 8 * w, sizeof word);
            acc[w] |= word;
        }
    }
    std::uint64_t all = 0;
    for (std::uint64_t word : acc) all |= word;
    for (; i < n; ++i) all |= data[i];
    return (all & 0x8080808080808080u) != 0;
}

// The index of the first of data[0, n) that is 0x1A (the text's end) or
// 0x80 and above (a byte that may scramble to 0x1A), or n.
std::size_t find_end_or_high_byte(const std::uint8_t* data, std::size_t n) {
#if INICODEC_AVX2_LOOPS
    if (cpu_has_avx2()) return find_end_or_high_byte_avx2(data, n);
#endif
    const auto* text_end = static_cast<const std::uint8_t*>(std::memchr(data, kTextEnd, n));
    const std::size_t text = text_end != nullptr ? static_cast<std::size_t>(text_end - data) : n;
    if (!any_high_byte(data, text)) return text;
    std::size_t i = 0;
    while (data[i] < 0x80) ++i;
    return i;
}

}  // namespace

// Whether delivered bytes data[0, n), from body position `position` on,
// hold one that would scramble to 0x1A. Only bytes of 0x80 and above can.
bool has_unscramblable_byte(const std::uint8_t* data, std::size_t n, const KeystreamTable& forbidden,
                            std::uint64_t position) {
    if (!any_high_byte(data, n)) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (data[i] == forbidden[(position + i) & 0xFF]) return true;
    }
    return false;
}

namespace {

// XORs data[0, n) with the keystream from body position `position` on.
void apply_keystream(std::uint8_t* data, std::size_t n, const KeystreamTable& table, std::uint64_t position) {
    std::size_t phase = static_cast<std::size_t>(position & 0xFF);
    std::size_t i = 0;
    // Align to the table's period, then run whole periods (vectorisable).
    while (i < n && phase != 0) {
        data[i++] ^= table[phase];
        phase = (phase + 1) & 0xFF;
    }
    for (; n - i >= 256; i += 256) {
        for (std::size_t j = 0; j < 256; ++j) data[i + j] ^= table[j];
    }
    for (std::size_t j = 0; i < n; ++i, ++j) data[i] ^= table[j];
}

// Body bytes that would scramble to 0x1A, by position modulo 256.
KeystreamTable make_forbidden_table(const ScrambleKey& key) {
    KeystreamTable table = make_keystream_table(key);
    for (auto& byte : table) byte ^= kTextEnd;
    return table;
}

// The check's exact form: folds the text as a reader would and compares
// each delivered byte with the one that would scramble to 0x1A.
std::int32_t check_folded(ByteSource& in, const ScrambleKey& key) {
    TextReader reader(in);
    if (!reader.has_memory()) return INICODEC_OUT_OF_MEMORY;
    const KeystreamTable forbidden = make_forbidden_table(key);
    std::uint64_t position = 0;
    for (TextReader::Chunk chunk = reader.next(); chunk.size != 0; chunk = reader.next()) {
        if (has_unscramblable_byte(chunk.data, chunk.size, forbidden, position)) return INICODEC_UNSCRAMBLABLE_TEXT;
        position += chunk.size;
    }
    return reader.failed() ? INICODEC_INPUT_ERROR : INICODEC_OK;
}

// The portable loop: masks the rest of `in` into `out`, body position 0
// first. XOR is its own inverse, so it both scrambles and unscrambles;
// scrambling passes the table of bytes it must refuse. Stops at the first
// failed write: the input may have no end (a device), and nothing more
// would reach the output anyway.
std::int32_t mask_text(TextReader& in, TextWriter& out, const ScrambleKey& key,
                       const KeystreamTable* refused = nullptr) {
    const KeystreamTable table = make_keystream_table(key);
    std::uint64_t position = 0;
    for (TextReader::Chunk chunk = in.next(); chunk.size != 0; chunk = in.next()) {
        if (refused != nullptr && has_unscramblable_byte(chunk.data, chunk.size, *refused, position)) {
            return INICODEC_UNSCRAMBLABLE_TEXT;
        }
        apply_keystream(chunk.data, chunk.size, table, position);
        out.write(chunk.data, chunk.size);
        if (out.failed()) return INICODEC_OUTPUT_ERROR;
        position += chunk.size;
    }
    return in.failed() ? INICODEC_INPUT_ERROR : INICODEC_OK;
}

}  // namespace

ScrambleKey configured_scramble_key() {
#ifdef INICODEC_SCRAMBLE_KEY_BYTES
    return ScrambleKey{INICODEC_SCRAMBLE_KEY_BYTES};
#else
    return ScrambleKey{'M', 'o', 'r', 'l'};
#endif
}

KeystreamTable make_keystream_table(const ScrambleKey& key) {
    // Four positions a step, one byte lane each: every call builds its own
    // table, and on a small file the table is a good part of the work.
    // Bit 7 is set afterwards, so only the low seven bits of each sum count:
    // adding lanes of at most 0x7F never carries into the next lane.
    constexpr std::uint32_t kLow7 = 0x7F7F7F7Fu;
    std::uint32_t key_lanes = 0;
    for (std::size_t j = 0; j < 4; ++j) key_lanes |= std::uint32_t{key[j]} << (8 * j);
    const std::uint32_t key_low = key_lanes & kLow7;
    KeystreamTable table{};
    for (std::uint32_t i = 0; i < table.size(); i += 4) {
        const std::uint32_t positions = i * 0x01010101u + 0x03020100u;  // i, i+1, i+2, i+3; no lane exceeds 0xFF
        const std::uint32_t lanes = (key_low + (positions & kLow7)) | 0x80808080u;
        for (std::size_t j = 0; j < 4; ++j) table[i + j] = static_cast<std::uint8_t>(lanes >> (8 * j));
    }
    return table;
}

std::int32_t check_scramblable(ByteSource& in, const ScrambleKey& key) {
    // Only bytes of 0x80 and above can scramble to 0x1A, and folding only
    // drops CRs, so 7-bit text (the usual case) passes on a scan of the raw
    // bytes up to the first 0x1A. A high byte sends the check through its
    // exact, folded form from the start of the file (where the exports call
    // this).
    std::uint64_t size = 0;
    const std::size_t capacity = stream_buffer_for(in.size(size) ? size : kStreamBufferSize);
    const HeapArray<std::uint8_t> buffer = allocate_array<std::uint8_t>(capacity);
    if (!buffer) return INICODEC_OUT_OF_MEMORY;
    for (;;) {
        const std::ptrdiff_t got = in.read(buffer.get(), capacity);
        if (got < 0) return INICODEC_INPUT_ERROR;
        if (got == 0) return INICODEC_OK;
        const auto n = static_cast<std::size_t>(got);
        const std::size_t stop = find_end_or_high_byte(buffer.get(), n);
        if (stop == n) continue;
        if (buffer[stop] == kTextEnd) return INICODEC_OK;
        break;  // a high byte before the text's end
    }
    if (!in.seek(0)) return INICODEC_INPUT_ERROR;
    return check_folded(in, key);
}

std::int32_t scramble_text(TextReader& in, TextWriter& out, const ScrambleKey& key) {
    out.write_plain(kScrambleMagic, sizeof kScrambleMagic);
    const KeystreamTable refused = make_forbidden_table(key);
#if INICODEC_AVX2_LOOPS
    if (cpu_has_avx2() && out.capacity() >= 128)
        return scramble_fused_avx2(in, out, make_keystream_table(key), refused);
#endif
    return mask_text(in, out, key, &refused);
}

std::int32_t unscramble_text(TextReader& in, TextWriter& out, const ScrambleKey& key) {
#if INICODEC_AVX2_LOOPS
    if (cpu_has_avx2() && out.capacity() >= 128) return unscramble_fused_avx2(in, out, make_keystream_table(key));
#endif
    std::uint8_t magic[sizeof kScrambleMagic];
    in.read(magic, sizeof magic);  // not compared: any four bytes are accepted
    return mask_text(in, out, key);
}

}  // namespace inicodec
