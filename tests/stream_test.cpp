// The text-mode and binary-mode stream rules, on buffers and chunk sizes small
// enough that every CR LF pair and 0x1A lands on a refill boundary somewhere.
#include "failing_io.h"
#include "frame/big_buffer.h"
#include "frame/file_io.h"
#include "frame/streams.h"
#include "frame/write_behind.h"
#include "memory_bytes.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using inicodec::BinaryReader;
using inicodec::MemorySource;
using inicodec::TextReader;
using inicodec::TextWriter;
using inicodec_test::Bytes;
using inicodec_test::MemorySink;

struct TranslationCase {
    const char* name;
    Bytes input;
    Bytes expected;
};

// Buffer sizes and source chunk sizes that move block boundaries around.
constexpr std::size_t kBufferSizes[] = {2, 3, 4, 7, inicodec::kStreamBufferSize};
constexpr std::size_t kChunkSizes[] = {1, 2, 3, 5, SIZE_MAX};

Bytes read_all_chunks(const Bytes& input, std::size_t buffer_size, std::size_t chunk_size) {
    MemorySource source(input.data(), input.size(), chunk_size);
    TextReader reader(source, buffer_size);
    Bytes out;
    for (auto chunk = reader.next(); chunk.size != 0; chunk = reader.next()) {
        out.append(reinterpret_cast<const char*>(chunk.data), chunk.size);
    }
    return out;
}

Bytes read_all_bytes(const Bytes& input, std::size_t buffer_size, std::size_t chunk_size) {
    MemorySource source(input.data(), input.size(), chunk_size);
    TextReader reader(source, buffer_size);
    Bytes out;
    for (int c = reader.get(); c >= 0; c = reader.get()) out.push_back(static_cast<char>(c));
    return out;
}

// Test logs show a case by its name, not its bytes.
void PrintTo(const TranslationCase& c, std::ostream* os) { *os << c.name; }

std::string case_name(const testing::TestParamInfo<TranslationCase>& test) { return test.param.name; }

class TextReading : public testing::TestWithParam<TranslationCase> {};

TEST_P(TextReading, DeliversTranslatedBytesWhateverTheBlockBoundaries) {
    const auto& c = GetParam();
    for (std::size_t buffer_size : kBufferSizes) {
        for (std::size_t chunk_size : kChunkSizes) {
            SCOPED_TRACE(testing::Message() << "buffer " << buffer_size << ", chunk " << chunk_size);
            EXPECT_EQ(read_all_chunks(c.input, buffer_size, chunk_size), c.expected);
            EXPECT_EQ(read_all_bytes(c.input, buffer_size, chunk_size), c.expected);
        }
    }
}

const TranslationCase kReadingCases[] = {
    {"CrLfFolds", Bytes("a\r\nb"), Bytes("a\nb")},
    {"LoneCrStays", Bytes("a\rb"), Bytes("a\rb")},
    {"CrAtEndStays", Bytes("a\r"), Bytes("a\r")},
    {"OnlyCr", Bytes("\r"), Bytes("\r")},
    {"CrCrLf", Bytes("\r\r\n"), Bytes("\r\n")},
    {"LfCr", Bytes("\n\r"), Bytes("\n\r")},
    {"ManyPairs", Bytes("\r\n\r\n\r\r\r\nx\r\n"), Bytes("\n\n\r\r\nx\n")},
    {"SubstituteEndsInput",
     Bytes("a\x1a"
           "b\r\n"),
     Bytes("a")},
    {"CrBeforeSubstituteStays", Bytes("a\r\x1a\n"), Bytes("a\r")},
    {"SubstituteFirst",
     Bytes("\x1a"
           "abc"),
     Bytes("")},
    {"Empty", Bytes(""), Bytes("")},
    {"NulAndHighBytesPass", Bytes("\0\xff\x80\r\n", 5), Bytes("\0\xff\x80\n", 4)},
};
INSTANTIATE_TEST_SUITE_P(Cases, TextReading, testing::ValuesIn(kReadingCases), case_name);

TEST(TextReading, BlockReadsAcrossRefills) {
    Bytes input;
    for (int i = 0; i < 1000; ++i) input += "line\r\n";
    Bytes expected;
    for (int i = 0; i < 1000; ++i) expected += "line\n";
    MemorySource source(input.data(), input.size(), 7);
    TextReader reader(source, 16);
    Bytes out(expected.size() + 10, '?');
    EXPECT_EQ(reader.read(out.data(), out.size()), expected.size());
    out.resize(expected.size());
    EXPECT_EQ(out, expected);
    EXPECT_EQ(reader.get(), -1);
    EXPECT_FALSE(reader.failed());
}

class TextWriting : public testing::TestWithParam<TranslationCase> {};

