// Inputs held open and locked: flock() on POSIX systems, LockFileEx on one
// byte far past the data on Windows.
#include "os/locked_input.h"

#include "os/windows_api.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace inicodec_cli {

LockedInput::~LockedInput() { close(); }

#ifdef _WIN32

void LockedInput::close() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

LockedInput::Opened LockedInput::open(const std::string& path, bool follow_links) {
    close();
    follow_links_ = follow_links;
    // Others may read, write, rename and delete it meanwhile, as with any
    // open file; the lock below is what keeps other runs away.
    HANDLE h =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (h == INVALID_HANDLE_VALUE) return Opened::failed;
    handle_ = h;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info) == 0) return close(), Opened::failed;
    if (!follow_links && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return close(), Opened::link;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(h) != FILE_TYPE_DISK) {
        return close(), Opened::not_regular;
    }
    identity_.device = info.dwVolumeSerialNumber;
    identity_.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    links_ = info.nNumberOfLinks;
    return Opened::ok;
}

LockedInput::Locked LockedInput::lock(bool exclusive, bool wait) {
    // One byte far beyond any data: Windows locks are mandatory for the bytes
    // they cover, and the library must still read the file.
    OVERLAPPED where{};
    where.Offset = 0xFFFFFFFEu;
    where.OffsetHigh = 0x7FFFFFFFu;
    const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (LockFileEx(static_cast<HANDLE>(handle_), flags, 0, 1, 0, &where)) return Locked::ok;
    return GetLastError() == ERROR_LOCK_VIOLATION ? Locked::busy : Locked::failed;
}

bool LockedInput::still_named_by(const std::string& path) const {
    FileIdentity now;
    return file_identity(path, now) && now == identity_;
}

bool LockedInput::read_start(unsigned char* bytes, std::size_t capacity, std::size_t& count) const {
    count = 0;
    OVERLAPPED from_start{};
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), bytes, static_cast<DWORD>(capacity), &got, &from_start)) {
        return GetLastError() == ERROR_HANDLE_EOF;
    }
    count = got;
    return true;
}

#else

void LockedInput::close() {
    if (descriptor_ >= 0) ::close(descriptor_);  // also lets the lock go
    descriptor_ = -1;
}

LockedInput::Opened LockedInput::open(const std::string& path, bool follow_links) {
    close();
    follow_links_ = follow_links;
    // Non-blocking: a pipe put where a file was must not hang the open.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
    descriptor_ = ::open(path.c_str(), flags);
    if (descriptor_ < 0) return errno == ELOOP && !follow_links ? Opened::link : Opened::failed;
    struct stat status {};
    if (fstat(descriptor_, &status) != 0) return close(), Opened::failed;
    if (!S_ISREG(status.st_mode)) return close(), Opened::not_regular;
    identity_ = identity_of(status);
    links_ = static_cast<std::uint64_t>(status.st_nlink);
    return Opened::ok;
}

LockedInput::Locked LockedInput::lock(bool exclusive, bool wait) {
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    for (;;) {
        if (flock(descriptor_, operation) == 0) return Locked::ok;
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? Locked::busy : Locked::failed;
    }
}

bool LockedInput::still_named_by(const std::string& path) const {
    struct stat status {};
    const int found = follow_links_ ? stat(path.c_str(), &status) : lstat(path.c_str(), &status);
    return found == 0 && identity_of(status) == identity_;
}

bool LockedInput::read_start(unsigned char* bytes, std::size_t capacity, std::size_t& count) const {
    count = 0;
    while (count < capacity) {
        const ssize_t got = pread(descriptor_, bytes + count, capacity - count, static_cast<off_t>(count));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        count += static_cast<std::size_t>(got);
    }
    return true;
}

#endif

}  // namespace inicodec_cli
