// Why the calling thread's last failed system call failed.
#ifndef INICODEC_PROGRAMS_OS_LAST_ERROR_H
#define INICODEC_PROGRAMS_OS_LAST_ERROR_H

#include <system_error>

namespace inicodec_cli {

// The error (errno; on Windows GetLastError), to be taken at once after the
// failure.
std::error_code last_system_error();
// Clears it, before a call that reports failure by result code alone.
void clear_system_error();

}  // namespace inicodec_cli

#endif
