// Private folders: mkdtemp on POSIX systems, a random name on Windows.
#include "os/private_folder.h"

#include "os/spelling.h"
#include "os/windows_api.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <cstdio>
#include <random>
#else
#include <cstdlib>
#include <vector>
#endif

namespace inicodec_cli {

namespace fs = std::filesystem;

// Removes the folder with its contents unless keep() was called. An empty path_ means create()
// never succeeded, so there is nothing to delete.
PrivateFolder::~PrivateFolder() {
    if (path_.empty() || kept_) return;
    // With an error code remove_all reports failure instead of throwing, which a destructor must
    // not do; what cannot be deleted stays behind.
    std::error_code ec;
    fs::remove_all(native_path(path_), ec);
}

#ifdef _WIN32

bool PrivateFolder::create() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return false;
    // The user's own %TEMP% is readable by that user alone.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The name takes 14 characters of prefix, 16 hex digits and the terminator: 31 of the 32
        // bytes.
        char name[32];
        std::snprintf(name, sizeof name, "inicodec-edit-%08x%08x", static_cast<unsigned>(random()),
                      static_cast<unsigned>(random()));
        const std::string path = narrow_path(base / name);
        if (CreateDirectoryA(path.c_str(), nullptr)) {
            path_ = path;
            return true;
        }
        // Only a taken name is worth another try.
        if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

#else

bool PrivateFolder::create() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return false;
    const std::string pattern = narrow_path(base / "inicodec-edit-XXXXXX");
    // mkdtemp writes the chosen name over the six X's, so it needs a writable, terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return false;  // mode 0700
    path_ = name.data();
    return true;
}

#endif

}  // namespace inicodec_cli
