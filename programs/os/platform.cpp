// File-system and signal services on POSIX systems and on Windows.
#include "os/platform.h"

#include "os/spelling.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
#  include <cerrno>
#  include <climits>
#  include <csignal>
#  include <fcntl.h>
#  include <pthread.h>
#  include <sys/file.h>
#  include <sys/stat.h>
#  if defined(__linux__)
#    include <sys/random.h>
#  endif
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
// The part of the output's name kept in its temporary's name: enough to see
// whose it is, short enough that the whole name fits any file system.
constexpr std::size_t kTemporaryNameKept = 40;
// Tries at new names before giving up on a folder.
constexpr int kTemporaryAttempts = 100;
// Symbolic links followed from one output path before it counts as a loop.
constexpr int kMaxLinkHops = 40;

std::atomic<unsigned long> g_temporary_counter{0};

#if !defined(_WIN32) && defined(__linux__) && defined(RENAME_NOREPLACE)
// Temporaries that the library creates: named at random, renamed only where
// nothing is at the target yet.
#  define INICODEC_CLI_NAMED_TEMPORARIES 1
#endif

unsigned long process_id() {
#ifdef _WIN32
    static const unsigned long id = static_cast<unsigned long>(GetCurrentProcessId());
#else
    static const unsigned long id = static_cast<unsigned long>(getpid());
#endif
    return id;
}

// ".NAME.inicodec-PID-N.tmp": hidden on POSIX, unique across threads and
// concurrent runs, and recognisable as ours. A long NAME is cut short, at a
// character boundary for UTF-8 names. N counts up, or is `number`.
std::string temporary_name(const std::string& target_name, std::uint64_t number) {
    std::size_t kept = target_name.size();
    if (kept > kTemporaryNameKept) {
        kept = kTemporaryNameKept;
        while (kept > 0 && (static_cast<unsigned char>(target_name[kept]) & 0xC0u) == 0x80u) --kept;
    }
    return "." + target_name.substr(0, kept) + kTemporaryMark + std::to_string(process_id()) + "-" +
           std::to_string(number) + kTemporarySuffix;
}

std::string temporary_name(const std::string& target_name) {
    return temporary_name(target_name, g_temporary_counter.fetch_add(1));
}

bool all_digits(const std::string& text, std::size_t from, std::size_t to) {
    if (from >= to) return false;
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

}  // namespace

