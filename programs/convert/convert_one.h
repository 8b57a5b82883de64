// One file's conversion, start to end: its input opened, locked and checked,
// the export (or the packer) chosen by its first bytes, the output staged
// beside its target or written through a descriptor, and what became of it.
#ifndef INICODEC_PROGRAMS_CONVERT_CONVERT_ONE_H
#define INICODEC_PROGRAMS_CONVERT_CONVERT_ONE_H

#include "convert/file_kind.h"
#include "convert/options.h"
#include "convert/plan.h"
#include "convert/unscramblable.h"
#include "os/library_loader.h"

#include "inicodec.h"

#include <cstdint>
#include <string>
#include <vector>

namespace inicodec_cli {

class Board;

// What became of one job, for its report.
struct JobResult {
    bool done = false;
    Operation operation = Operation::none;
    std::int32_t outcome = INICODEC_OK;
    bool byte_found = false;  // a refused scramble: where the byte is
    TextByte byte;
    // Packing: warnings about the text, and why it cannot be packed.
    std::vector<std::string> notes;
    std::string failure;
    bool warned = false;  // the text had warnings, told or not (-q)
    // What the system said of the failure, and where ("out/x.ini: File name too long").
    std::string detail;
    // -c -f: why the file was copied unchanged or decoded in part.
    std::int32_t reason = INICODEC_OK;
};

// Runs one job: converts its file (in a dry run, or without `exports`, only
// tells what would be done). Nothing here ends the process: whatever fails
// is this file's failure. Waits that may not end (another run's lock, a pipe
// without a reader) are marked on `board`.
JobResult convert_one(const Options& options, const Job& job, const LibraryExports* exports, Board& board);

}  // namespace inicodec_cli

#endif
