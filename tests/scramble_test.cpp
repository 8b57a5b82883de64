// The scrambled text codec in memory: the keystream, both directions through
// the text-mode streams, and a round-trip property on random text.
#include "scramble/scramble.h"
#include "failing_io.h"
#include "inicodec.h"
#include "memory_bytes.h"
#include "portable_loops.h"
#include "test_util.h"
#include "text_reference.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace {

using inicodec::MemorySource;
using inicodec::ScrambleKey;
using inicodec::TextReader;
using inicodec::TextWriter;
using inicodec_test::Bytes;
using inicodec_test::MemorySink;

const ScrambleKey kMorl{'M', 'o', 'r', 'l'};

enum class Direction { kScramble, kUnscramble };

Bytes run(Direction direction, const Bytes& input, const ScrambleKey& key = kMorl,
          std::size_t buffer_size = inicodec::kStreamBufferSize, std::size_t chunk_size = SIZE_MAX) {
    MemorySource source(input.data(), input.size(), chunk_size);
    TextReader reader(source, buffer_size);
    MemorySink sink;
    TextWriter writer(sink, buffer_size);
    std::int32_t result = direction == Direction::kScramble ? inicodec::scramble_text(reader, writer, key)
                                                            : inicodec::unscramble_text(reader, writer, key);
    EXPECT_EQ(result, INICODEC_OK);
    EXPECT_TRUE(writer.flush());
    return Bytes(sink.bytes.begin(), sink.bytes.end());
}

std::int32_t check(const Bytes& input, const ScrambleKey& key = kMorl) {
    MemorySource source(input.data(), input.size());
    return inicodec::check_scramblable(source, key);
}

// Scrambles `plain` byte by byte with the keystream, no stream rules.
Bytes mask(const Bytes& plain, const ScrambleKey& key = kMorl) {
    Bytes out = plain;
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char>(static_cast<std::uint8_t>(out[i]) ^ inicodec::keystream_byte(key, i));
    }
    return out;
}

TEST(Keystream, FirstBytesForTheDefaultKeyAndItsPeriod) {
    // ('M' + 0) | 0x80, ('o' + 1) | 0x80, ('r' + 2) | 0x80, ('l' + 3) | 0x80, ('M' + 4) | 0x80
    const std::uint8_t expected[] = {0xCD, 0xF0, 0xF4, 0xEF, 0xD1};
    for (std::size_t i = 0; i < sizeof expected; ++i) {
        EXPECT_EQ(inicodec::keystream_byte(kMorl, i), expected[i]) << i;
        EXPECT_EQ(inicodec::keystream_byte(kMorl, i + 256), expected[i]) << i;
        EXPECT_EQ(inicodec::keystream_byte(kMorl, i + (std::uint64_t{1} << 40)), expected[i]) << i;
    }
    // The sum wraps before the high bit is set: ('l' + 255) mod 256 = 0x6B.
    EXPECT_EQ(inicodec::keystream_byte(kMorl, 255), 0x6B | 0x80);
    EXPECT_EQ(inicodec::configured_scramble_key(), kMorl);
}

TEST(Keystream, EveryByteHasBitSevenSetForAnyKey) {
    for (const ScrambleKey key : {kMorl, ScrambleKey{0, 0, 0, 0}, ScrambleKey{0xFF, 0x80, 0x7F, 0x01}}) {
        const auto table = inicodec::make_keystream_table(key);
        for (std::size_t i = 0; i < 256; ++i) {
            EXPECT_EQ(table[i], inicodec::keystream_byte(key, i));
            EXPECT_GE(table[i], 0x80);
        }
    }
}

struct CodecCase {
    const char* name;
    Direction direction;
    Bytes input;
    Bytes expected;
};

// Test logs show a case by its name, not its bytes.
void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

std::string case_name(const testing::TestParamInfo<CodecCase>& test) { return test.param.name; }

std::vector<CodecCase> codec_cases() {
    const Bytes magic = "KVS1";
    return {
        {"EmptyTextIsJustTheMagic", Direction::kScramble, "", magic},
        {"SevenBitText", Direction::kScramble, "[Window]", magic + mask("[Window]")},
        {"CrLfScramblesAsOneLf", Direction::kScramble, "a\r\nb", magic + mask("a\nb")},
        {"SubstituteEndsTheBody", Direction::kScramble,
         "ab\x1a"
         "cd",
         magic + mask("ab")},
        {"ShortFileGivesNothing", Direction::kUnscramble, "KV", ""},
        {"MagicOnlyGivesNothing", Direction::kUnscramble, magic, ""},
        {"ForeignMagicIsSkippedUnchecked", Direction::kUnscramble, "XXXX" + mask("hi"), "hi"},
        {"DecodedLfBecomesCrLf", Direction::kUnscramble, magic + mask("a\nb"), "a\r\nb"},
        {"DecodedCrLfBecomesCrCrLf", Direction::kUnscramble, magic + mask("\r\n"), "\r\r\n"},
        {"DecodedNulIsWritten", Direction::kUnscramble, magic + mask(Bytes("a\0b", 3)), Bytes("a\0b", 3)},
    };
}