std::string executable_folder() {
#if defined(_WIN32)
    char buffer[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) return {};
    return narrow_path(native_path(std::string(buffer, length)).parent_path());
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

bool parse_temporary_name(const std::string& name, unsigned long& process) {
    const std::string mark = kTemporaryMark;
    const std::string suffix = kTemporarySuffix;
    if (name.size() < 1 + mark.size() + suffix.size() || name.front() != '.') return false;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    const std::size_t at = name.rfind(mark);
    if (at == std::string::npos || at == 0) return false;
    const std::size_t numbers = at + mark.size();
    const std::size_t end = name.size() - suffix.size();
    const std::size_t dash = name.find('-', numbers);
    if (dash == std::string::npos || dash >= end) return false;
    if (!all_digits(name, numbers, dash) || !all_digits(name, dash + 1, end) || dash - numbers > 9) return false;
    process = std::stoul(name.substr(numbers, dash - numbers));
    return true;
}

StagedOutput::~StagedOutput() { discard(); }

bool StagedOutput::create_beside(const std::string& target, bool replacing) {
    discard();
    const fs::path path = native_path(target);
    // Where a file is replaced, its new bytes stay private until they get
    // the old file's permissions.
    if (!create_in(narrow_path(path.parent_path()), narrow_path(path.filename()), replacing)) return false;
    target_ = target;
    return true;
}

bool StagedOutput::name_beside(const std::string& target) {
    discard();
#ifdef INICODEC_CLI_NAMED_TEMPORARIES
    std::uint64_t number = 0;
    if (getrandom(&number, sizeof number, 0) != static_cast<ssize_t>(sizeof number)) return false;
    const fs::path path(target);
    temporary_ = (path.parent_path() / temporary_name(path.filename().string(), number)).string();
    target_ = target;
    replace_freely_ = false;
    pending_ = true;  // from here on, whatever is at the name is ours to remove
    return true;
#else
    static_cast<void>(target);
    return false;
#endif
}

bool StagedOutput::create_in_temporary_folder() {
    discard();
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path(ec);
    return !ec && create_in(narrow_path(folder), "output", true);
}

#ifdef _WIN32

// ---- Windows --------------------------------------------------------------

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

LockedInput::~LockedInput() { close(); }

void LockedInput::close() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

LockedInput::Opened LockedInput::open(const std::string& path, bool follow_links) {
    close();
    follow_links_ = follow_links;
    // Others may read, write, rename and delete it meanwhile, as with any
    // open file; the lock below is what keeps other runs away.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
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

bool resolve_output(const std::string& path, OutputTarget& target) {
    fs::path current = native_path(path);
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code ec;
        const fs::file_status own = fs::symlink_status(current, ec);
        if (fs::is_symlink(own)) {
            const fs::path link = fs::read_symlink(current, ec);
            if (ec) return false;
            current = link.is_absolute() ? link : current.parent_path() / link;
            continue;
        }
        target.descriptor = -1;
        if (fs::exists(own) && !fs::is_regular_file(own)) {
            target.kind = OutputTarget::Kind::device;
            target.path = path;
        } else {
            target.kind = OutputTarget::Kind::file;
            target.path = narrow_path(current);
            target.exists = fs::exists(own);
        }
        return true;
    }
    return false;
}

bool StagedOutput::create_in(const std::string& folder, const std::string& name, bool /*private_file*/) {
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        temporary_ = narrow_path(native_path(folder) / native_path(temporary_name(name)));
        // New files take the folder's access rules.
        HANDLE h = CreateFileA(temporary_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return false;
        }
        // Closed at once: the library opens it by name, and Windows allows
        // no rename of an open file.
        CloseHandle(h);
        pending_ = true;
        return true;
    }
    return false;
}

void StagedOutput::discard() {
    if (!pending_) return;
    DeleteFileA(temporary_.c_str());
    pending_ = false;
}

StagedOutput::Committed StagedOutput::commit(bool flush_before_replacing, const FileIdentity* expected,
                                             LockedInput* held) {
    if (!pending_) return Committed::failed;
    const bool replacing = GetFileAttributesA(target_.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (expected != nullptr) {
        FileIdentity now;
        if (!file_identity(target_, now) || now != *expected) return Committed::target_changed;
    }
    if (replacing && flush_before_replacing) {
        // Existing data is at stake: the new bytes reach the disk before the
        // rename makes them the file.
        HANDLE h = CreateFileA(temporary_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE) return Committed::failed;
        const bool flushed = FlushFileBuffers(h) != 0;
        CloseHandle(h);
        if (!flushed) return Committed::failed;
    }
    // An open file cannot be renamed over: the input is let go last thing.
    if (held != nullptr) held->close();
    if (!MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return Committed::failed;
    }
    pending_ = false;
    return Committed::ok;
}

bool StagedOutput::copy_to(int) { return false; }  // Windows outputs are never descriptors

bool remove_if_abandoned(const std::string& path, unsigned long process, bool dry_run) {
    if (process == process_id()) return false;
    HANDLE owner = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process));
    if (owner != nullptr) {
        CloseHandle(owner);
        return false;
    }
    if (GetLastError() != ERROR_INVALID_PARAMETER) return false;  // there, but not ours to ask
    if (dry_run) return true;
    // Fails while anyone still has it open.
    return DeleteFileA(path.c_str()) != 0;
}

namespace {
std::function<void()> g_on_request;
std::atomic<int> g_requests{0};

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (g_requests.fetch_add(1) != 0) return FALSE;  // the second: the default, ending the process
    g_on_request();
    return TRUE;
}
}  // namespace

