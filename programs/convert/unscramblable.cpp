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

// Reads a text from its start, a run of bytes at a time, as the library
// reads text, and stops at the first byte that cannot be scrambled.
class Scan {
public:
    enum class State { reading, found, ended };

    // Reads the next `count` bytes of the file; `found` is set when the
    // state becomes found.
    State feed(const unsigned char* bytes, std::size_t count, TextByte& found) {
        for (std::size_t i = 0; i < count && state_ == State::reading; ++i) {
            const unsigned char byte = bytes[i];
            if (byte == kTextEnd) {
                state_ = State::ended;
            } else if (pending_cr_ && byte == kLineFeed) {
                pending_cr_ = false;
                ++position_;  // the LF of a folded CR LF
            } else {
                if (pending_cr_) {
                    pending_cr_ = false;
                    ++position_;  // the CR alone
                }
                if (byte == kCarriageReturn) {
                    pending_cr_ = true;
                } else if ((byte ^ inicodec::keystream_byte(key_, position_)) == kTextEnd) {
                    found.offset = offset_ + i;
                    found.value = byte;
                    state_ = State::found;
                } else {
                    ++position_;
                }
            }
        }
        offset_ += count;
        return state_;
    }

private:
    // The key the core this tool links was built with, as the library's.
    const inicodec::ScrambleKey key_ = inicodec::configured_scramble_key();
    std::uint64_t position_ = 0;  // counts the bytes delivered, after folding
    std::uint64_t offset_ = 0;    // of the next byte fed, in the file
    bool pending_cr_ = false;
    State state_ = State::reading;
};

}  // namespace

bool find_unscramblable_byte(const std::string& path, TextByte& found) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    Scan scan;
    unsigned char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) != 0;) {
        const Scan::State state = scan.feed(buffer, got, found);
        if (state != Scan::State::reading) return state == Scan::State::found;
    }
    return false;
}

bool find_unscramblable_byte(const unsigned char* text, std::size_t size, TextByte& found) {
    Scan scan;
    return scan.feed(text, size, found) == Scan::State::found;
}

}  // namespace inicodec_cli
