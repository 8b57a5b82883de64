// test (-t): files checked as gzip -t checks them, and nothing written
// anywhere: BINI files walked to their end, scrambled files unscrambled to
// the null device, and with --ini text files packed into memory.
#ifndef INICODEC_PROGRAMS_CONVERT_CHECK_H
#define INICODEC_PROGRAMS_CONVERT_CHECK_H

#include "convert/options.h"
#include "os/library_loader.h"

namespace inicodec_cli {

// Checks the files of `options.inputs` (and below the folders, with -r), in
// order, one line on standard error for each that fails, with its cause and
// byte; with -v a line on standard output for each that passes. Returns the
// exit status: 0 when none failed, else 1.
int check_files(const Options& options, const LibraryExports& exports);

}  // namespace inicodec_cli

#endif
