// BINI records converted on one thread and on two in tiny jobs, against the
// plain reference (bini_reference.h): the same text and the same result for
// generated files, hostile ones, read errors and failing outputs.
#include "bini/bini.h"
#include "bini_reference.h"
#include "data_gen.h"
#include "deadline.h"
#include "failing_io.h"
#include "inicodec.h"
#include "portable_loops.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using inicodec_test::bini;
using inicodec_test::Bytes;
using inicodec_test::Strings;
using inicodec_test::u16;
using inicodec_test::u32;
using inicodec_test::u8;

// Job sizes from one record byte and a two-byte text buffer (every job's text
// overflows and is written from the worker) up to a few kilobytes.
const inicodec::RecordJobSizes kJobSizes[] = {
    {1, 2}, {5, 16}, {64, 300}, {700, 100000}, {1278, 4096}, {4096, std::size_t{1} << 20},
};

// Delivers the file in reads of at most `chunk` bytes, and fails every read
// of the records from offset `fail_at` on (the string block, after them,
// still reads).
class TestSource final : public inicodec::ByteSource {
public:
    TestSource(const Bytes& file, std::size_t chunk, std::size_t fail_at = SIZE_MAX)
        : file_(file), chunk_(chunk), fail_at_(fail_at) {
        std::uint32_t block = 0;
        if (file.size() >= 12) std::memcpy(&block, file.data() + 8, 4);
        block_ = block;
    }
    std::ptrdiff_t read(std::uint8_t* dst, std::size_t capacity) override {
        const bool failing = pos_ >= fail_at_ && pos_ < block_;
        if (failing) return -1;
        const std::size_t stop = pos_ < fail_at_ ? fail_at_ : file_.size();
        std::size_t n = std::min({capacity, chunk_, file_.size() - pos_, stop - pos_});
        if (n == 0) return 0;
        std::memcpy(dst, file_.data() + pos_, n);
        pos_ += n;
        return static_cast<std::ptrdiff_t>(n);
    }
    bool seek(std::uint64_t offset) override {
        if (offset > file_.size()) return false;
        pos_ = static_cast<std::size_t>(offset);
        return true;
    }
    bool size(std::uint64_t& out) override {
        out = file_.size();
        return true;
    }

private:
    const Bytes& file_;
    std::size_t chunk_;
    std::size_t fail_at_;
    std::size_t block_;
    std::size_t pos_ = 0;
};

struct Outcome {
    std::int32_t result;
    Bytes text;
};

// The conversion as convert_bini does it, on one thread or, with `sizes`, on two.
Outcome convert(const Bytes& file, const inicodec::RecordJobSizes* sizes, std::size_t read_chunk = SIZE_MAX,
                std::size_t fail_at = SIZE_MAX, std::size_t output_room = SIZE_MAX) {
    TestSource source(file, read_chunk, fail_at);
    inicodec::BinaryReader reader(source, 1 + file.size() % 4096);
    inicodec_test::LimitedSink sink(output_room);
    inicodec::BiniLayout layout{};
    std::int32_t result = inicodec::read_bini_header(reader, layout);
    if (result == INICODEC_OK) {
        inicodec::TextWriter writer(sink, 64 + file.size() % 1000);
        result = sizes != nullptr ? inicodec::write_bini_text_in_parallel(reader, layout, writer, *sizes)
                                  : inicodec::write_bini_text(reader, layout, writer);
        if (!writer.flush()) result = INICODEC_OUTPUT_ERROR;
    }
    return {result, Bytes(sink.bytes.begin(), sink.bytes.end())};
}

// The reference's result and text, with reads of the records failing from
// `fail_at` on.
Outcome reference(const Bytes& file, std::size_t fail_at = SIZE_MAX) {
    const inicodec_test::BiniText expected =
        inicodec_test::bini_to_text(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), fail_at);
    return {expected.result, Bytes(expected.text.begin(), expected.text.end())};
}

Outcome convert_with_portable_loops(const Bytes& file) {
    const inicodec_test::PortableLoops portable;
    return convert(file, nullptr);
}

// One thread, with the vector and the portable loops, and every job size give
// the reference's text and result.
void expect_same_in_parallel(const Bytes& file, const std::string& what) {
    const Outcome expected = reference(file);
    for (const bool portable : {false, true}) {
        const Outcome alone = portable ? convert_with_portable_loops(file) : convert(file, nullptr);
        EXPECT_EQ(alone.result, expected.result) << what << ", one thread, portable " << portable;
        EXPECT_TRUE(alone.text == expected.text) << what << ", one thread, portable " << portable << ": "
                                                 << alone.text.size() << " bytes instead of " << expected.text.size();
    }
    for (const auto& sizes : kJobSizes) {
        const Outcome got = convert(file, &sizes);
        EXPECT_EQ(got.result, expected.result) << what << ", jobs of " << sizes.records;
        EXPECT_TRUE(got.text == expected.text) << what << ", jobs of " << sizes.records << ": " << got.text.size()
                                               << " bytes instead of " << expected.text.size();
    }
}