StopRequests::StopRequests(std::function<void()> on_request) {
    g_on_request = std::move(on_request);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopRequests::~StopRequests() { SetConsoleCtrlHandler(on_console_event, FALSE); }

#else

// ---- POSIX ----------------------------------------------------------------

namespace {

FileIdentity identity_of(const struct stat& status) {
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.index = static_cast<std::uint64_t>(status.st_ino);
    return identity;
}

// Whether `link` is one of a process's descriptor links (/proc/PID/fd/N,
// where /dev/stdout and /dev/fd/N lead on Linux). Opening one opens the file
// behind it afresh, so writing through it would truncate a file that the
// descriptor appends to; the tool writes through its own descriptor instead.
bool descriptor_link(const fs::path& link, bool& own, int& descriptor) {
    char* folder = realpath(link.parent_path().empty() ? "." : link.parent_path().c_str(), nullptr);
    if (folder == nullptr) return false;
    const std::string resolved = folder;
    std::free(folder);
    const std::string name = link.filename().string();
    const std::string proc = "/proc/";
    if (resolved.compare(0, proc.size(), proc) != 0 || !all_digits(name, 0, name.size()) || name.size() > 9) {
        return false;
    }
    // "/proc/PID/fd" or "/proc/PID/task/TID/fd".
    const std::size_t pid_end = resolved.find('/', proc.size());
    if (pid_end == std::string::npos || !all_digits(resolved, proc.size(), pid_end)) return false;
    const std::string rest = resolved.substr(pid_end);
    const std::string task = "/task/";
    const bool thread_folder = rest.compare(0, task.size(), task) == 0 && rest.size() > task.size() + 3 &&
                               rest.compare(rest.size() - 3, 3, "/fd") == 0 &&
                               all_digits(rest, task.size(), rest.size() - 3);
    if (rest != "/fd" && !thread_folder) return false;
    own = resolved.substr(proc.size(), pid_end - proc.size()) == std::to_string(process_id());
    descriptor = std::stoi(name);
    return true;
}

}  // namespace

bool file_identity(const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    identity = identity_of(status);
    return true;
}

LockedInput::~LockedInput() { close(); }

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

bool resolve_output(const std::string& path, OutputTarget& target) {
    fs::path current(path);
    target.descriptor = -1;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat status {};
        const bool found = lstat(current.c_str(), &status) == 0;
        if (!found || S_ISREG(status.st_mode)) {
            // A file to replace, or a new one to create (or a path that
            // fails when the file is created, with the reason then).
            target.kind = OutputTarget::Kind::file;
            target.path = current.string();
            target.exists = found;
            return true;
        }
        if (!S_ISLNK(status.st_mode)) {
            target.kind = OutputTarget::Kind::device;
            target.path = path;
            return true;
        }
        bool own = false;
        int descriptor = -1;
        if (descriptor_link(current, own, descriptor)) {
            struct stat opened {};
            if (own && fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode)) {
                target.kind = OutputTarget::Kind::descriptor;
                target.descriptor = descriptor;
            } else {
                target.kind = OutputTarget::Kind::device;  // a pipe or terminal behind it: opened as named
            }
            target.path = path;
            return true;
        }
        std::error_code ec;
        const fs::path link = fs::read_symlink(current, ec);
        if (ec) return false;
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
    return false;
}

bool StagedOutput::create_in(const std::string& folder, const std::string& name, bool private_file) {
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        // Named before the file exists: nothing that may fail for want of
        // memory comes between its creation and its being ours to remove.
        temporary_ = (fs::path(folder) / temporary_name(name)).string();
        const int descriptor =
            ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, private_file ? 0600 : 0666);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // Held while the file exists: a run that finds it tells from the
        // lock that its maker is still at work. Best effort: where the file
        // system has no locks, the process number in its name still tells.
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            // Nothing to do.
        }
        descriptor_ = descriptor;
        replace_freely_ = true;
        pending_ = true;
        return true;
    }
    return false;
}

void StagedOutput::discard() {
    if (pending_) unlink(temporary_.c_str());  // before the close, so no other run finds it unlocked
    pending_ = false;
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
}

