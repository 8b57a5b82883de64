// get: the sections of a file, the entries of a section, or the values of
// an entry, one per line on standard output, as `git config --get` gives
// them to scripts.
#ifndef INICODEC_PROGRAMS_CONVERT_GET_H
#define INICODEC_PROGRAMS_CONVERT_GET_H

#include "convert/options.h"
#include "os/library_loader.h"

namespace inicodec_cli {

// Prints what `options` asks of its one file: with no names the section
// names, with a section's name the names of its entries, with an entry's
// name too its values, each as decode writes it. Where names repeat, the
// last match counts, as in git config (every match with --all). A BINI file
// is read as it is; a scrambled file or a text INI file as the BINI that
// ini2bini would make of its text. Returns the exit status: 0 when found,
// 1, silently, when the section, entry or value is not there, and 1 with a
// message when the file cannot be read or is damaged.
int get_values(const Options& options, const LibraryExports& exports);

}  // namespace inicodec_cli

#endif
