// Helpers shared by the tests: byte strings, temporary folders, whole files.
#ifndef INICODEC_TESTS_TEST_UTIL_H
#define INICODEC_TESTS_TEST_UTIL_H

#include <cstdint>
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

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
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
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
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

}  // namespace inicodec_test

#endif
