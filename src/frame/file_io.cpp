// Platform file access: POSIX descriptors or Win32 handles, binary mode only.
// On 32-bit POSIX hosts: 64-bit off_t and stat, for files of 2 GiB and more.
#define _FILE_OFFSET_BITS 64
#include "file_io.h"

#include "inicodec.h"

#include <climits>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace inicodec {

#ifdef _WIN32

namespace {
// One system call moves at most this much; ReadFile/WriteFile take a DWORD.
constexpr std::size_t kMaxIo = 1u << 30;
}  // namespace

InputFile::~InputFile() {
    if (open_) CloseHandle(handle_);
}

bool InputFile::open(const char* path) {
    // Narrow (ANSI) path API; a directory fails to open without
    // FILE_FLAG_BACKUP_SEMANTICS, which is what we want.
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size) || size.QuadPart < 0) {
        CloseHandle(h);
        return false;
    }
    handle_ = h;
    open_ = true;
    regular_ = GetFileType(h) == FILE_TYPE_DISK;
    size_ = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

bool InputFile::is_open() const { return open_; }

std::ptrdiff_t InputFile::read(std::uint8_t* dst, std::size_t capacity) {
    if (at_end_) return 0;
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(capacity < kMaxIo ? capacity : kMaxIo);
    if (!ReadFile(handle_, dst, want, &got, nullptr)) return -1;
    position_ += got;
    at_end_ = want != 0 && (got == 0 || (regular_ && size_ != 0 && got < want && position_ >= size_));
    return static_cast<std::ptrdiff_t>(got);
}

bool InputFile::seek(std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return false;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) == 0) return false;
    position_ = offset;
    at_end_ = false;
    return true;
}

bool InputFile::size(std::uint64_t& out) {
    out = size_;
    return true;
}

bool InputFile::is_same_file_as(const char* path) const {
    BY_HANDLE_FILE_INFORMATION mine;
    if (!GetFileInformationByHandle(handle_, &mine)) return false;
    // Zero access rights: we only ask who the file is. Backup semantics
    // lets this open directories too.
    HANDLE other = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION theirs;
    bool same = GetFileInformationByHandle(other, &theirs) &&
                mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
                mine.nFileIndexHigh == theirs.nFileIndexHigh && mine.nFileIndexLow == theirs.nFileIndexLow;
    CloseHandle(other);
    return same;
}

OutputFile::~OutputFile() { close(); }

bool OutputFile::create(const char* path) {
    HANDLE h =
        CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    handle_ = h;
    open_ = true;
    return true;
}

OutputFile::NewFile OutputFile::create_new(const char* path) {
    // DELETE access, so that discard() can remove the file through the handle.
    HANDLE h =
        CreateFileA(path, GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFile::kExists : NewFile::kFailed;
    }
    handle_ = h;
    open_ = true;
    return NewFile::kCreated;
}

bool OutputFile::open_unstored(const char* path) {
    // Shared with everyone, and not truncated: a disk file this opens by
    // mistake is closed again unchanged.
    HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    if (GetFileType(h) == FILE_TYPE_DISK) {
        CloseHandle(h);
        return false;
    }
    handle_ = h;
    open_ = true;
    return true;
}

void OutputFile::discard(const char*) {
    if (!open_) return;
    // Deleted by handle: whatever the path names by now is not touched.
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(handle_, FileDispositionInfo, &disposition, sizeof disposition);
    close();
}

bool OutputFile::write(const std::uint8_t* src, std::size_t count) {
    while (count != 0) {
        DWORD done = 0;
        DWORD want = static_cast<DWORD>(count < kMaxIo ? count : kMaxIo);
        if (!WriteFile(handle_, src, want, &done, nullptr) || done == 0) return false;
        src += done;
        count -= done;
    }
    return true;
}

bool OutputFile::close() {
    if (!open_) return true;
    open_ = false;
    return CloseHandle(handle_) != 0;
}

#else  // POSIX

InputFile::~InputFile() {
    if (open_) ::close(handle_);
}