StagedOutput::Committed StagedOutput::commit(bool flush_before_replacing, const FileIdentity* expected,
                                             LockedInput* /*held*/) {
    if (!pending_) return Committed::failed;
#ifdef INICODEC_CLI_NAMED_TEMPORARIES
    if (!replace_freely_) {
        // A new output: one call puts it in place while nothing is there.
        if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
            pending_ = false;
            return Committed::ok;
        }
        // Something came meanwhile, or the file system cannot tell: the
        // output replaces it as any other, below.
        if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) return Committed::failed;
    }
#endif
    struct stat existing {};
    const bool replacing = stat(target_.c_str(), &existing) == 0;
    if (expected != nullptr && (!replacing || identity_of(existing) != *expected)) return Committed::target_changed;
    if (replacing && descriptor_ < 0) {
        // A temporary the library created: opened (never through a link) to
        // give it the replaced file's owner and mode and flush it.
        descriptor_ = ::open(temporary_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (descriptor_ < 0) return Committed::failed;
    }
    if (replacing) {
        // Keep the owner where we may (as root); changing the owner clears
        // set-id bits, so the mode is set after it.
        struct stat staged {};
        if (fstat(descriptor_, &staged) == 0 && (staged.st_uid != existing.st_uid || staged.st_gid != existing.st_gid)) {
            if (fchown(descriptor_, existing.st_uid, existing.st_gid) != 0) {
                // Best effort: only root may give a file away; the mode below is kept all the same.
            }
        }
        if (fchmod(descriptor_, static_cast<mode_t>(existing.st_mode & 07777)) != 0) return Committed::failed;
        // Existing data is at stake: the new bytes reach the disk before the
        // rename makes them the file, so a crash leaves the old file or the new.
        if (flush_before_replacing && fsync(descriptor_) != 0) return Committed::failed;
    }
    if (rename(temporary_.c_str(), target_.c_str()) != 0) return Committed::failed;
    pending_ = false;
    discard();
    return Committed::ok;
}

bool StagedOutput::copy_to(int destination) {
    bool copied = pending_;
    char buffer[1 << 16];
    for (off_t offset = 0; copied;) {
        const ssize_t got = pread(descriptor_, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        offset += got;
        for (ssize_t written = 0; copied && written < got;) {
            const ssize_t put = write(destination, buffer + written, static_cast<std::size_t>(got - written));
            if (put < 0 && errno == EINTR) continue;
            copied = put > 0;
            if (copied) written += put;
        }
    }
    discard();
    return copied;
}

bool remove_if_abandoned(const std::string& path, unsigned long process, bool dry_run) {
    if (process == process_id() || process > static_cast<unsigned long>(INT_MAX)) return false;
    // Its maker must be gone ...
    if (kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH) return false;
    // ... and nothing may hold it: a process number seen from another PID
    // namespace, or taken over by a new process, does not decide alone.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) return false;
    struct stat status {};
    bool abandoned = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                     flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    if (abandoned && !dry_run) abandoned = unlink(path.c_str()) == 0;
    ::close(descriptor);
    return abandoned;
}

namespace {
std::atomic<bool> g_watch_over{false};

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
}  // namespace

StopRequests::StopRequests(std::function<void()> on_request) {
    const sigset_t set = stop_signals();
    // Blocked here, before any other thread starts, so that every thread
    // inherits the mask and only the watcher receives them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    try {
        watcher_ = std::thread([set, on_request] {
            int requests = 0;
            for (;;) {
                int signal_number = 0;
                if (sigwait(&set, &signal_number) != 0) continue;
                if (g_watch_over.load()) return;
                if (++requests == 1) {
                    on_request();
                    continue;
                }
                // A second request: end at once, as the signal does by default.
                std::signal(signal_number, SIG_DFL);
                pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
                raise(signal_number);
                _exit(128 + signal_number);
            }
        });
    } catch (const std::system_error&) {
        // No watcher: the signals keep their default action and end the run.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}

StopRequests::~StopRequests() {
    if (!watcher_.joinable()) return;
    g_watch_over.store(true);
    pthread_kill(watcher_.native_handle(), SIGTERM);
    watcher_.join();
    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

#endif

}  // namespace inicodec_cli
