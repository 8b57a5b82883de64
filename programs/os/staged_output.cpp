// Staged outputs and their temporary files, ".NAME.inicodec-PID-N.tmp":
// named, created, committed by rename and swept once abandoned; Windows and
// POSIX halves side by side.
#include "os/staged_output.h"

#include "os/spelling.h"
#include "os/windows_api.h"

#include <atomic>
#include <cstdint>
#include <filesystem>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#if defined(__linux__)
#include <sys/random.h>
#endif
#include <unistd.h>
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

std::atomic<unsigned long> g_temporary_counter{0};

#if !defined(_WIN32) && defined(__linux__) && defined(RENAME_NOREPLACE)
// Temporaries that the library creates: named at random, renamed only where
// nothing is at the target yet.
#define INICODEC_CLI_NAMED_TEMPORARIES 1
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

#ifdef INICODEC_CLI_NAMED_TEMPORARIES
// A random 64-bit number from the system's generator, taken 32 at a time:
// one call serves the temporaries of 32 files.
bool random_number(std::uint64_t& number) {
    constexpr std::size_t kBatch = 32;
    thread_local std::uint64_t batch[kBatch];
    thread_local std::size_t left = 0;
    if (left == 0) {
        if (getrandom(batch, sizeof batch, 0) != static_cast<ssize_t>(sizeof batch)) return false;
        left = kBatch;
    }
    number = batch[--left];
    return true;
}
#endif

bool all_digits(const std::string& text, std::size_t from, std::size_t to) {
    if (from >= to) return false;
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

}  // namespace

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
    if (!random_number(number)) return false;
    // The folder's part of the path as it is: "out/a/" of "out/a/x.ini".
    const std::size_t slash = target.rfind('/');
    const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    temporary_ = target.substr(0, name_at) + temporary_name(target.substr(name_at), number);
    target_ = target;
    replace_freely_ = false;
    pending_ = true;  // from here on, whatever is at the name is ours to remove
    return true;
#else
    static_cast<void>(target);
    return false;
#endif
}

#ifdef _WIN32

bool StagedOutput::create_in(const std::string& folder, const std::string& name, bool /*private_file*/) {
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        temporary_ = narrow_path(native_path(folder) / native_path(temporary_name(name)));
        // New files take the folder's access rules.
        HANDLE h =
            CreateFileA(temporary_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
                                             LockedInput* held, bool only_if_new) {
    if (!pending_) return Committed::failed;
    const bool replacing = GetFileAttributesA(target_.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (only_if_new && replacing) return Committed::target_exists;
    if (expected != nullptr) {
        FileIdentity now;
        if (!file_identity(target_, now) || now != *expected) return Committed::target_changed;
    }
    if (replacing && flush_before_replacing) {
        // Existing data is at stake: the new bytes reach the disk before the
        // rename makes them the file.
        HANDLE h =
            CreateFileA(temporary_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return Committed::failed;
        const bool flushed = FlushFileBuffers(h) != 0;
        CloseHandle(h);
        if (!flushed) return Committed::failed;
    }
    // An open file cannot be renamed over: the input is let go last thing.
    if (held != nullptr) held->close();
    // Without MOVEFILE_REPLACE_EXISTING, a file that came since is left alone.
    const DWORD flags = only_if_new ? MOVEFILE_WRITE_THROUGH : MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (!MoveFileExA(temporary_.c_str(), target_.c_str(), flags)) {
        const DWORD error = GetLastError();
        const bool came = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
        return only_if_new && came ? Committed::target_exists : Committed::failed;
    }
    pending_ = false;
    return Committed::ok;
}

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

#else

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
                                             LockedInput* /*held*/, bool only_if_new) {
    if (!pending_) return Committed::failed;
#ifdef INICODEC_CLI_NAMED_TEMPORARIES
    if (!replace_freely_ || only_if_new) {
        // A new output: one call puts it in place while nothing is there.
        if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
            pending_ = false;
            discard();
            return Committed::ok;
        }
        if (errno == EEXIST && only_if_new) return Committed::target_exists;
        // Something came meanwhile, or the file system cannot tell: the
        // output replaces it as any other, below.
        if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) return Committed::failed;
    }
#endif
    if (only_if_new) {
        // Not in one step: whatever is there, a link too, is left alone.
        struct stat own {};
        if (lstat(target_.c_str(), &own) == 0) return Committed::target_exists;
    }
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
        if (fstat(descriptor_, &staged) == 0 &&
            (staged.st_uid != existing.st_uid || staged.st_gid != existing.st_gid)) {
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

bool remove_if_abandoned(const std::string& path, unsigned long process, bool dry_run) {
    if (process == process_id() || process > static_cast<unsigned long>(INT_MAX)) return false;
    // Its maker must be gone ...
    if (kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH) return false;
    // ... and nothing may hold it: a process number seen from another PID
    // namespace, or taken over by a new process, does not decide alone.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) return false;
    struct stat status {};
    bool abandoned =
        fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    if (abandoned && !dry_run) abandoned = unlink(path.c_str()) == 0;
    ::close(descriptor);
    return abandoned;
}

#endif

}  // namespace inicodec_cli