class ScrambleCodec : public testing::TestWithParam<CodecCase> {};

TEST_P(ScrambleCodec, GivesExactBytes) {
    const auto& c = GetParam();
    EXPECT_EQ(run(c.direction, c.input), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScrambleCodec, testing::ValuesIn(codec_cases()), case_name);

TEST(ScrambleCodec, PositionsWrapEvery256Bytes) {
    const Bytes plain(600, 'x');
    const Bytes body = run(Direction::kScramble, plain).substr(4);
    ASSERT_EQ(body.size(), plain.size());
    for (std::size_t i = 0; i + 256 < body.size(); ++i) ASSERT_EQ(body[i], body[i + 256]) << i;
    for (char byte : body) ASSERT_GE(static_cast<std::uint8_t>(byte), 0x80);
}

TEST(ScrambleCodec, HighBytesThatScrambleToCrOrLfSurviveTheRoundTrip) {
    // 0xC7 at position 0 scrambles to LF (0x0A ^ 0xCD), 0xFD at position 1
    // to CR (0x0D ^ 0xF0).
    const Bytes plain =
        "\xC7\xFD"
        "abc\r\n\xC7";
    ASSERT_EQ(check(plain), INICODEC_OK);
    const Bytes scrambled = run(Direction::kScramble, plain);
    EXPECT_EQ(scrambled.substr(4, 3), "\r\n\r");  // the LF is stored as CR LF
    EXPECT_EQ(run(Direction::kUnscramble, scrambled), plain);
}

TEST(ScrambleCodec, RefusesOnlyBytesThatWouldScrambleToTheTextEnd) {
    // 0x1A ^ 0xCD = 0xD7 at position 0; 0x1A ^ 0xF0 = 0xEA at position 1.
    EXPECT_EQ(check("\xD7"), INICODEC_UNSCRAMBLABLE_TEXT);
    EXPECT_EQ(check("a\xEA"), INICODEC_UNSCRAMBLABLE_TEXT);
    EXPECT_EQ(check("\r\n\xEA"), INICODEC_UNSCRAMBLABLE_TEXT);  // CR LF folds: 0xEA is at position 1
    EXPECT_EQ(check("\xEA"), INICODEC_OK);
    EXPECT_EQ(check("ab\x1a\xD7"), INICODEC_OK);              // after the text's end
    EXPECT_EQ(check(Bytes(300, 'a') + "\xD7"), INICODEC_OK);  // position 300 masks with K(44)
    EXPECT_EQ(check(Bytes(256, 'a') + "\xD7"), INICODEC_UNSCRAMBLABLE_TEXT);
    EXPECT_EQ(check("\xD7", ScrambleKey{'A', 'B', 'C', 'D'}), INICODEC_OK);
}

// Scrambling refuses the same bytes by itself, stopping before the first one.
TEST(ScrambleCodec, ScramblingStopsAtAByteThatWouldScrambleToTheTextEnd) {
    for (std::size_t buffer_size : {std::size_t{2}, std::size_t{64}, inicodec::kStreamBufferSize}) {
        for (const Bytes& plain : {Bytes("\xD7"), Bytes(1000, 'a') + "\r\n" + Bytes(23, 'b') + "\xD7",
                                   Bytes(299904, 'a') + Bytes(128, '\xC0') + "\xD7"}) {
            MemorySource source(plain.data(), plain.size());
            TextReader reader(source, buffer_size);
            MemorySink sink;
            TextWriter writer(sink, buffer_size);
            EXPECT_EQ(inicodec::scramble_text(reader, writer, kMorl), INICODEC_UNSCRAMBLABLE_TEXT)
                << plain.size() << " bytes, buffer " << buffer_size;
        }
    }
}

// Random text whose every LF follows a CR and which holds no 0x1A comes back
// byte for byte, whatever the buffer boundaries and the key.
TEST(ScrambleCodec, RoundTripOfRandomCrLfText) {
    std::mt19937 rng(20261214);
    const std::size_t sizes[] = {2, 3, 5, 64, inicodec::kStreamBufferSize};
    for (int round = 0; round < 200; ++round) {
        Bytes plain;
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 2000)(rng);
        while (plain.size() < length) {
            const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
            if (kind == 0) {
                plain += "\r\n";
            } else if (kind == 1) {
                plain += '\r';
            } else {
                char c = static_cast<char>(std::uniform_int_distribution<int>(0, 127)(rng));
                if (c != '\n' && c != 0x1A) plain += c;
            }
        }
        const ScrambleKey key{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                              static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
        const std::size_t buffer = sizes[static_cast<std::size_t>(round) % 5];
        const std::size_t chunk = std::uniform_int_distribution<std::size_t>(1, 100)(rng);
        ASSERT_EQ(check(plain, key), INICODEC_OK);
        const Bytes scrambled = run(Direction::kScramble, plain, key, buffer, chunk);
        ASSERT_EQ(run(Direction::kUnscramble, scrambled, key, buffer, chunk), plain) << "round " << round;
    }
}

// The vector loops (taken with a writer buffer of 128 bytes or more, on CPUs
// that have them) and the portable loops (smaller buffers) must agree on any
// input: CR, LF, 0x1A and high bytes anywhere, runs split anywhere.
TEST(ScrambleCodec, VectorAndPortableLoopsAgree) {
    std::mt19937 rng(7);
    const char special[] = {'\r', '\n', '\x1a', '\x80', '\xd7', '\xc7', '\xfd', 'a'};
    for (int round = 0; round < 300; ++round) {
        Bytes input;
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 3000)(rng);
        const int density = std::uniform_int_distribution<int>(1, 200)(rng);  // one special byte in `density`
        while (input.size() < length) {
            if (std::uniform_int_distribution<int>(0, density)(rng) == 0) {
                input += special[rng() % sizeof special];
            } else {
                input += static_cast<char>('a' + rng() % 26);
            }
        }
        const std::size_t chunk = round % 3 == 0 ? SIZE_MAX : std::uniform_int_distribution<std::size_t>(1, 700)(rng);
        for (Direction direction : {Direction::kScramble, Direction::kUnscramble}) {
            Bytes outputs[2];
            std::int32_t results[2];
            const std::size_t writer_sizes[2] = {64, inicodec::kStreamBufferSize};
            for (int k = 0; k < 2; ++k) {
                MemorySource source(input.data(), input.size(), chunk);
                TextReader reader(source, 1000);
                MemorySink sink;
                TextWriter writer(sink, writer_sizes[k]);
                results[k] = direction == Direction::kScramble ? inicodec::scramble_text(reader, writer, kMorl)
                                                               : inicodec::unscramble_text(reader, writer, kMorl);
                ASSERT_TRUE(writer.flush());
                outputs[k].assign(sink.bytes.begin(), sink.bytes.end());
            }
            ASSERT_EQ(results[0], results[1]) << "round " << round;
            if (results[0] == INICODEC_OK) { ASSERT_EQ(outputs[0], outputs[1]) << "round " << round; }
        }
    }
}