TEST_P(TextWriting, StoresEveryLfAsCrLf) {
    const auto& c = GetParam();
    for (std::size_t buffer_size : kBufferSizes) {
        SCOPED_TRACE(testing::Message() << "buffer " << buffer_size);
        MemorySink whole_sink;
        TextWriter whole(whole_sink, buffer_size);
        whole.write(c.input.data(), c.input.size());
        ASSERT_TRUE(whole.flush());
        EXPECT_EQ(Bytes(whole_sink.bytes.begin(), whole_sink.bytes.end()), c.expected);

        MemorySink bytewise_sink;
        TextWriter bytewise(bytewise_sink, buffer_size);
        for (char ch : c.input) bytewise.put(static_cast<std::uint8_t>(ch));
        ASSERT_TRUE(bytewise.flush());
        EXPECT_EQ(Bytes(bytewise_sink.bytes.begin(), bytewise_sink.bytes.end()), c.expected);
    }
}

const TranslationCase kWritingCases[] = {
    {"LfExpands", Bytes("a\nb"), Bytes("a\r\nb")},
    {"CrLfGetsSecondCr", Bytes("\r\n"), Bytes("\r\r\n")},
    {"NulStays", Bytes("\0", 1), Bytes("\0", 1)},
    {"SubstituteStays", Bytes("\x1a"), Bytes("\x1a")},
    {"LoneCrStays", Bytes("a\rb"), Bytes("a\rb")},
    {"ManyLfs", Bytes("\n\n\nxy\n"), Bytes("\r\n\r\n\r\nxy\r\n")},
    {"Empty", Bytes(""), Bytes("")},
};
INSTANTIATE_TEST_SUITE_P(Cases, TextWriting, testing::ValuesIn(kWritingCases), case_name);

// BINI outputs go through the binary writer: the same bytes come out as
// they went in, written whole or a byte at a time.
TEST(BinaryWriting, StoresEveryByteAsItIs) {
    for (const TranslationCase& c : kWritingCases) {
        for (std::size_t buffer_size : kBufferSizes) {
            SCOPED_TRACE(testing::Message() << c.name << ", buffer " << buffer_size);
            MemorySink sink;
            inicodec::BinaryWriter writer(sink, buffer_size);
            writer.write(c.input.data(), c.input.size());
            for (char ch : c.input) writer.write(&ch, 1);
            ASSERT_TRUE(writer.finish());
            EXPECT_EQ(Bytes(sink.bytes.begin(), sink.bytes.end()), c.input + c.input);
        }
    }
}

TEST(TextWriting, LargeWriteBypassesTheBufferInOrder) {
    Bytes big(100000, 'x');
    big[50000] = '\n';
    MemorySink sink;
    TextWriter writer(sink, 64);
    writer.write("head", 4);
    writer.write(big.data(), big.size());
    writer.write("\n", 1);
    ASSERT_TRUE(writer.flush());
    Bytes expected = "head" + big.substr(0, 50000) + "\r\n" + big.substr(50001) + "\r\n";
    EXPECT_EQ(Bytes(sink.bytes.begin(), sink.bytes.end()), expected);
}

TEST(TextWriting, AFailedSinkIsReportedAndNotRetried) {
    struct FailingSink : inicodec::ByteSink {
        int calls = 0;
        bool write(const std::uint8_t*, std::size_t) override {
            ++calls;
            return false;
        }
    } sink;
    TextWriter writer(sink, 8);
    for (int i = 0; i < 100; ++i) writer.write("0123456789\n", 11);
    EXPECT_TRUE(writer.failed());
    EXPECT_FALSE(writer.flush());
    EXPECT_EQ(sink.calls, 1);
}

// Write-behind hands whole buffers to a second thread: the bytes must reach
// the sink complete and in order, whatever mix of calls filled them, and a
// sink that fails must be reported by finish().
TEST(TextWriting, WriteBehindKeepsEveryByteInOrder) {
    // Small buffers make many hand-overs (each wakes the other thread); a
    // block size over the buffer's grows it.
    // A few lines into a large buffer hand over one lone block at the end,
    // which the writer must still be woken for.
    const struct {
        std::size_t buffer_size;
        std::size_t block_size;
        int lines;
    } sizes[] = {{64, 0, 2000}, {64, 1000, 2000}, {4096, 0, 2000}, {1 << 20, 0, 3}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << "buffer " << size.buffer_size << ", blocks " << size.block_size);
        MemorySink sink;
        TextWriter writer(sink, size.buffer_size);
        Bytes expected;
        writer.write("head\n", 5);  // buffered before the switch, kept first
        expected += "head\r\n";
        writer.write_behind(size.block_size);
        for (int i = 0; i < size.lines; ++i) {
            const Bytes line = "line " + std::to_string(i) + (i % 7 == 0 ? Bytes(5000, 'x') : Bytes()) + "\n";
            writer.write(line.data(), line.size());
            expected += line.substr(0, line.size() - 1) + "\r\n";
            std::uint8_t* room = writer.reserve(2);
            if (room != nullptr) {
                std::memcpy(room, "ab", 2);
                writer.commit(2);
                expected += "ab";
            }
        }
        ASSERT_TRUE(writer.finish());
        EXPECT_EQ(Bytes(sink.bytes.begin(), sink.bytes.end()), expected);
    }
}

