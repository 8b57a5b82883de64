// The scrambling loops for x86-64 CPUs with AVX2: 32 bytes a step, the keystream
// repeated in registers, CR LF folded and LF expanded with shuffles.
#include "scramble_avx2.h"

#if INICODEC_AVX2_LOOPS

#include "inicodec.h"

#include <cstring>

namespace inicodec {

namespace {

// The keystream repeated from phase 0 over `kLength` bytes: a load at any
// index up to kLength - 64 reads the keystream of the positions from that
// phase on, without wrapping.
template <std::size_t kLength>
struct RepeatedKeystream {
    std::uint8_t bytes[kLength];
    explicit RepeatedKeystream(const KeystreamTable& table) {
        for (std::size_t i = 0; i < kLength; i += table.size()) {
            std::memcpy(bytes + i, table.data(), kLength - i < table.size() ? kLength - i : table.size());
        }
    }
};

// One period and 64 bytes more: 64-byte loads at any phase.
using PeriodKeystream = RepeatedKeystream<256 + 64>;

// The fold loop masks up to this many input bytes at a time with one stretch
// of keystream indexed by output address, so that no step wraps its phase.
// Each piece costs a few instructions; the stretch is built on every call,
// which a small file feels (2 KiB costs it no more than the old loop did).
constexpr std::size_t kFoldPiece = 2048;
using FoldKeystream = RepeatedKeystream<256 + kFoldPiece + 64>;

INICODEC_TARGET_AVX2 inline __m256i load32(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
INICODEC_TARGET_AVX2 inline void store32(std::uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The loops below take 32 bytes at a time and handle the usual case (at
// most one line end among them) without a data-dependent branch: the bytes
// after the line end are stored shifted by one whether or not there is one
// (an absent line end counts as position 32, so the shifted store lands
// past these bytes' output and the next store overwrites it). Line ends come
// too irregularly for a branch on them to be predicted. A step may store up
// to 65 bytes past the output so far and read 65 bytes past its input: the
// stream buffers' slack.

// Where the keystream for output address `out` lies, in a stretch laid out
// by output address (`key_delta` plus the address).
inline const std::uint8_t* key_at(const std::uint8_t* out, std::uintptr_t key_delta) {
    return reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(out) + key_delta);
}

// Folds the CR LF pairs in src[0, 32) (src[32] says whether a CR there
// folds), masks the result into `out` with the keystream at key_at(out) and
// returns the output's new end.
INICODEC_TARGET_AVX2 INICODEC_ALWAYS_INLINE std::uint8_t* fold_and_mask_32(const std::uint8_t* src, __m256i bytes,
                                                                           std::uint8_t* out,
                                                                           std::uintptr_t key_delta) {
    const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCR));
    const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLF));
    const auto drops = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(bytes, cr), _mm256_cmpeq_epi8(load32(src + 1), lf))));
    store32(out, _mm256_xor_si256(bytes, load32(key_at(out, key_delta))));
    const std::size_t at = _tzcnt_u32(drops);  // 32 without a line end
    store32(out + at, _mm256_xor_si256(load32(src + at + 1), load32(key_at(out + at, key_delta))));
    std::uint32_t more = _blsr_u32(drops);
    if (__builtin_expect(more == 0, 1)) return out + 32 - (drops != 0);
    // Several line ends (short lines): each moves the rest back one more byte.
    std::uint8_t* back = out;
    do {
        --back;
        const std::size_t next = _tzcnt_u32(more);
        more = _blsr_u32(more);
        store32(back + next, _mm256_xor_si256(load32(src + next + 1), load32(key_at(back + next, key_delta))));
    } while (more != 0);
    return back + 31;  // out + 32, less one byte per line end
}