Bytes generated(std::uint64_t size, std::uint64_t seed) {
    inicodec_test::VectorOutput out;
    inicodec_test::generate_bini(out, size, seed);
    return Bytes(out.bytes.begin(), out.bytes.end());
}

std::uint32_t block_offset_of(const Bytes& file) {
    std::uint32_t offset;
    std::memcpy(&offset, file.data() + 8, 4);
    return offset;  // little-endian, as the test machines are
}

void set_block_offset(Bytes& file, std::uint32_t offset) { file.replace(8, 4, u32(offset)); }

TEST(BiniParallel, GeneratedFilesGiveTheSameText) {
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        const Bytes file = generated(90000 + seed * 30000, seed);
        expect_same_in_parallel(file, "seed " + std::to_string(seed));
    }
}

TEST(BiniParallel, DamagedFilesGiveTheSameTextAndResult) {
    const Bytes original = generated(100000, 7);
    const std::uint32_t block = block_offset_of(original);
    inicodec_test::Random random(11);
    for (int round = 0; round < 40; ++round) {
        Bytes file = original;
        const std::string what = "round " + std::to_string(round);
        switch (round % 4) {
            case 0:  // a few bytes of the records changed: bad types, counts, offsets
                for (int i = 0; i < 3; ++i) file[12 + random.below(block - 12)] = static_cast<char>(random.below(256));
                break;
            case 1:  // cut anywhere, the block offset left as it was
                file.resize(12 + random.below(static_cast<std::uint32_t>(file.size()) - 12));
                break;
            case 2:  // the block offset moved, so that records run past it or stop early
                set_block_offset(file, 12 + random.below(static_cast<std::uint32_t>(file.size()) - 12));
                break;
            default:  // a value's type byte set to 0, 4 or 255 somewhere in the records
                file[12 + random.below(block - 12)] = "\x00\x04\xFF"[random.below(3)];
                break;
        }
        expect_same_in_parallel(file, what);
    }
}

// With a string block too large to stay in the caches, formatting fetches
// strings ahead with a walk over the records: the same text and result,
// whatever the records hold.
TEST(BiniParallel, LargeStringBlocksGiveTheSameTextAndResult) {
    // The generated block grows by 9 MiB of text without a NUL: its last
    // string ends with the file.
    const Bytes file = generated(300000, 5) + Bytes(std::size_t{9} << 20, 'x');
    expect_same_in_parallel(file, "large block");
    const std::uint32_t block = block_offset_of(file);
    inicodec_test::Random random(13);
    for (int round = 0; round < 3; ++round) {
        Bytes damaged = file;
        for (int i = 0; i < 20; ++i) damaged[12 + random.below(block - 12)] = static_cast<char>(random.below(256));
        expect_same_in_parallel(damaged, "damaged, round " + std::to_string(round));
    }
}

TEST(BiniParallel, HandMadeFilesGiveTheSameTextAndResult) {
    Strings s;
    const auto sec = s.add("S"), key = s.add("k"), lf = s.add("a\nb");
    Bytes long_text;
    for (int i = 0; i < 200; ++i) long_text += "twenty bytes of it\n";
    const auto longer = s.add(long_text);

    // One section of thousands of entries of 0 to 3 values, cut across many jobs.
    Bytes many = u16(sec) + u16(3000);
    for (unsigned e = 0; e < 3000; ++e) {
        many += u16(key) + u8(e % 4);
        for (unsigned v = 0; v < e % 4; ++v) many += v == 1 ? u8(3) + u32(lf) : u8(1) + u32(e * 7919u);
    }
    // Sections of nothing but headings, and empty entries.
    Bytes headings;
    for (unsigned i = 0; i < 500; ++i)
        headings += u16(i % 2 ? sec : key) + u16(i % 3 == 0 ? 1 : 0) + (i % 3 == 0 ? u16(key) + u8(0) : Bytes());
    // Entries whose text far outgrows any job's buffer.
    Bytes wide = u16(sec) + u16(20);
    for (unsigned e = 0; e < 20; ++e) {
        wide += u16(key) + u8(30);
        for (unsigned v = 0; v < 30; ++v) wide += u8(3) + u32(longer);
    }
    // The largest entry: 255 values.
    Bytes largest = u16(sec) + u16(2);
    for (int e = 0; e < 2; ++e) {
        largest += u16(key) + u8(255);
        for (unsigned v = 0; v < 255; ++v) largest += u8(2) + u32(0x3FC00000 + v);
    }

    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"thousands of entries", bini(many, s.block)},
        {"headings", bini(headings, s.block)},
        {"long strings", bini(wide, s.block)},
        {"largest entries", bini(largest, s.block)},
        {"bad type late", bini(many + u16(sec) + u16(1) + u16(key) + u8(2) + u8(1) + u32(5) + u8(9) + u32(0), s.block)},
        {"string outside the block",
         bini(wide + u16(sec) + u16(1) + u16(key) + u8(1) + u8(3) + u32(0xFFFFFF), s.block)},
        {"name outside the block", bini(headings + u16(0xFFFF) + u16(0), s.block)},
        {"last section runs into the block", bini(many, Bytes()) + u16(sec) + u16(2) + u16(key) + u8(0)},
        {"section count past the end", bini(many + u16(sec) + u16(9), s.block)},
    };
    for (const auto& c : cases) {
        expect_same_in_parallel(c.file, c.what);
        // And cut at many points, the block offset kept: records end early.
        for (std::size_t cut = 13; cut < c.file.size(); cut += 1 + c.file.size() / 17) {
            expect_same_in_parallel(c.file.substr(0, cut), std::string(c.what) + " cut at " + std::to_string(cut));
        }
    }
}

