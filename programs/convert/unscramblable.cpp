// The scan behind the position given with a refused scramble.
#include "convert/unscramblable.h"

#include "scramble/scramble.h"

#include <cstdio>
#include <memory>

namespace inicodec_cli {
namespace {

// Scans a text file for the byte whose XOR with the keystream gives the end-of-text mark 0x1A, and
// records where it lies. find_unscramblable_byte reads the file in runs and hands them in file
// order to one UnscramblableScan, until feed reports a state other than reading or no bytes are
// left. The scan carries two counts from run to run: the offset in the file, which places the byte
// for the user, and the position in the text as delivered, which picks the keystream byte. They
// drift apart by one at each CR LF, since the pair is delivered as a single byte.
constexpr unsigned char kTextEnd = 0x1A;
constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;

// Lets a unique_ptr close the file on every way out of the function that owns it. unique_ptr calls
// its deleter only for a non-null pointer, so fclose never gets the null of a failed fopen.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// Takes the file in runs of any length, which must follow each other without a gap: the state, the
// counts and a CR still waiting for its next byte are members, so a CR LF split between two calls
// is folded like any other. `found` is written only when the state becomes found.
UnscramblableScan::State UnscramblableScan::feed(const unsigned char* bytes, std::size_t count, TextByte& found) {
    for (std::size_t i = 0; i < count && state_ == State::reading; ++i) {
        const unsigned char byte = bytes[i];
        if (byte == kLineFeed) {
            ++line_;
            line_start_ = offset_ + i + 1;
        }
        // The raw byte is tested before it is unscrambled or counted: a 0x1A in the plain text
        // ends it, whatever the keystream holds there, and nothing after it can be the answer.
        if (byte == kTextEnd) {
            state_ = State::ended;
        } else if (pending_cr_ && byte == kLineFeed) {
            // The pair advances the position once, here and not at the CR. In "a\r\nb" the a is at
            // position 0 and the pair at 1, so b is tested with keystream byte 2 although its
            // offset in the file is 3.
            pending_cr_ = false;
            ++position_;  // the LF of a folded CR LF
        } else {
            // The CR before this byte was not part of a pair, so it counts as a delivered byte of
            // its own, and must do so before this byte is tested: in "\rX" the X belongs to
            // keystream byte 1, not 0. In CR CR LF the first CR is counted here and the second
            // waits for the LF.
            if (pending_cr_) {
                pending_cr_ = false;
                ++position_;  // the CR alone
            }
            if (byte == kCarriageReturn) {
                // Whether the CR stands alone or is half of a pair shows only at the next byte,
                // which may come with the next call, so the position stays as it is until then.
                pending_cr_ = true;
            } else if ((byte ^ inicodec::keystream_byte(key_, position_)) == kTextEnd) {
                // offset_ still holds the offset of this run's first byte, as it moves on only
                // after the loop; adding i gives the place in the whole file. For example, i = 10
                // in a second run after a first of 65536 bytes is offset 65546.
                found.offset = offset_ + i;
                found.value = byte;
                found.line = line_;
                // Columns count bytes, not characters, from 1: in "ab\ncd" the d has offset 4 and
                // its line starts at 3, which gives column 2.
                found.column = found.offset - line_start_ + 1;
                state_ = State::found;
            } else {
                ++position_;
            }
        }
    }
    // The whole run is added even if the loop stopped inside it. No later result depends on the
    // excess, because the loop body does not run again once the state has left reading.
    offset_ += count;
    return state_;
}

// False covers several outcomes alike (no such byte, a file that does not open, a read that
// fails), so it does not prove that the text can be scrambled. `found` then keeps what the caller
// had in it.
bool find_unscramblable_byte(const std::string& path, TextByte& found) {
    // Binary mode matters on Windows, where a text stream would itself fold CR LF and stop at
    // 0x1A: the scan has to see the raw bytes for its offsets to be those of the file.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    UnscramblableScan scan;
    unsigned char buffer[1 << 16];
    // A short read is still fed, with the count that was got; only a read of no bytes, at the end
    // of the file or on an error, ends the loop.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) != 0;) {
        const UnscramblableScan::State state = scan.feed(buffer, got, found);
        // Both other states are final. Ended gives false at once, without reading what follows the
        // 0x1A.
        if (state != UnscramblableScan::State::reading) return state == UnscramblableScan::State::found;
    }
    return false;
}

}  // namespace inicodec_cli