// Scrambling: folds the CR LF pairs of a raw run and masks what is
// delivered into dst, from keystream position `phase`, 64 bytes a step.
// Stops at the first step holding a 0x1A (the text may end there) or a byte
// of 0x80 or more (its masked form may hold an LF, which the writer must
// expand), and short of the run's last 65 bytes. `consumed` and the returned
// output length say how far it got; the caller finishes the run.
INICODEC_TARGET_AVX2 std::size_t fold_and_mask_avx2(const std::uint8_t* src, std::size_t n, std::uint8_t* dst,
                                                    const FoldKeystream& keys, std::size_t phase,
                                                    std::size_t& consumed) {
    const __m256i text_end = _mm256_set1_epi8(static_cast<char>(kTextEnd));
    const __m256i high_bits = _mm256_set1_epi8(static_cast<char>(0x80));
    std::uint8_t* out = dst;
    const std::uint8_t* p = src;
    const std::uint8_t* const last = n > 64 ? src + n - 64 : src;  // each step reads 65 bytes
    while (p < last) {
        // A piece of at most kFoldPiece input bytes gives at most as many
        // output bytes, so its keystream, laid out from the piece's first
        // output address on, stays inside `keys`.
        const std::uint8_t* const piece_end =
            last - p > static_cast<std::ptrdiff_t>(kFoldPiece) ? p + kFoldPiece : last;
        const std::size_t piece_phase = (phase + static_cast<std::size_t>(out - dst)) & 0xFF;
        const std::uintptr_t key_delta =
            reinterpret_cast<std::uintptr_t>(keys.bytes + piece_phase) - reinterpret_cast<std::uintptr_t>(out);
        do {
            const __m256i low = load32(p);
            const __m256i high = load32(p + 32);
            // Compares give 0xFF, so one test of the sign bits covers both stop reasons.
            const __m256i stops =
                _mm256_or_si256(_mm256_or_si256(low, high),
                                _mm256_or_si256(_mm256_cmpeq_epi8(low, text_end), _mm256_cmpeq_epi8(high, text_end)));
            if (!_mm256_testz_si256(stops, high_bits)) {
                consumed = static_cast<std::size_t>(p - src);
                return static_cast<std::size_t>(out - dst);
            }
            out = fold_and_mask_32(p, low, out, key_delta);
            out = fold_and_mask_32(p + 32, high, out, key_delta);
            p += 64;
        } while (p < piece_end);
    }
    consumed = static_cast<std::size_t>(p - src);
    return static_cast<std::size_t>(out - dst);
}

// Masks src[0, step) (step at most 32; `lfs` marks the LFs among them) into
// `out`, storing each LF as CR LF; returns the output's new end.
INICODEC_TARGET_AVX2 INICODEC_ALWAYS_INLINE std::uint8_t* expand_32(const std::uint8_t* src, std::uint32_t lfs,
                                                                    std::size_t step, std::uint8_t* out,
                                                                    const std::uint8_t* keys, std::size_t key) {
    if ((lfs & (lfs - 1)) == 0) {
        const std::size_t at = _tzcnt_u32(lfs);  // 32 without a line end
        out[at] = kCR;
        store32(out + at + 1, _mm256_xor_si256(load32(src + at), load32(keys + ((key + at) & 0xFF))));
        return out + step + (lfs != 0);
    }
    // Several LFs: each moves the rest on one more byte.
    std::uint8_t* next_out = out + step;
    do {
        const std::size_t at = _tzcnt_u32(lfs);
        lfs &= lfs - 1;
        std::uint8_t* lf_out = next_out - (step - at);
        *lf_out = kCR;
        store32(lf_out + 1, _mm256_xor_si256(load32(src + at), load32(keys + ((key + at) & 0xFF))));
        ++next_out;
    } while (lfs != 0);
    return next_out;
}

// Marks the CRs and 0x1As among 32 raw bytes with 0xFF: one table lookup
// on each byte's low four bits, compared with the byte itself (bytes of
// 0x80 and above look up 0, which never matches).
INICODEC_TARGET_AVX2 INICODEC_ALWAYS_INLINE __m256i cr_or_text_end(__m256i bytes) {
    const __m256i wanted = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, kTextEnd, -1, -1, kCR, -1, -1, -1,
                                            -1, -1, -1, -1, -1, -1, -1, -1, -1, kTextEnd, -1, -1, kCR, -1, -1);
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(wanted, bytes), bytes);
}

