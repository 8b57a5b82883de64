// The entry loop built for x86-64 CPUs with AVX2 and BMI2: whole-register
// copies of short names and strings, flag-free shifts.
#include "entry_loop.h"

#if INICODEC_AVX2_LOOPS

namespace inicodec {

namespace {

// Builds the shared entry loop a second time, with a copy step that moves 64 bytes through two
// 32-byte registers. write_whole_entries_with calls these builds once cpu_has_avx2() holds; inside
// them write_text and write_name run the copy for short strings and then advance by the real
// length only, so the excess is overwritten by what follows. Each copy therefore needs 64 readable
// bytes at the source and 64 writable ones at the destination, however short the string.
struct Avx2Copy {
    INICODEC_TARGET_AVX2 static void block(std::uint8_t* dst, const std::uint8_t* src) {
        // Strings start at arbitrary offsets, so loads and stores are the unaligned kind.
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), high);
    }
};

}  // namespace

template <bool kLookingAhead, bool kNameTable>
INICODEC_TARGET_AVX2 std::int32_t write_whole_entries_avx2(const std::uint8_t*& records, const std::uint8_t* last,
                                                           std::uint32_t& entries, const StringBlock& strings,
                                                           LineWriter& lines, LookAhead& ahead) {
    return write_whole_entries_inline<Avx2Copy, kLookingAhead, kNameTable>(records, last, entries, strings, lines,
                                                                           ahead);
}

// The template's body is visible only here, so each flag pair the header can pick needs its
// instantiation, or linking fails.
template std::int32_t write_whole_entries_avx2<false, false>(const std::uint8_t*&, const std::uint8_t*, std::uint32_t&,
                                                             const StringBlock&, LineWriter&, LookAhead&);
template std::int32_t write_whole_entries_avx2<false, true>(const std::uint8_t*&, const std::uint8_t*, std::uint32_t&,
                                                            const StringBlock&, LineWriter&, LookAhead&);
template std::int32_t write_whole_entries_avx2<true, false>(const std::uint8_t*&, const std::uint8_t*, std::uint32_t&,
                                                            const StringBlock&, LineWriter&, LookAhead&);
template std::int32_t write_whole_entries_avx2<true, true>(const std::uint8_t*&, const std::uint8_t*, std::uint32_t&,
                                                           const StringBlock&, LineWriter&, LookAhead&);

}  // namespace inicodec

#endif
