// Sizes and positions at the limits of 32-bit hosts, where size_t and the
// address space are 32 bits but files may be larger: a string block that
// cannot be held gives -7, never a wrapped size; file sizes and positions
// past 4 GiB are counted in 64 bits; the keystream is right past 2^32. The
// 32-bit step runs these as i686 code; they hold on 64-bit hosts too.
#define _FILE_OFFSET_BITS 64  // this test's own file calls, on 32-bit hosts

#include "bini/bini.h"
#include "frame/file_io.h"
#include "inicodec.h"
#include "memory_bytes.h"
#include "scramble/scramble.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

// Under AddressSanitizer, an allocation larger than it supports must fail
// as malloc does, with null, rather than end the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using inicodec_test::Bytes;
using inicodec_test::TempDir;
using inicodec_test::u32;

constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
constexpr bool kSizeIs32Bits = sizeof(std::size_t) == 4;

// A BINI file that claims `size` bytes: a header whose string block starts
// right after it, then zeros. Nothing is held: reads make the bytes up.
class ClaimedBini final : public inicodec::ByteSource {
public:
    explicit ClaimedBini(std::uint64_t size) : size_(size) {}
    std::ptrdiff_t read(std::uint8_t* dst, std::size_t capacity) override {
        const std::uint64_t left = size_ - position_;
        const std::size_t n = left < capacity ? static_cast<std::size_t>(left) : capacity;
        for (std::size_t i = 0; i < n; ++i) {
            dst[i] = position_ + i < header_.size()
                         ? static_cast<std::uint8_t>(header_[static_cast<std::size_t>(position_ + i)])
                         : 0;
        }
        position_ += n;
        return static_cast<std::ptrdiff_t>(n);
    }
    bool seek(std::uint64_t offset) override {
        if (offset > size_) return false;
        position_ = offset;
        return true;
    }
    bool size(std::uint64_t& out) override {
        out = size_;
        return true;
    }

private:
    const Bytes header_ = "BINI" + u32(1) + u32(12);
    std::uint64_t size_;
    std::uint64_t position_ = 0;
};

// String blocks this process cannot hold, counted from the largest size_t:
// at and just below it (where adding the block's slack and map would wrap),
// half of it (more than one allocation may take), and, where size_t has 32
// bits, blocks of 4 GiB and more, which it cannot even express.
TEST(Limits, StringBlockBeyondTheAddressSpaceIsOutOfMemory) {
    const std::uint64_t largest = SIZE_MAX;
    std::uint64_t block_sizes[] = {largest,         largest - 1,       largest - 64, largest - 64 - 4096,
                                   largest / 2 + 1, largest / 2 + 4096};
    for (const std::uint64_t block_size : block_sizes) {
        if (block_size > UINT64_MAX - 12) continue;  // no file is that large (64-bit hosts)
        SCOPED_TRACE("string block of " + std::to_string(block_size) + " bytes");
        ClaimedBini input(12 + block_size);
        inicodec_test::MemorySink output;
        EXPECT_EQ(inicodec::convert_bini(input, output), INICODEC_OUT_OF_MEMORY);
        EXPECT_TRUE(output.bytes.empty());
    }
    if (kSizeIs32Bits) {
        for (const std::uint64_t block_size : {k4GiB, k4GiB + 1, k4GiB + 88, 3 * k4GiB}) {
            SCOPED_TRACE("string block of " + std::to_string(block_size) + " bytes");
            ClaimedBini input(12 + block_size);
            inicodec_test::MemorySink output;
            EXPECT_EQ(inicodec::convert_bini(input, output), INICODEC_OUT_OF_MEMORY);
        }
    }
}

// A sparse file of `size` bytes holding `marker` at `offset`: no gigabytes
// are written.
void make_sparse_file(const std::string& path, std::uint64_t size, std::uint64_t offset, const Bytes& marker) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ASSERT_EQ(::pwrite(fd, marker.data(), marker.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(marker.size()));
    ASSERT_EQ(::close(fd), 0);
}

TEST(Limits, FilesPast4GiBAreSizedAndReadAt64BitPositions) {
    TempDir dir;
    const std::string path = dir / "large.txt";
    const std::uint64_t size = k4GiB + 5000;
    const std::uint64_t offset = k4GiB + 10;
    make_sparse_file(path, size, offset, "marker");

    inicodec::InputFile file;
    ASSERT_TRUE(file.open(path.c_str()));  // 32-bit hosts: a file of 2 GiB or more opens
    std::uint64_t measured = 0;
    ASSERT_TRUE(file.size(measured));
    EXPECT_EQ(measured, size);
    EXPECT_TRUE(file.is_same_file_as(path.c_str()));  // identity of large files too

    inicodec::BinaryReader reader(file);
    ASSERT_TRUE(reader.has_memory());
    ASSERT_TRUE(reader.seek(offset));
    char bytes[6];
    ASSERT_TRUE(reader.read_exact(bytes, sizeof bytes));
    EXPECT_EQ(Bytes(bytes, sizeof bytes), "marker");
    EXPECT_EQ(reader.tell(), offset + 6);
    ASSERT_TRUE(reader.seek(size - 2));
    EXPECT_EQ(reader.read(bytes, sizeof bytes), 2u);  // the end, past 4 GiB
    EXPECT_EQ(reader.tell(), size);
}

// Through the export, on a real file: a BINI file of more than 4 GiB whose
// string block alone is that large.
TEST(Limits, BiniFileWithAStringBlockPast4GiBIsOutOfMemory) {
    if (!kSizeIs32Bits) GTEST_SKIP() << "a 64-bit host may hold such a block";
    TempDir dir;
    const std::string input = dir / "large.bini", output = dir / "large.ini";
    make_sparse_file(input, k4GiB + 100, 0, "BINI" + u32(1) + u32(12));
    EXPECT_EQ(BINIToFile(input.c_str(), output.c_str()), INICODEC_OUT_OF_MEMORY);
}

// Positions are counted in 64 bits, and the keystream repeats every 256 of
// them, past 2^32 as below it.
TEST(Limits, KeystreamPast2To32RepeatsItsPeriod) {
    const inicodec::ScrambleKey key = inicodec::configured_scramble_key();
    const inicodec::KeystreamTable table = inicodec::make_keystream_table(key);
    for (const std::uint64_t base : {k4GiB - 256, k4GiB, k4GiB + 256, 3 * k4GiB + 512, std::uint64_t{1} << 40}) {
        for (std::uint64_t i = 0; i < 512; ++i) {
            ASSERT_EQ(inicodec::keystream_byte(key, base + i), table[i % 256]) << "position " << base + i;
        }
    }
}

}  // namespace
