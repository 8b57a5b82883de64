// Finding the byte that keeps a text from being scrambled, so that a
// refusal can say where it is.
#ifndef INICODEC_PROGRAMS_CONVERT_UNSCRAMBLABLE_H
#define INICODEC_PROGRAMS_CONVERT_UNSCRAMBLABLE_H

#include "scramble/scramble.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace inicodec_cli {

struct TextByte {
    std::uint64_t offset = 0;  // in the file, from 0
    unsigned value = 0;
    // Where it is for an editor: the line (from 1, each LF ending one) and
    // the byte within it (from 1).
    std::uint64_t line = 1;
    std::uint64_t column = 1;
};

// Reads a text from the start of a file, a run of bytes at a time, as the
// library reads text (CR LF delivered as LF, 0x1A ends the text), and stops
// at the first byte that would scramble to 0x1A with the key the tool was
// built with.
class UnscramblableScan {
public:
    enum class State { reading, found, ended };

    // Reads the file's next `count` bytes; fills `found` when the state
    // becomes found. Once the state is no longer reading, further bytes are
    // not looked at.
    State feed(const unsigned char* bytes, std::size_t count, TextByte& found);

private:
    inicodec::ScrambleKey key_ = inicodec::configured_scramble_key();
    std::uint64_t position_ = 0;    // counts the bytes delivered, after folding
    std::uint64_t offset_ = 0;      // of the next byte fed, in the file
    std::uint64_t line_ = 1;        // of the next byte fed: the LFs before it, plus 1
    std::uint64_t line_start_ = 0;  // the offset of that line's first byte
    bool pending_cr_ = false;
    State state_ = State::reading;
};

// Reads `path` as the library reads text (CR LF delivered as LF, 0x1A ends
// the text) and finds the first byte that would scramble to 0x1A with the
// key the tool was built with. False when there is none, or the file cannot
// be read.
bool find_unscramblable_byte(const std::string& path, TextByte& found);

}  // namespace inicodec_cli

#endif
