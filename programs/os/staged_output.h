// Outputs staged in a temporary file beside their target and renamed over it
// in one step, and the temporaries that killed runs left behind.
#ifndef INICODEC_PROGRAMS_OS_STAGED_OUTPUT_H
#define INICODEC_PROGRAMS_OS_STAGED_OUTPUT_H

#include "os/file_identity.h"
#include "os/locked_input.h"

#include <string>

namespace inicodec_cli {

// An output written to a temporary file first. commit() gives it the
// permissions of the file it replaces, flushes it to disk when it replaces
// existing data (unless told not to), and renames it over the target; until
// then the target is untouched, and the destructor removes the temporary.
// The temporary is named ".NAME.inicodec-PID-N.tmp" (NAME cut short, so the
// name fits any file system); one created here stays locked while it exists,
// so that a later run can tell an abandoned one from one still being written.
class StagedOutput {
public:
    // target_exists: commit(only_if_new) found something at the target,
    // and left it and the temporary as they were.
    enum class Committed { ok, failed, target_changed, target_exists };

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
    const std::string& temporary_path() const { return temporary_; }

    // `flush_before_replacing`: make the new bytes durable before the rename,
    // so that even a power cut leaves the old file or the new one. With
    // `expected`, the rename happens only while the target is still that
    // file (in place: the input that was converted); `held` is closed just
    // before the rename where an open file cannot be renamed over (Windows).
    // `only_if_new`: renamed only where nothing (not even a link) is at the
    // target, in one step where the file system can.
    Committed commit(bool flush_before_replacing, const FileIdentity* expected, LockedInput* held,
                     bool only_if_new = false);

private:
    bool create_in(const std::string& folder, const std::string& name, bool private_file);
    void discard();

    std::string target_;
    std::string temporary_;
#ifndef _WIN32
    int descriptor_ = -1;         // held open, and locked, while a temporary made here exists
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

}  // namespace inicodec_cli

#endif
