// The thread's last system error: errno on POSIX systems, GetLastError on
// Windows (where the C runtime's errno is cleared as well).
#include "os/last_error.h"

#include "os/windows_api.h"

#include <cerrno>

namespace inicodec_cli {

std::error_code last_system_error() {
#ifdef _WIN32
    return {static_cast<int>(GetLastError()), std::system_category()};
#else
    return {errno, std::generic_category()};
#endif
}

void clear_system_error() {
#ifdef _WIN32
    SetLastError(0);
#endif
    errno = 0;
}

}  // namespace inicodec_cli
