// Any text that the scrambler accepts comes back from scrambling and unscrambling as its text-mode
// reading with every LF stored as CR LF (7-bit text with CR LF line ends and no 0x1A comes back
// byte for byte), and the scrambler refuses exactly the texts holding a byte that would scramble
// to 0x1A.
#include "frame/byte_io.h"
#include "frame/streams.h"
#include "fuzz_check.h"
#include "inicodec.h"
#include "memory_bytes.h"
#include "portable_loops.h"
#include "scramble/scramble.h"
#include "text_reference.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using inicodec::MemorySource;
using inicodec_test::ByteVector;
using inicodec_test::MemorySink;

// True for text whose every CR starts a CR LF pair and every LF ends one.
bool has_only_crlf_line_ends(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0x0D && (i + 1 == size || data[i + 1] != 0x0A)) return false;
        if (data[i] == 0x0A && (i == 0 || data[i - 1] != 0x0D)) return false;
    }
    return true;
}

bool is_seven_bit_without_end_byte(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] >= 0x80 || data[i] == 0x1A) return false;
    }
    return true;
}

// Buffer sizes from the smallest the streams take to the real one, so that
// CR LF pairs straddle refills and whole keystream periods fit in one chunk.
constexpr std::size_t kBufferSizes[] = {inicodec::kStreamBufferSize, 2, 3, 7, 64, 257, 1000};
constexpr std::size_t kBufferChoices = sizeof kBufferSizes / sizeof kBufferSizes[0];

// One direction of the codec over memory, its buffers and reads sized from
// `shape`.
template <typename Codec>
ByteVector run_codec(const std::uint8_t* data, std::size_t size, std::size_t shape, Codec codec) {
    MemorySource source(data, size, shape % 4 == 0 ? SIZE_MAX : 1 + shape % 300);
    inicodec::TextReader reader(source, kBufferSizes[shape % kBufferChoices]);
    MemorySink sink;
    inicodec::TextWriter writer(sink, kBufferSizes[shape / kBufferChoices % kBufferChoices]);
    FUZZ_CHECK(codec(reader, writer, inicodec::configured_scramble_key()) == INICODEC_OK);
    FUZZ_CHECK(writer.flush());
    return sink.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const inicodec::ScrambleKey key = inicodec::configured_scramble_key();
    const ByteVector text = inicodec_test::text_mode_read(data, size);

    MemorySource source(data, size, 1 + size % 3);
    const std::int32_t verdict = inicodec::check_scramblable(source, key);
    bool carries_end_byte = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((text[i] ^ inicodec::keystream_byte(key, i)) == 0x1A) carries_end_byte = true;
    }
    FUZZ_CHECK(verdict == (carries_end_byte ? INICODEC_UNSCRAMBLABLE_TEXT : INICODEC_OK));
    {
        // The portable scan gives the same verdict.
        const inicodec_test::PortableLoops portable;
        MemorySource again(data, size, 1 + size % 3);
        FUZZ_CHECK(inicodec::check_scramblable(again, key) == verdict);
    }
    if (verdict != INICODEC_OK) return 0;

    const ByteVector scrambled = run_codec(data, size, size, inicodec::scramble_text);
    FUZZ_CHECK(scrambled.size() >= sizeof inicodec::kScrambleMagic);
    FUZZ_CHECK(std::memcmp(scrambled.data(), inicodec::kScrambleMagic, sizeof inicodec::kScrambleMagic) == 0);

    const ByteVector plain = run_codec(scrambled.data(), scrambled.size(), size / 3, inicodec::unscramble_text);
    FUZZ_CHECK(plain == inicodec_test::text_mode_write(text));
    {
        // The portable loops give the same bytes as the CPU's choice.
        const inicodec_test::PortableLoops portable;
        FUZZ_CHECK(run_codec(data, size, size, inicodec::scramble_text) == scrambled);
        FUZZ_CHECK(run_codec(scrambled.data(), scrambled.size(), size / 3, inicodec::unscramble_text) == plain);
    }
    if (is_seven_bit_without_end_byte(data, size) && has_only_crlf_line_ends(data, size)) {
        FUZZ_CHECK(plain == ByteVector(data, data + size));
    }
    return 0;
}
