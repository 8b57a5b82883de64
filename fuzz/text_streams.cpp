// The text-mode reader and writer deliver and store exactly what the byte-at-a-time rules in
// text_reference.h say, for any bytes, any buffer sizes, any source chunk sizes, any mix of calls,
// and a source or sink that fails part way.
#include "failing_io.h"
#include "frame/byte_io.h"
#include "frame/streams.h"
#include "fuzz_check.h"
#include "memory_bytes.h"
#include "text_reference.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using inicodec::MemorySource;
using inicodec_test::ByteVector;
using inicodec_test::FailingSource;
using inicodec_test::LimitedSink;
using inicodec_test::MemorySink;

// The first bytes of an input choose how the streams are driven; the rest
// is the text.
struct Settings {
    std::size_t reader_buffer;
    std::size_t source_chunk;
    std::size_t writer_buffer;
    std::uint32_t call_seed;  // picks each call and its size
    bool failing_source;
    bool failing_sink;
};
constexpr std::size_t kSettingsSize = 5;

// A small buffer (0 included: the streams round it up) or the real size.
std::size_t buffer_size(std::uint8_t setting) {
    return (setting & 0x80) != 0 ? inicodec::kStreamBufferSize : setting & 0x3F;
}

Settings read_settings(const std::uint8_t* p) {
    Settings s{};
    s.reader_buffer = buffer_size(p[0]);
    s.source_chunk = (p[1] & 0x80) != 0 ? SIZE_MAX : p[1] & 0x3F;
    s.writer_buffer = buffer_size(p[2]);
    s.call_seed = static_cast<std::uint32_t>(p[3]) | 1u;
    s.failing_source = (p[4] & 1) != 0;
    s.failing_sink = (p[4] & 2) != 0;
    return s;
}

// Deterministic choices for the calls (xorshift32).
class Choices {
public:
    explicit Choices(std::uint32_t seed) : state_(seed) {}
    std::uint32_t next(std::uint32_t bound) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_ % bound;
    }

private:
    std::uint32_t state_;
};

// Reads `source` to its end through every kind of call, scribbling over each
// chunk after copying it (callers may change chunks in place).
ByteVector read_with_mixed_calls(inicodec::TextReader& reader, Choices& choices) {
    ByteVector delivered;
    std::uint8_t scratch[64];
    for (;;) {
        switch (choices.next(3)) {
            case 0: {
                inicodec::TextReader::Chunk chunk = reader.next();
                if (chunk.size == 0) return delivered;
                delivered.insert(delivered.end(), chunk.data, chunk.data + chunk.size);
                std::memset(chunk.data, 0x0D, chunk.size);
                break;
            }
            case 1: {
                std::size_t want = choices.next(sizeof scratch) + 1;
                std::size_t got = reader.read(scratch, want);
                FUZZ_CHECK(got <= want);
                delivered.insert(delivered.end(), scratch, scratch + got);
                if (got < want) return delivered;  // short only at the end
                break;
            }
            default: {
                int byte = reader.get();
                if (byte < 0) return delivered;
                FUZZ_CHECK(byte <= 0xFF);
                delivered.push_back(static_cast<std::uint8_t>(byte));
                break;
            }
        }
    }
}

void check_reader(const std::uint8_t* text, std::size_t size, const Settings& s, Choices& choices) {
    // A failing source ends after a prefix chosen from the text itself.
    const std::size_t available = s.failing_source ? choices.next(static_cast<std::uint32_t>(size) + 1) : size;
    FailingSource failing(text, available, available, s.source_chunk);
    MemorySource whole(text, size, s.source_chunk);
    inicodec::ByteSource& source = s.failing_source ? static_cast<inicodec::ByteSource&>(failing) : whole;

    inicodec::TextReader reader(source, s.reader_buffer);
    const ByteVector delivered = read_with_mixed_calls(reader, choices);
    FUZZ_CHECK(delivered == inicodec_test::text_mode_read(text, available));

    // A failed read is reported only when no 0x1A ended the text first.
    const bool stopped_by_end_byte = std::memchr(text, 0x1A, available) != nullptr;
    FUZZ_CHECK(reader.failed() == (s.failing_source && !stopped_by_end_byte));

    // The end is sticky, whichever call asks.
    std::uint8_t probe[4];
    FUZZ_CHECK(reader.next().size == 0);
    FUZZ_CHECK(reader.get() == -1);
    FUZZ_CHECK(reader.read(probe, sizeof probe) == 0);
}

// Writes the text in pieces through every kind of call.
void write_with_mixed_calls(const std::uint8_t* text, std::size_t size, inicodec::TextWriter& writer,
                            Choices& choices) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t piece = std::min<std::size_t>(size - done, choices.next(80) + 1);
        const std::uint8_t* p = text + done;
        switch (choices.next(3)) {
            case 0:
                writer.write(p, piece);
                break;
            case 1:
                // write_plain and newline are for text known to be free of
                // LF, so split the piece at its LFs.
                for (std::size_t i = 0, start = 0; i <= piece; ++i) {
                    if (i == piece || p[i] == 0x0A) {
                        writer.write_plain(p + start, i - start);
                        if (i != piece) writer.newline();
                        start = i + 1;
                    }
                }
                break;
            default:
                for (std::size_t i = 0; i < piece; ++i) writer.put(p[i]);
                break;
        }
        done += piece;
    }
}

void check_writer(const std::uint8_t* text, std::size_t size, const Settings& s, Choices& choices) {
    const ByteVector expected = inicodec_test::text_mode_write(text, size);
    const std::size_t limit = s.failing_sink ? choices.next(static_cast<std::uint32_t>(expected.size()) + 1) : SIZE_MAX;
    LimitedSink sink(limit);
    inicodec::TextWriter writer(sink, s.writer_buffer);
    write_with_mixed_calls(text, size, writer, choices);
    const bool flushed = writer.flush();

    // Everything arrives, or a failure is reported and what arrived is a
    // prefix of the stored text.
    FUZZ_CHECK(flushed == (expected.size() <= limit));
    FUZZ_CHECK(writer.failed() == !flushed);
    FUZZ_CHECK(sink.bytes.size() <= expected.size());
    FUZZ_CHECK(std::equal(sink.bytes.begin(), sink.bytes.end(), expected.begin()));
    if (flushed) FUZZ_CHECK(sink.bytes.size() == expected.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t settings[kSettingsSize] = {};
    std::memcpy(settings, data, std::min(size, kSettingsSize));
    const Settings s = read_settings(settings);
    const std::uint8_t* text = data + std::min(size, kSettingsSize);
    const std::size_t text_size = size - std::min(size, kSettingsSize);

    Choices choices(s.call_seed);
    check_reader(text, text_size, s, choices);
    check_writer(text, text_size, s, choices);
    return 0;
}
