// File identities: the volume serial and file index of an open handle on
// Windows, the device and inode of stat() on POSIX systems.
#include "os/file_identity.h"

#include "os/windows_api.h"

namespace inicodec_cli {

#ifdef _WIN32

bool file_identity(const std::string& path, FileIdentity& identity) {
    // Zero access rights: only who the file is is asked; backup semantics
    // lets folders open too.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!known) return false;
    identity.device = info.dwVolumeSerialNumber;
    identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

#else

FileIdentity identity_of(const struct stat& status) {
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.index = static_cast<std::uint64_t>(status.st_ino);
    return identity;
}

bool file_identity(const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    identity = identity_of(status);
    return true;
}

#endif

}  // namespace inicodec_cli