TEST(TextWriting, WriteBehindReportsAFailingSink) {
    struct FailingAfter : inicodec::ByteSink {
        int writes_left = 3;
        bool write(const std::uint8_t*, std::size_t) override { return writes_left-- > 0; }
    } sink;
    TextWriter writer(sink, 64);
    writer.write_behind();
    for (int i = 0; i < 1000; ++i) writer.write("0123456789\n", 11);
    EXPECT_FALSE(writer.finish());
    EXPECT_TRUE(writer.failed());
}

// The conversions stop at the first failed write, so a failure on the
// writing thread must show in failed() while the caller still writes, not
// only at finish(): at the latest when the caller waits for the failed
// block's place in the ring.
TEST(TextWriting, WriteBehindShowsAFailedWriteWithinOneRing) {
    inicodec_test::FullSink sink;
    TextWriter writer(sink, 4096);
    writer.write_behind();
    const Bytes block(4096, 'x');
    std::size_t blocks = 0;
    while (!writer.failed() && blocks < 100) {
        writer.write_plain(block.data(), block.size());  // each fills the buffer: the next hands it over
        ++blocks;
    }
    EXPECT_TRUE(writer.failed());
    EXPECT_LE(blocks, inicodec::WriteBehind::kBlocks + 1);
    EXPECT_FALSE(writer.finish());
}

// Large buffers live in mappings of their own: every byte up to the size
// must be there, whatever the size's alignment.
TEST(BigBuffers, EveryByteUpToTheSizeIsUsable) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    for (const std::size_t size : {std::size_t{1}, 2 * kMiB - 1, 2 * kMiB, 2 * kMiB + 4097, 5 * kMiB}) {
        SCOPED_TRACE(size);
        const inicodec::BigBuffer buffer(size);
        ASSERT_NE(buffer.data(), nullptr);
        EXPECT_EQ(buffer.size(), size);
        std::memset(buffer.data(), 0xA5, size);
        EXPECT_EQ(buffer.data()[0], 0xA5);
        EXPECT_EQ(buffer.data()[size - 1], 0xA5);
    }
}

