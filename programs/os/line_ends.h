// Text files rewritten with LF line ends: the library writes every line end
// as CR LF, and --lf turns each CR LF into LF.
#ifndef INICODEC_PROGRAMS_OS_LINE_ENDS_H
#define INICODEC_PROGRAMS_OS_LINE_ENDS_H

#include <cstddef>
#include <string>

namespace inicodec_cli {

// Folds CR LF into LF across pieces of a text: a CR at the end of one piece
// waits for the first byte of the next.
class CrLfFolder {
public:
    // Folds `size` bytes from `in` into `out`, which has room for size + 1
    // bytes; returns how many it holds.
    std::size_t fold(const char* in, std::size_t size, char* out);
    // The CR still waiting at the end of the text, if any: 1 or 0 bytes put at `out`.
    std::size_t finish(char* out);

private:
    bool pending_cr_ = false;
};

// Rewrites the file at `path` over itself with each CR LF as LF (the text
// only shrinks, so it is read ahead of where it is written), and cuts it to
// its new length. False when it cannot be read, written or cut; the file is
// then in part rewritten, so it must be one that is thrown away on failure
// (a temporary).
bool fold_line_ends(const std::string& path);

}  // namespace inicodec_cli

#endif
