// The few operating-system services the tool needs beyond std::filesystem:
// where the executable lives, inputs held open and locked against other runs
// while they are converted, outputs staged in a temporary file that replaces
// its target in one atomic rename, temporaries left by killed runs, and stop
// requests (Ctrl-C, SIGTERM).
#ifndef INICODEC_PROGRAMS_OS_PLATFORM_H
#define INICODEC_PROGRAMS_OS_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

namespace inicodec_cli {

// The folder holding the running executable; empty when it cannot be told.
std::string executable_folder();

// Why the calling thread's last failed system call failed (errno; on
// Windows GetLastError), to be taken at once after the failure.
std::error_code last_system_error();
// Clears it, before a call that reports failure by result code alone.
void clear_system_error();

// Which file a path names, whatever the spelling: device and inode (or
// volume serial and file index), so links and other spellings compare equal.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator<(const FileIdentity& other) const {
        return device != other.device ? device < other.device : index < other.index;
    }
    bool operator==(const FileIdentity& other) const { return device == other.device && index == other.index; }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The identity of the file (or folder) `path` names, following links. False
// when it does not exist or cannot be examined.
bool file_identity(const std::string& path, FileIdentity& identity);

// An input file held open while it is checked and converted. Its lock keeps
// other runs of the tool away: every run locks a file before it reads its
// first bytes, and replaces a file only while it holds that file's lock and
// the path still names it. So the file a run checked is the file the library
// reads and the file the run replaces, even with several runs on one tree.
class LockedInput {
public:
    enum class Opened { ok, failed, not_regular, link };
    enum class Locked { ok, busy, failed };

    LockedInput() = default;
    ~LockedInput();
    LockedInput(const LockedInput&) = delete;
    LockedInput& operator=(const LockedInput&) = delete;

    // Opens `path` for reading. Without `follow_links` a symbolic link is
    // not opened (Opened::link).
    Opened open(const std::string& path, bool follow_links);
    // Exclusive for a file that will be replaced, shared for one only read.
    // Without `wait`, Locked::busy at once when another run holds it.
    Locked lock(bool exclusive, bool wait);
    // True when `path` still names the open file: no other run has renamed
    // another file over it since it was opened.
    bool still_named_by(const std::string& path) const;
    // Reads up to `capacity` bytes from the start of the file.
    bool read_start(unsigned char* bytes, std::size_t capacity, std::size_t& count) const;
    const FileIdentity& identity() const { return identity_; }
    // How many names (hard links) the file has.
    std::uint64_t link_count() const { return links_; }
    void close();

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int descriptor_ = -1;
#endif
    bool follow_links_ = true;
    FileIdentity identity_;
    std::uint64_t links_ = 1;
};

// Where an output path leads.
struct OutputTarget {
    enum class Kind {
        file,        // a regular file to replace, or a new file to create, at `path` (links followed)
        device,      // a device, pipe or socket: written directly through the path as given
        descriptor,  // one of the tool's own open descriptors (/dev/stdout, /dev/fd/N) on a
                     // regular file: written through that descriptor, never reopened
    };
    Kind kind = Kind::file;
    std::string path;
    bool exists = false;  // file: something is at `path` already
    int descriptor = -1;
};

// Finds where `path` leads without resolving what it names behind a device
// or descriptor. False for a chain of symbolic links that does not end.
bool resolve_output(const std::string& path, OutputTarget& target);

// An output written to a temporary file first. commit() gives it the
// permissions of the file it replaces, flushes it to disk when it replaces
// existing data (unless told not to), and renames it over the target; until
// then the target is untouched, and the destructor removes the temporary.
// The temporary is named ".NAME.inicodec-PID-N.tmp" (NAME cut short, so the
// name fits any file system); one created here stays locked while it exists,
// so that a later run can tell an abandoned one from one still being written.
class StagedOutput {
public:
    enum class Committed { ok, failed, target_changed };

    StagedOutput() = default;
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    // Creates an empty temporary file in the folder of `target` (a path
    // with no link to follow): with a new file's permissions when nothing is
    // there yet, else (`replacing`) readable by its owner only until commit().
    bool create_beside(const std::string& target, bool replacing);
    // Only names a temporary file beside `target`, for a new output: the
    // library creates it, so it is opened once. The name is unpredictable,
    // so no one can have put a link there beforehand. False where names
    // cannot be made so (then create_beside() is the way).
    bool name_beside(const std::string& target);
    // Creates one in the system's folder for temporary files, for an output
    // that is copied to its destination rather than renamed.
    bool create_in_temporary_folder();
    const std::string& temporary_path() const { return temporary_; }

    // `flush_before_replacing`: make the new bytes durable before the rename,
    // so that even a power cut leaves the old file or the new one. With
    // `expected`, the rename happens only while the target is still that
    // file (in place: the input that was converted); `held` is closed just
    // before the rename where an open file cannot be renamed over (Windows).
    Committed commit(bool flush_before_replacing, const FileIdentity* expected, LockedInput* held);
    // Writes the staged bytes to `descriptor`, then removes the temporary.
    bool copy_to(int descriptor);

private:
    bool create_in(const std::string& folder, const std::string& name, bool private_file);
    void discard();

    std::string target_;
    std::string temporary_;
#ifndef _WIN32
    int descriptor_ = -1;  // held open, and locked, while a temporary made here exists
    bool replace_freely_ = true;  // false: renamed only where nothing is at the target
#endif
    bool pending_ = false;
};

// Tells whether `name` is the name of one of the tool's temporary files,
// and which process made it.
bool parse_temporary_name(const std::string& name, unsigned long& process);
// Removes the temporary file at `path` when the process that made it is
// gone and nothing holds it; `dry_run` only tells whether it would.
bool remove_if_abandoned(const std::string& path, unsigned long process, bool dry_run);

// Delivers SIGINT and SIGTERM (Ctrl-C and Ctrl-Break on Windows) to
// `on_request`, on a thread of its own, from construction to destruction.
// Threads started afterwards never see these signals, so a thread blocked
// in a system call stays blocked and the run decides what to do. A second
// request ends the process at once, as the signal does by default.
class StopRequests {
public:
    explicit StopRequests(std::function<void()> on_request);
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

private:
    std::thread watcher_;
};

}  // namespace inicodec_cli

#endif
