// The few file-system services the tool needs beyond std::filesystem: where
// the executable lives, a peek at a file's first bytes, and outputs staged
// in a temporary file that replaces its target in one atomic rename.
#ifndef INICODEC_PROGRAMS_PLATFORM_H
#define INICODEC_PROGRAMS_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace inicodec_cli {

// The folder holding the running executable; empty when it cannot be told.
std::string executable_folder();

// Reads up to `capacity` bytes from the start of the file at `path` into
// `bytes`; `count` tells how many arrived. False when the file cannot be
// opened or read.
bool read_file_start(const std::string& path, unsigned char* bytes, std::size_t capacity, std::size_t& count);

// Which file a path names, whatever the spelling: device and inode (or
// volume serial and file index), so links and other spellings compare equal.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator<(const FileIdentity& other) const {
        return device != other.device ? device < other.device : index < other.index;
    }
    bool operator==(const FileIdentity& other) const { return device == other.device && index == other.index; }
};

// The identity of the file (or folder) `path` names, following links. False
// when it does not exist or cannot be examined.
bool file_identity(const std::string& path, FileIdentity& identity);

// An output written to a temporary file beside its target first. commit()
// gives it the permissions of the file it replaces, flushes it to disk when
// it replaces existing data (unless told not to), and renames it over the
// target; until then the target is untouched, and the destructor removes
// the temporary file.
class StagedOutput {
public:
    StagedOutput() = default;
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    // Creates an empty temporary file, a hidden one named
    // ".NAME.inicodec-PID-N.tmp", in the folder of `target` (of the file
    // it links to, for a symbolic link): with a new file's permissions when
    // nothing is there yet, else readable by its owner only until commit().
    bool create_beside(const std::string& target);
    const std::string& temporary_path() const { return temporary_; }
    // `flush_before_replacing`: make the new bytes durable before the rename,
    // so that even a power cut leaves the old file or the new one.
    bool commit(bool flush_before_replacing);

private:
    void discard();

    std::string target_;
    std::string temporary_;
    bool pending_ = false;
};

}  // namespace inicodec_cli

#endif
