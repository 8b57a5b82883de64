// File-system services on POSIX systems and on Windows.
#include "platform.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
#  include <cerrno>
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#  if defined(__APPLE__)
#    include <mach-o/dyld.h>
#  endif
#endif

namespace inicodec_cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTemporaryMark = ".inicodec-";
constexpr const char* kTemporarySuffix = ".tmp";
// Tries at new names before giving up on a folder.
constexpr int kTemporaryAttempts = 100;

std::atomic<unsigned long> g_temporary_counter{0};

struct ClosingFile {
    std::FILE* file;
    ~ClosingFile() {
        if (file != nullptr) std::fclose(file);
    }
};

unsigned long process_id() {
#ifdef _WIN32
    static const unsigned long id = static_cast<unsigned long>(GetCurrentProcessId());
#else
    static const unsigned long id = static_cast<unsigned long>(getpid());
#endif
    return id;
}

// ".NAME.inicodec-PID-N.tmp": hidden on POSIX, unique across threads and
// concurrent runs, and recognisable as ours.
std::string temporary_name(const std::string& target_name) {
    return "." + target_name + kTemporaryMark + std::to_string(process_id()) + "-" +
           std::to_string(g_temporary_counter.fetch_add(1)) + kTemporarySuffix;
}

// Creates `path` only if nothing is there. 1: created, 0: something is
// there, -1: failed otherwise. A private file stays readable by its owner
// only until it is given its final permissions.
int create_exclusive(const std::string& path, bool private_file) {
#ifdef _WIN32
    (void)private_file;  // new files take the folder's access rules
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS ? 0 : -1;
    CloseHandle(h);
    return 1;
#else
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, private_file ? 0600 : 0666);
    if (fd < 0) return errno == EEXIST ? 0 : -1;
    close(fd);
    return 1;
#endif
}

}  // namespace

std::string executable_folder() {
#if defined(_WIN32)
    char buffer[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) return {};
    return fs::path(std::string(buffer, length)).parent_path().string();
#elif defined(__APPLE__)
    char buffer[4096];
    uint32_t size = sizeof buffer;
    if (_NSGetExecutablePath(buffer, &size) != 0) return {};
    std::error_code ec;
    fs::path resolved = fs::canonical(buffer, ec);
    return ec ? std::string() : resolved.parent_path().string();
#else
    std::error_code ec;
    fs::path resolved = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : resolved.parent_path().string();
#endif
}

bool read_file_start(const std::string& path, unsigned char* bytes, std::size_t capacity, std::size_t& count) {
    count = 0;
    ClosingFile input{std::fopen(path.c_str(), "rb")};
    if (input.file == nullptr) return false;
    count = std::fread(bytes, 1, capacity, input.file);
    return count == capacity || std::ferror(input.file) == 0;
}

bool file_identity(const std::string& path, FileIdentity& identity) {
#ifdef _WIN32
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
#else
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.index = static_cast<std::uint64_t>(status.st_ino);
    return true;
#endif
}

StagedOutput::~StagedOutput() { discard(); }

void StagedOutput::discard() {
    if (!pending_) return;
    std::error_code ec;
    fs::remove(temporary_, ec);
    pending_ = false;
}

bool StagedOutput::create_beside(const std::string& target) {
    discard();
    std::error_code ec;
    fs::path resolved(target);
    // Replace what a link points to, not the link itself.
    if (fs::is_symlink(resolved, ec)) {
        fs::path followed = fs::canonical(resolved, ec);
        if (!ec) resolved = followed;
    }
    const fs::path folder = resolved.parent_path();
    const std::string name = resolved.filename().string();
    const bool replacing = fs::exists(resolved, ec);
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        const std::string candidate = (folder / temporary_name(name)).string();
        int created = create_exclusive(candidate, replacing);
        if (created < 0) return false;
        if (created > 0) {
            target_ = resolved.string();
            temporary_ = candidate;
            pending_ = true;
            return true;
        }
    }
    return false;
}

#ifdef _WIN32

bool StagedOutput::commit(bool flush_before_replacing) {
    if (!pending_) return false;
    const bool replacing = GetFileAttributesA(target_.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (replacing && flush_before_replacing) {
        // Existing data is at stake: the new bytes reach the disk before the
        // rename makes them the file.
        HANDLE h = CreateFileA(temporary_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        const bool flushed = FlushFileBuffers(h) != 0;
        CloseHandle(h);
        if (!flushed) return false;
    }
    if (!MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return false;
    }
    pending_ = false;
    return true;
}

#else

bool StagedOutput::commit(bool flush_before_replacing) {
    if (!pending_) return false;
    struct stat existing {};
    const bool replacing = stat(target_.c_str(), &existing) == 0;
    if (replacing) {
        // Keep the owner where we may (as root); changing the owner clears
        // set-id bits, so the mode is set after it.
        struct stat staged {};
        if (stat(temporary_.c_str(), &staged) == 0 &&
            (staged.st_uid != existing.st_uid || staged.st_gid != existing.st_gid)) {
            if (chown(temporary_.c_str(), existing.st_uid, existing.st_gid) != 0) {
                // Best effort: only root may give a file away; the mode below is kept all the same.
            }
        }
        if (chmod(temporary_.c_str(), static_cast<mode_t>(existing.st_mode & 07777)) != 0) return false;
    }
    if (replacing && flush_before_replacing) {
        // Existing data is at stake: the new bytes reach the disk before the
        // rename makes them the file, so a crash leaves the old file or the new.
        int fd = open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool synced = fsync(fd) == 0;
        close(fd);
        if (!synced) return false;
    }
    if (rename(temporary_.c_str(), target_.c_str()) != 0) return false;
    pending_ = false;
    return true;
}

#endif

}  // namespace inicodec_cli