// Unscrambling: masks delivered bytes from keystream position `phase` into
// dst, storing each LF as CR LF. dst has room for 2n bytes plus the slack.
// With kRaw, src is a raw run and the loop stops at the first 32 bytes that
// hold a CR (it may fold) or a 0x1A (the text may end there). `consumed` and
// the returned output length say how far it got.
template <bool kRaw>
INICODEC_TARGET_AVX2 std::size_t mask_and_expand_avx2(const std::uint8_t* src, std::size_t n, std::uint8_t* dst,
                                                      const std::uint8_t* keys, std::size_t phase,
                                                      std::size_t& consumed) {
    const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLF));
    std::uint8_t* out = dst;
    std::size_t key = phase & 0xFF;
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64, key = (key + 64) & 0xFF) {
        const __m256i raw_low = load32(src + i);
        const __m256i raw_high = load32(src + i + 32);
        if (kRaw && _mm256_movemask_epi8(_mm256_or_si256(cr_or_text_end(raw_low), cr_or_text_end(raw_high))) != 0) {
            break;
        }
        const __m256i low = _mm256_xor_si256(raw_low, load32(keys + key));
        const __m256i high = _mm256_xor_si256(raw_high, load32(keys + key + 32));
        const auto low_lfs = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf)));
        const auto high_lfs = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf)));
        store32(out, low);
        out = expand_32(src + i, low_lfs, 32, out, keys, key);
        store32(out, high);
        out = expand_32(src + i + 32, high_lfs, 32, out, keys, key + 32);
    }
    for (; i < n; i += 32, key = (key + 32) & 0xFF) {  // the last bytes, 32 at a time
        const __m256i raw = load32(src + i);
        const std::size_t step = n - i < 32 ? n - i : 32;
        const std::uint32_t in_step = step < 32 ? (std::uint32_t{1} << step) - 1 : ~std::uint32_t{0};
        if (kRaw && (static_cast<std::uint32_t>(_mm256_movemask_epi8(cr_or_text_end(raw))) & in_step) != 0) break;
        const __m256i plain = _mm256_xor_si256(raw, load32(keys + key));
        const auto lfs = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(plain, lf))) & in_step;
        store32(out, plain);
        out = expand_32(src + i, lfs, step, out, keys, key);
    }
    consumed = i < n ? i : n;
    return static_cast<std::size_t>(out - dst);
}

// Masks bytes into the writer, LF expanded, through the AVX2 loop, from
// body position `position`. With kRaw, stops at the first 32 bytes holding
// a CR or 0x1A. Returns how many bytes of data it took.
template <bool kRaw>
std::size_t write_masked_avx2(const std::uint8_t* data, std::size_t n, TextWriter& out, const std::uint8_t* keys,
                              std::uint64_t position) {
    // Pieces of at most half the buffer, so the expanded form always fits.
    const std::size_t piece_limit = out.capacity() / 2;
    std::size_t taken = 0;
    while (taken != n) {
        const std::size_t piece = n - taken < piece_limit ? n - taken : piece_limit;
        std::uint8_t* dst = out.reserve(2 * piece);
        std::size_t consumed = 0;
        out.commit(mask_and_expand_avx2<kRaw>(data + taken, piece, dst, keys,
                                              static_cast<std::size_t>((position + taken) & 0xFF), consumed));
        taken += consumed;
        if (consumed != piece) break;
    }
    return taken;
}

// Finishes a raw run the general way: cut at a 0x1A, fold, refuse, mask.
// `skip` delivered bytes are dropped first (the magic, when unscrambling).
// Sets `text_ended` when the run held the text's end.
std::int32_t finish_raw_run(std::uint8_t* data, std::size_t n, TextWriter& out, const std::uint8_t* keys,
                            const KeystreamTable* refused, std::uint64_t& position, std::size_t& skip,
                            bool& text_ended) {
    if (const void* end = std::memchr(data, kTextEnd, n)) {
        n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - data);
        text_ended = true;
    }
    n = fold_crlf(data, n);
    const std::size_t skipped = skip < n ? skip : n;
    skip -= skipped;
    data += skipped;
    n -= skipped;
    if (refused != nullptr && has_unscramblable_byte(data, n, *refused, position)) return INICODEC_UNSCRAMBLABLE_TEXT;
    write_masked_avx2<false>(data, n, out, keys, position);
    position += n;
    return INICODEC_OK;
}

}  // namespace

INICODEC_TARGET_AVX2 bool any_high_byte_avx2(const std::uint8_t* data, std::size_t n) {
    __m256i acc = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; n - i >= 128; i += 128) {
        const auto* p = reinterpret_cast<const __m256i*>(data + i);
        acc = _mm256_or_si256(acc,
                              _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(p), _mm256_loadu_si256(p + 1)),
                                              _mm256_or_si256(_mm256_loadu_si256(p + 2), _mm256_loadu_si256(p + 3))));
    }
    std::uint8_t rest = 0;
    for (; i < n; ++i) rest |= data[i];
    return _mm256_movemask_epi8(acc) != 0 || (rest & 0x80) != 0;
}

