// How a path found by the tool is spelled for the library, which takes
// narrow paths (on Windows: in the ANSI code page, as CreateFileA reads them).
#ifndef INICODEC_PROGRAMS_OS_SPELLING_H
#define INICODEC_PROGRAMS_OS_SPELLING_H

#include <filesystem>
#include <string>

namespace inicodec_cli {

// The narrow spelling of `path` that opens it again. On Windows, false when
// a character of it has no spelling in the process's code page (UTF-8 where
// the tool's manifest is honoured: Windows 10 1903 and later); `shown` then
// gets a spelling for messages only. Elsewhere paths are bytes: always true.
bool library_spelling(const std::filesystem::path& path, std::string& spelled, std::string& shown);

// Conversions between narrow spellings (the command line's, the library's,
// the A functions' of Windows) and paths. On Windows both go through the
// process's code page; std::filesystem would read narrow strings byte by
// byte and write them back as UTF-8, which renames every non-ASCII name.
// Elsewhere paths are bytes and both are plain copies.
std::filesystem::path native_path(const std::string& spelled);
// Characters of no spelling become '?': for messages, and for paths already
// known to have a spelling.
std::string narrow_path(const std::filesystem::path& path);

}  // namespace inicodec_cli

#endif
