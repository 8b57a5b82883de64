// Helpers shared by the tests: byte strings, temporary folders, whole files,
// hand-made BINI files.
#ifndef INICODEC_TESTS_SUPPORT_TEST_UTIL_H
#define INICODEC_TESTS_SUPPORT_TEST_UTIL_H

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace inicodec_test {

using Bytes = std::string;  // raw bytes, NULs included

inline Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `bytes` as the whole file, making its folder first when it is missing.
inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir() {
        std::random_device seed;
        std::mt19937_64 rng(seed());
        path_ = std::filesystem::temp_directory_path() / ("inicodec-test-" + std::to_string(rng()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Little-endian field builders for hand-made BINI files.
inline Bytes u8(unsigned v) { return Bytes(1, static_cast<char>(v & 0xFF)); }
inline Bytes u16(unsigned v) { return u8(v) + u8(v >> 8); }
inline Bytes u32(std::uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }

// A string block under construction; add() returns the string's offset.
struct Strings {
    Bytes block;
    std::uint32_t add(const Bytes& text) {
        auto offset = static_cast<std::uint32_t>(block.size());
        block += text;
        block.push_back('\0');
        return offset;
    }
};

inline Bytes bini_header(std::uint32_t string_block_offset) {
    return Bytes("BINI") + u32(1) + u32(string_block_offset);
}

// Header, records, then the string block right after them.
inline Bytes bini(const Bytes& records, const Bytes& block) {
    return bini_header(static_cast<std::uint32_t>(12 + records.size())) + records + block;
}

inline Bytes section(unsigned name, unsigned entries) { return u16(name) + u16(entries); }
inline Bytes entry(unsigned name, unsigned values) { return u16(name) + u8(values); }
inline Bytes int_value(std::uint32_t v) { return u8(1) + u32(v); }
inline Bytes float_bits(std::uint32_t bits) { return u8(2) + u32(bits); }
inline Bytes float_value(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return float_bits(bits);
}
inline Bytes string_value(std::uint32_t offset) { return u8(3) + u32(offset); }

// A BINI file whose text has no useful bound: one section of `quiet` entries
// with an empty name and no values (two bytes of text each), then `loud`
// entries whose 255 values are all the same string of `string_size` bytes.
// The quiet ones come first so that a test can let the output fail just
// after them, at a chosen job of the two-thread formatting.
inline Bytes expanding_bini(std::size_t quiet, std::size_t loud, std::size_t string_size) {
    Strings strings;
    const std::uint32_t empty = strings.add("");
    const std::uint32_t long_string = strings.add(Bytes(string_size, 'x'));
    Bytes loud_entry = entry(empty, 255);
    for (int i = 0; i < 255; ++i) loud_entry += string_value(long_string);
    Bytes records = section(empty, static_cast<unsigned>(quiet + loud));
    records.reserve(records.size() + quiet * 3 + loud * loud_entry.size());
    for (std::size_t i = 0; i < quiet; ++i) records += entry(empty, 0);
    for (std::size_t i = 0; i < loud; ++i) records += loud_entry;
    return bini(records, strings.block);
}

}  // namespace inicodec_test

#endif