// Long texts go through the vector loop in pieces and whole read buffers:
// every loop, with every reader buffer, gives the plain byte-by-byte mask of
// the text as read. The texts have lines of every length (several line ends
// in one vector, a CR LF across vectors, pieces and buffers), one high byte
// deep inside (the general path takes over there) and a 0x1A near the end.
TEST(ScrambleCodec, LongTextsGiveThePlainMaskOnEveryLoop) {
    std::mt19937 rng(20270102);
    Bytes short_lines;
    while (short_lines.size() < 300000) {
        short_lines += Bytes(rng() % 40, static_cast<char>('a' + rng() % 26));
        short_lines += rng() % 7 == 0 ? "\r" : "\r\n";
    }
    Bytes long_lines;
    while (long_lines.size() < 300000) long_lines += Bytes(20 + rng() % 140, 'x') + "\r\n";
    // A high byte that does not scramble to 0x1A where it is delivered.
    Bytes high_byte_inside = long_lines;
    const std::size_t high_at = high_byte_inside.find('x', 200000);
    const std::size_t delivered_at =
        inicodec_test::text_mode_read(reinterpret_cast<const std::uint8_t*>(long_lines.data()), high_at).size();
    high_byte_inside[high_at] = static_cast<char>(inicodec::keystream_byte(kMorl, delivered_at) ^ 0x1A ^ 1);
    Bytes ended_early = short_lines;
    ended_early[ended_early.size() - 100] = '\x1a';

    for (const Bytes* text : {&short_lines, &long_lines, &high_byte_inside, &ended_early}) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->data());
        const inicodec_test::ByteVector read = inicodec_test::text_mode_read(bytes, text->size());
        const Bytes expected = "KVS1" + mask(Bytes(read.begin(), read.end()));
        for (const std::size_t buffer : {std::size_t{1000}, std::size_t{5000}, inicodec::kStreamBufferSize}) {
            for (const bool portable : {false, true}) {
                SCOPED_TRACE(testing::Message() << text->size() << "-byte text, buffer " << buffer
                                                << (portable ? ", portable loops" : ", vector loops"));
                std::optional<inicodec_test::PortableLoops> loops;
                if (portable) loops.emplace();
                const Bytes scrambled = run(Direction::kScramble, *text, kMorl, buffer);
                ASSERT_EQ(scrambled.size(), expected.size());
                EXPECT_EQ(scrambled, expected);
            }
        }
    }
}

