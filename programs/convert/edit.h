// edit: each BINI or scrambled file decoded to a private text, the user's
// editor run on it, and a changed text packed back in the file's own format
// and put in the file's place as --in-place puts a converted file.
#ifndef INICODEC_PROGRAMS_CONVERT_EDIT_H
#define INICODEC_PROGRAMS_CONVERT_EDIT_H

#include "convert/options.h"
#include "os/library_loader.h"

namespace inicodec_cli {

// Edits the files of `options.inputs` one after another, each in an editor
// session of its own. A text left unchanged leaves its file untouched; a
// text that cannot be packed is offered to the editor again at a terminal,
// and is otherwise kept beside its file ("NAME.edited.ini"), never lost.
// Returns the exit status: 0 when every file was replaced or left as it
// was for want of changes, 1 otherwise.
int edit_files(const Options& options, const LibraryExports& exports);

}  // namespace inicodec_cli

#endif
