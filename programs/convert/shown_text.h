// Names and values from files and folders, shown on one line: a newline in
// a file name or a value must not break a report into lines that read as
// other reports, nor move the terminal's cursor.
#ifndef INICODEC_PROGRAMS_CONVERT_SHOWN_TEXT_H
#define INICODEC_PROGRAMS_CONVERT_SHOWN_TEXT_H

#include <cstddef>
#include <string>

namespace inicodec_cli {

// How many bytes of a name or value a note quotes.
constexpr std::size_t kQuotedBytes = 60;

// `size` bytes with control characters (C0, DEL and C1) and bytes that are
// not UTF-8 escaped (\n, \r, \t, \xNN), cut after `limit` bytes with "...".
std::string escaped_text(const unsigned char* bytes, std::size_t size, std::size_t limit);

// A name or value quoted by a note: escaped, and cut after kQuotedBytes.
std::string quoted_text(const unsigned char* bytes, std::size_t size);

// A path escaped whole, for the reports that name it.
std::string shown_path(const std::string& path);

// The same where memory may lack: empty then, for the caller to show the
// path as it is.
std::string shown_or_raw(const std::string& path);

}  // namespace inicodec_cli

#endif
