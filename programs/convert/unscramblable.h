// Finding the byte that keeps a text from being scrambled, so that a
// refusal can say where it is.
#ifndef INICODEC_PROGRAMS_CONVERT_UNSCRAMBLABLE_H
#define INICODEC_PROGRAMS_CONVERT_UNSCRAMBLABLE_H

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

// Reads `path` as the library reads text (CR LF delivered as LF, 0x1A ends
// the text) and finds the first byte that would scramble to 0x1A with the
// key the tool was built with. False when there is none, or the file cannot
// be read.
bool find_unscramblable_byte(const std::string& path, TextByte& found);

}  // namespace inicodec_cli

#endif
