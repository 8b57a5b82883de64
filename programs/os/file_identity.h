// Which file a path names, whatever the spelling: device and inode (or
// volume serial and file index), so links and other spellings compare equal.
#ifndef INICODEC_PROGRAMS_OS_FILE_IDENTITY_H
#define INICODEC_PROGRAMS_OS_FILE_IDENTITY_H

#include <cstdint>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace inicodec_cli {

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

#ifndef _WIN32
// The identity in what stat(), lstat() or fstat() told of a file.
FileIdentity identity_of(const struct stat& status);
#endif

}  // namespace inicodec_cli

#endif
