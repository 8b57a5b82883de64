// The few file-system services the tool needs beyond std::filesystem: where
// the executable lives, a peek at a file's first bytes, and outputs staged
// in a temporary file that replaces its target in one atomic rename.
#ifndef INICODEC_PROGRAMS_PLATFORM_H
#define INICODEC_PROGRAMS_PLATFORM_H

#include <cstddef>
#include <string>

namespace inicodec_cli {

// The folder holding the running executable; empty when it cannot be told.
std::string executable_folder();

// Reads up to `capacity` bytes from the start of the file at `path` into
// `bytes`; `count` tells how many arrived. False when the file cannot be
// opened or read.
bool read_file_start(const std::string& path, unsigned char* bytes, std::size_t capacity, std::size_t& count);

// Notes the permissions new files get (the process's creation mask); call
// once before any thread starts, since reading the mask briefly changes it.
void note_new_file_permissions();

// True for a file name this tool gives its temporary files, so that folder
// walks leave behind those of a run that was killed.
bool is_temporary_name(const std::string& file_name);

// An output written to a temporary file beside its target first. commit()
// gives it the target's permissions (or those of a new file), flushes it to
// disk when it replaces existing data, and renames it over the target; until
// then the target is untouched, and the destructor removes the temporary file.
class StagedOutput {
public:
    StagedOutput() = default;
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    // Creates an empty temporary file, readable by its owner only, in the
    // folder of `target` (of the file it links to, for a symbolic link).
    bool create_beside(const std::string& target);
    const std::string& temporary_path() const { return temporary_; }
    bool commit();

private:
    void discard();

    std::string target_;
    std::string temporary_;
    bool pending_ = false;
};

}  // namespace inicodec_cli

#endif