// The check's scan for the first 0x1A or high byte, on every loop and read
// size: a byte that would scramble to 0x1A is refused only before the text's
// end, wherever the two fall in the scan's blocks.
TEST(ScramblabilityCheck, RefusesAByteOnlyBeforeTheTextEndWhereverTheyFall) {
    const std::size_t positions[] = {0, 1, 31, 32, 63, 255, 256, 257, 511, 4095, 4096, 5000, SIZE_MAX};
    for (const bool portable : {false, true}) {
        std::optional<inicodec_test::PortableLoops> loops;
        if (portable) loops.emplace();
        for (const std::size_t high : positions) {
            for (const std::size_t end : positions) {
                if (high == end) continue;
                for (const bool refused_byte : {true, false}) {
                    Bytes text(6000, 'a');
                    if (high != SIZE_MAX) {
                        // The byte that scrambles to 0x1A at its position, or one just beside it.
                        const auto byte = static_cast<std::uint8_t>(inicodec::keystream_byte(kMorl, high) ^ 0x1A);
                        text[high] = static_cast<char>(refused_byte ? byte : byte ^ 1);
                    }
                    if (end != SIZE_MAX) text[end] = '\x1a';
                    const bool refused = refused_byte && high < end;
                    for (const std::size_t read_size : {std::size_t{100}, SIZE_MAX}) {
                        MemorySource source(text.data(), text.size(), read_size);
                        EXPECT_EQ(inicodec::check_scramblable(source, kMorl),
                                  refused ? INICODEC_UNSCRAMBLABLE_TEXT : INICODEC_OK)
                            << "high byte at " << high << ", 0x1A at " << end << ", reads of " << read_size
                            << (portable ? ", portable loops" : ", vector loops");
                    }
                }
            }
        }
    }
}

// An endless input (as /dev/zero is) into an output that refuses every
// write: both directions stop at the first failed write with -3, instead of
// reading on for ever, on every loop and with the writing thread of large
// outputs (whose failure shows a few blocks later).
TEST(ScrambleCodec, AFailedWriteStopsAnEndlessInput) {
    const Bytes line = "name = value, 12\r\n";
    const struct {
        const char* name;
        std::size_t buffer_size;
        std::size_t write_behind_block;  // 0: the calling thread writes
    } writers[] = {
        {"small buffers", 4096, 0},
        {"write-behind", inicodec::kStreamBufferSize, std::size_t{1} << 20},
    };
    for (const auto& writer_case : writers) {
        for (const Direction direction : {Direction::kScramble, Direction::kUnscramble}) {
            for (const bool portable : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << writer_case.name << (direction == Direction::kScramble ? ", scramble" : ", unscramble")
                             << (portable ? ", portable loops" : ", vector loops"));
                std::optional<inicodec_test::PortableLoops> loops;
                if (portable) loops.emplace();
                inicodec_test::FullSink sink;
                inicodec_test::EndlessSource source(direction == Direction::kScramble ? line : mask(line),
                                                    std::uint64_t{1} << 40, sink.refused, std::uint64_t{64} << 20);
                TextReader reader(source, writer_case.buffer_size);
                TextWriter writer(sink, writer_case.buffer_size);
                if (writer_case.write_behind_block != 0) writer.write_behind(writer_case.write_behind_block);
                const std::int32_t result = direction == Direction::kScramble
                                                ? inicodec::scramble_text(reader, writer, kMorl)
                                                : inicodec::unscramble_text(reader, writer, kMorl);
                EXPECT_FALSE(writer.finish());
                EXPECT_EQ(result, INICODEC_OUTPUT_ERROR);
                EXPECT_FALSE(source.read_on());
            }
        }
    }
}

}  // namespace