INICODEC_TARGET_AVX2 std::size_t find_end_or_high_byte_avx2(const std::uint8_t* data, std::size_t n) {
    // XOR with 0x1A turns 0x1A into 0 and keeps bit 7, so a byte is wanted
    // exactly when its XORed form is 0 or negative as a signed byte: the
    // signed minimum of a block says whether the block holds one.
    const __m256i text_end = _mm256_set1_epi8(static_cast<char>(kTextEnd));
    const __m256i one = _mm256_set1_epi8(1);
    const std::uint8_t* p = data;
    for (const std::uint8_t* const blocks_end = data + (n & ~std::size_t{255}); p != blocks_end; p += 256) {
        __m256i lows[4];
        for (std::size_t k = 0; k < 4; ++k) {
            lows[k] = _mm256_min_epi8(_mm256_xor_si256(load32(p + 64 * k), text_end),
                                      _mm256_xor_si256(load32(p + 64 * k + 32), text_end));
        }
        const __m256i low = _mm256_min_epi8(_mm256_min_epi8(lows[0], lows[1]), _mm256_min_epi8(lows[2], lows[3]));
        const __m256i wanted = _mm256_cmpgt_epi8(one, low);
        if (!_mm256_testz_si256(wanted, wanted)) break;
    }
    for (const std::uint8_t* const steps_end = p + ((data + n - p) & ~std::ptrdiff_t{31}); p != steps_end; p += 32) {
        const __m256i wanted = _mm256_cmpgt_epi8(one, _mm256_xor_si256(load32(p), text_end));
        if (!_mm256_testz_si256(wanted, wanted)) break;
    }
    std::size_t i = static_cast<std::size_t>(p - data);
    for (; i < n; ++i) {
        if (data[i] == kTextEnd || data[i] >= 0x80) return i;
    }
    return n;
}

// Scrambles `in` into `out` with the fused fold-and-mask loop: one pass over
// each raw run as read, no per-line calls and no separate scan for 0x1A. A
// run holding a 0x1A or bytes of 0x80 or more finishes the general way from
// that block on.
std::int32_t scramble_fused_avx2(TextReader& in, TextWriter& out, const KeystreamTable& table,
                                 const KeystreamTable& refused) {
    const FoldKeystream keys(table);
    std::uint64_t position = 0;
    std::size_t no_skip = 0;
    for (TextReader::Chunk chunk = in.next_raw(); chunk.size != 0; chunk = in.next_raw()) {
        std::size_t done = 0;
        if (chunk.size <= out.capacity()) {
            std::uint8_t* dst = out.reserve(chunk.size);
            std::size_t produced =
                fold_and_mask_avx2(chunk.data, chunk.size, dst, keys, static_cast<std::size_t>(position & 0xFF), done);
            out.commit(produced);
            position += produced;
        }
        if (done < chunk.size) {
            bool text_ended = false;
            const std::int32_t result = finish_raw_run(chunk.data + done, chunk.size - done, out, keys.bytes, &refused,
                                                       position, no_skip, text_ended);
            if (result != INICODEC_OK || text_ended) return result;
        }
        if (out.failed()) return INICODEC_OUTPUT_ERROR;  // the input may have no end
    }
    return in.failed() ? INICODEC_INPUT_ERROR : INICODEC_OK;
}

// Unscrambles `in` into `out` over raw runs: the mask-and-expand loop also
// watches for CRs and 0x1As, which scrambled text seldom holds, so no run is
// scanned or folded apart. The first four delivered bytes (the magic) are
// skipped unchecked.
std::int32_t unscramble_fused_avx2(TextReader& in, TextWriter& out, const KeystreamTable& table) {
    const PeriodKeystream keys(table);
    std::uint64_t position = 0;
    std::size_t magic_left = sizeof kScrambleMagic;
    for (TextReader::Chunk chunk = in.next_raw(); chunk.size != 0; chunk = in.next_raw()) {
        std::size_t done = 0;
        if (magic_left == 0) {
            done = write_masked_avx2<true>(chunk.data, chunk.size, out, keys.bytes, position);
            position += done;
        }
        if (done < chunk.size) {
            bool text_ended = false;
            finish_raw_run(chunk.data + done, chunk.size - done, out, keys.bytes, nullptr, position, magic_left,
                           text_ended);
            if (text_ended) return INICODEC_OK;
        }
        if (out.failed()) return INICODEC_OUTPUT_ERROR;  // the input may have no end
    }
    return in.failed() ? INICODEC_INPUT_ERROR : INICODEC_OK;
}

}  // namespace inicodec

#endif