bool InputFile::open(const char* path) {
    int fd;
    do { fd = ::open(path, O_RDONLY | O_CLOEXEC); } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // One status call serves the folder check, the size and the identity.
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
    open_ = true;
    regular_ = S_ISREG(st.st_mode);
    size_ = static_cast<std::uint64_t>(st.st_size);
    device_ = static_cast<std::uint64_t>(st.st_dev);
    inode_ = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

bool InputFile::is_open() const { return open_; }

std::ptrdiff_t InputFile::read(std::uint8_t* dst, std::size_t capacity) {
    if (at_end_) return 0;
    if (capacity > static_cast<std::size_t>(SSIZE_MAX)) capacity = static_cast<std::size_t>(SSIZE_MAX);
    for (;;) {
        ssize_t got = ::read(handle_, dst, capacity);
        if (got >= 0) {
            const auto count = static_cast<std::size_t>(got);
            position_ += count;
            // A size of 0 says nothing: files of Linux's /proc hold bytes all the same.
            at_end_ =
                capacity != 0 && (count == 0 || (regular_ && size_ != 0 && count < capacity && position_ >= size_));
            return static_cast<std::ptrdiff_t>(got);
        }
        if (errno != EINTR) return -1;
    }
}

bool InputFile::seek(std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    if (::lseek(handle_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(-1)) return false;
    position_ = offset;
    at_end_ = false;
    return true;
}

bool InputFile::size(std::uint64_t& out) {
    out = size_;
    return true;
}

bool InputFile::is_same_file_as(const char* path) const {
    struct stat theirs;
    if (::stat(path, &theirs) != 0) return false;  // follows symbolic links
    return device_ == static_cast<std::uint64_t>(theirs.st_dev) && inode_ == static_cast<std::uint64_t>(theirs.st_ino);
}

OutputFile::~OutputFile() { close(); }

bool OutputFile::create(const char* path) {
    int fd;
    do { fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    handle_ = fd;
    open_ = true;
    return true;
}

OutputFile::NewFile OutputFile::create_new(const char* path) {
    int fd;
    do {
        // O_EXCL also refuses a symbolic link, even a dangling one.
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == EEXIST ? NewFile::kExists : NewFile::kFailed;
    handle_ = fd;
    open_ = true;
    return NewFile::kCreated;
}

bool OutputFile::open_unstored(const char* path) {
    struct stat st;
    if (::stat(path, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return false;
    int fd;
    do { fd = ::open(path, O_WRONLY | O_CLOEXEC); } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // The path may name a regular file by now: then it is closed unchanged.
    if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
    open_ = true;
    return true;
}

void OutputFile::discard(const char* path) {
    if (!open_) return;
    // POSIX cannot delete through a descriptor: unlink the path only while
    // it still names this file.
    struct stat mine;
    struct stat theirs;
    if (::fstat(handle_, &mine) == 0 && ::lstat(path, &theirs) == 0 && mine.st_dev == theirs.st_dev &&
        mine.st_ino == theirs.st_ino) {
        ::unlink(path);
    }
    close();
}

bool OutputFile::write(const std::uint8_t* src, std::size_t count) {
    while (count != 0) {
        std::size_t want = count < static_cast<std::size_t>(SSIZE_MAX) ? count : static_cast<std::size_t>(SSIZE_MAX);
        ssize_t done = ::write(handle_, src, want);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (done == 0) return false;
        src += done;
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

bool OutputFile::close() {
    if (!open_) return true;
    open_ = false;
    // POSIX leaves the descriptor closed even when close() fails, so never
    // retry; a failure here can mean lost data (network file systems).
    return ::close(handle_) == 0;
}

#endif

std::int32_t open_output(const InputFile& input, const char* output_path, OutputFile& output) {
    if (output_path == nullptr) return INICODEC_OUTPUT_ERROR;
    const OutputFile::NewFile created = output.create_new(output_path);
    if (created == OutputFile::NewFile::kCreated) return INICODEC_OK;
    if (created == OutputFile::NewFile::kFailed) return INICODEC_OUTPUT_ERROR;
    if (input.is_same_file_as(output_path)) return INICODEC_SAME_FILE;
    return output.create(output_path) ? INICODEC_OK : INICODEC_OUTPUT_ERROR;
}

}  // namespace inicodec