TEST(BiniParallel, ReadErrorsGiveTheSameResultAndText) {
    const Bytes file = generated(80000, 3);
    const std::uint32_t block = block_offset_of(file);
    inicodec_test::Random random(5);
    for (int round = 0; round < 12; ++round) {
        // Fail inside the records (after the block has been read whole).
        const std::size_t fail_at = 12 + random.below(block - 12);
        const std::size_t chunk = 1 + random.below(3000);
        const Outcome expected = reference(file, fail_at);
        EXPECT_EQ(expected.result, INICODEC_INPUT_ERROR);
        const Outcome alone = convert(file, nullptr, chunk, fail_at);
        EXPECT_EQ(alone.result, expected.result) << fail_at;
        EXPECT_TRUE(alone.text == expected.text) << fail_at;
        for (const auto& sizes : kJobSizes) {
            const Outcome got = convert(file, &sizes, chunk, fail_at);
            EXPECT_EQ(got.result, expected.result) << fail_at;
            EXPECT_TRUE(got.text == expected.text) << fail_at;
        }
    }
}

TEST(BiniParallel, AFullOutputIsAnOutputErrorWithTheTextBeforeIt) {
    const Bytes file = generated(80000, 4);
    const Bytes whole = reference(file).text;
    for (std::size_t room : {std::size_t{0}, std::size_t{1000}, whole.size() / 2, whole.size() - 1}) {
        for (const auto& sizes : kJobSizes) {
            const Outcome got = convert(file, &sizes, SIZE_MAX, SIZE_MAX, room);
            EXPECT_EQ(got.result, INICODEC_OUTPUT_ERROR) << room;
            EXPECT_TRUE(whole.compare(0, got.text.size(), got.text) == 0) << room;
        }
    }
}

// A file whose text would run to petabytes (entries that repeat a 16 MiB
// string 255 times) into an output that fails at its start, or just after
// the quiet entries, which the two-thread formatting cuts as its first job:
// the calling thread's, so that the failure then meets the worker's job.
// Every way stops at the failed write with -3 instead of formatting on.
TEST(BiniParallel, AFullOutputStopsATextWithoutBound) {
#ifdef INICODEC_TEST_HAS_DEADLINE
    constexpr std::size_t kQuiet = (inicodec::kRecordJobSizes.records - 4) / 3;  // with the section, the first job
    const Bytes file = inicodec_test::expanding_bini(kQuiet, 200, std::size_t{16} << 20);
    Bytes quiet_text = "[]\r\n";
    for (std::size_t i = 0; i < kQuiet; ++i) quiet_text += "\r\n";
    const inicodec::RecordJobSizes* const ways[] = {nullptr, &inicodec::kRecordJobSizes};
    for (const inicodec::RecordJobSizes* sizes : ways) {
        for (const std::size_t room : {std::size_t{0}, quiet_text.size()}) {
            const std::string what = std::string(sizes != nullptr ? "two threads" : "one thread") + ", room for " +
                                     std::to_string(room) + " bytes";
            SCOPED_TRACE(what);
            const Outcome got = inicodec_test::returns_within_deadline(
                what, [&] { return convert(file, sizes, SIZE_MAX, SIZE_MAX, room); });
            EXPECT_EQ(got.result, INICODEC_OUTPUT_ERROR);
            EXPECT_LE(got.text.size(), room);
            EXPECT_TRUE(got.text == quiet_text.substr(0, got.text.size()));
        }
    }
#else
    GTEST_SKIP() << "needs std::thread for its hang guard";
#endif
}

}  // namespace