TEST(BinaryReading, SizeSeekTellAndShortReads) {
    const Bytes data("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9);
    MemorySource source(data.data(), data.size(), 2);
    BinaryReader reader(source, 4);
    std::uint64_t size = 0;
    ASSERT_TRUE(reader.size(size));
    EXPECT_EQ(size, 9u);

    std::uint8_t buf[9];
    ASSERT_TRUE(reader.read_exact(buf, 3));
    EXPECT_EQ(reader.tell(), 3u);
    ASSERT_TRUE(reader.read_exact(buf, 5));  // crosses refills
    EXPECT_EQ(buf[4], 0x08);
    EXPECT_EQ(reader.tell(), 8u);
    EXPECT_FALSE(reader.read_exact(buf, 2));  // one byte left
    EXPECT_FALSE(reader.failed());            // the end is not an error

    ASSERT_TRUE(reader.seek(1));
    EXPECT_EQ(reader.tell(), 1u);
    EXPECT_EQ(reader.read(buf, 9), 8u);
    EXPECT_EQ(buf[0], 0x02);
}

// Counts what the reader asks of its source.
class CountingSource final : public inicodec::ByteSource {
public:
    explicit CountingSource(MemorySource& inner) : inner_(inner) {}
    std::ptrdiff_t read(std::uint8_t* dst, std::size_t capacity) override {
        ++reads;
        return inner_.read(dst, capacity);
    }
    bool seek(std::uint64_t offset) override {
        ++seeks;
        return inner_.seek(offset);
    }
    bool size(std::uint64_t& out) override { return inner_.size(out); }
    int reads = 0;
    int seeks = 0;

private:
    MemorySource& inner_;
};

// A small input is read whole by one read; seeks within it, reads and peeks
// past its end then come from the buffer, and the source is not asked again
// once it has reported its end. The bytes are those of a reader that drops
// its buffer on every seek.
TEST(BinaryReading, SeeksWithinTheBufferAndTheEndAreServedWithoutTheSource) {
    const Bytes data("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9);
    MemorySource memory(data.data(), data.size());
    CountingSource source(memory);
    BinaryReader reader(source, inicodec::stream_buffer_for(data.size()));
    std::uint8_t buf[16];
    ASSERT_TRUE(reader.read_exact(buf, 4));
    EXPECT_EQ(source.reads, 1);
    ASSERT_TRUE(reader.seek(7));
    ASSERT_TRUE(reader.read_exact(buf, 2));
    EXPECT_EQ(buf[0], 0x08);
    EXPECT_EQ(reader.read(buf, 4), 0u);  // the end: asked once
    ASSERT_TRUE(reader.seek(2));
    EXPECT_EQ(reader.tell(), 2u);
    std::size_t available = 0;
    const std::uint8_t* peeked = reader.peek(100, available);
    ASSERT_EQ(available, 7u);
    EXPECT_EQ(Bytes(peeked, peeked + available), data.substr(2));
    EXPECT_EQ(reader.read(buf, 16), 7u);
    EXPECT_EQ(reader.read(buf, 16), 0u);
    EXPECT_EQ(source.reads, 2);
    EXPECT_EQ(source.seeks, 0);
    EXPECT_FALSE(reader.failed());

    // A seek outside the buffer goes to the source, which is read again.
    BinaryReader small(source, 2);
    ASSERT_TRUE(small.seek(6));
    EXPECT_EQ(source.seeks, 1);
    EXPECT_EQ(small.read(buf, 16), 3u);
    EXPECT_EQ(buf[0], 0x07);
}

// Buffers follow the input's size within their bounds, one byte over it so
// that the read which takes the last byte comes back short.
TEST(StreamBuffers, AreSizedByTheInput) {
    EXPECT_EQ(inicodec::stream_buffer_for(0), inicodec::kSmallestStreamBuffer);
    EXPECT_EQ(inicodec::stream_buffer_for(100), inicodec::kSmallestStreamBuffer);
    EXPECT_EQ(inicodec::stream_buffer_for(10000), 10001u);
    EXPECT_EQ(inicodec::stream_buffer_for(inicodec::kStreamBufferSize - 1), inicodec::kStreamBufferSize);
    EXPECT_EQ(inicodec::stream_buffer_for(std::uint64_t{1} << 40), inicodec::kStreamBufferSize);
}

// A file keeps the size it had when opened, and once a read has come back
// short at that size its end is remembered: bytes added later are not read
// until a seek (the conversions read each input once, from its start).
TEST(InputFiles, TheEndIsRememberedUntilASeek) {
    inicodec_test::TempDir dir;
    const std::string path = dir / "input";
    inicodec_test::write_file(path, "0123456789");
    inicodec::InputFile file;
    ASSERT_TRUE(file.open(path.c_str()));
    std::uint8_t buf[32];
    for (std::size_t capacity : {std::size_t{10}, std::size_t{11}}) {  // exactly the size, then more
        ASSERT_TRUE(file.seek(0));
        EXPECT_EQ(file.read(buf, capacity), 10);
        EXPECT_EQ(file.read(buf, sizeof buf), 0);
    }
    {
        std::ofstream more(path, std::ios::binary | std::ios::app);
        more << "abc";
    }
    EXPECT_EQ(file.read(buf, sizeof buf), 0);
    std::uint64_t size = 0;
    ASSERT_TRUE(file.size(size));
    EXPECT_EQ(size, 10u);
    ASSERT_TRUE(file.seek(8));
    EXPECT_EQ(file.read(buf, sizeof buf), 5);  // the file goes on: read as long as it delivers
    EXPECT_EQ(Bytes(buf, buf + 5), "89abc");
    EXPECT_EQ(file.read(buf, sizeof buf), 0);
}

#ifdef __linux__
// Files of Linux's /proc say they have no bytes and come in short reads:
// they are read until a read returns nothing.
TEST(InputFiles, AFileWhoseSizeSaysNothingIsReadToItsEnd) {
    inicodec::InputFile file;
    ASSERT_TRUE(file.open("/proc/self/smaps"));
    std::uint64_t size = 1;
    ASSERT_TRUE(file.size(size));
    ASSERT_EQ(size, 0u);
    std::uint8_t buf[1 << 16];
    std::size_t total = 0;
    std::uint8_t last = 0;
    for (std::ptrdiff_t got; (got = file.read(buf, sizeof buf)) > 0; total += static_cast<std::size_t>(got)) {
        last = buf[got - 1];
    }
    EXPECT_GT(total, std::size_t{8192});  // a mapping takes a few hundred bytes; a test program has dozens
    EXPECT_EQ(last, '\n');
}
#endif

TEST(BinaryReading, EmptyInputHasSizeZero) {
    MemorySource source(nullptr, 0);
    BinaryReader reader(source);
    std::uint64_t size = 1;
    ASSERT_TRUE(reader.size(size));
    EXPECT_EQ(size, 0u);
    std::uint8_t byte;
    EXPECT_EQ(reader.read(&byte, 1), 0u);
}

}  // namespace
