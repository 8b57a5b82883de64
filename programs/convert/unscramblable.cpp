// The scan behind the position given with a refused scramble.
#include "convert/unscramblable.h"

#include "scramble/scramble.h"

#include <cstdio>
#include <memory>

namespace inicodec_cli {
namespace {

constexpr unsigned char kTextEnd = 0x1A;
constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool find_unscramblable_byte(const std::string& path, TextByte& found) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    // The key the core this tool links was built with, as the library's.
    const inicodec::ScrambleKey key = inicodec::configured_scramble_key();
    std::uint64_t position = 0;  // counts the bytes delivered, after folding
    bool pending_cr = false;
    unsigned char buffer[1 << 16];
    std::uint64_t offset = 0;
    std::uint64_t line = 1;
    std::uint64_t line_start = 0;  // the offset of the line's first byte
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) != 0; offset += got) {
        for (std::size_t i = 0; i < got; ++i) {
            const unsigned char byte = buffer[i];
            if (byte == kTextEnd) return false;
            if (byte == kLineFeed) {
                ++line;
                line_start = offset + i + 1;
            }
            if (pending_cr) {
                pending_cr = false;
                ++position;  // the CR alone, or the LF of a folded CR LF
                if (byte == kLineFeed) continue;
            }
            if (byte == kCarriageReturn) {
                pending_cr = true;
                continue;
            }
            if ((byte ^ inicodec::keystream_byte(key, position)) == kTextEnd) {
                found.offset = offset + i;
                found.value = byte;
                found.line = line;
                found.column = found.offset - line_start + 1;
                return true;
            }
            ++position;
        }
    }
    return false;
}

}  // namespace inicodec_cli
