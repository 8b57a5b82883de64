// A folder of the user's own in the system's temporary folder, for files
// that others must not read or put links into (the text being edited).
#ifndef INICODEC_PROGRAMS_OS_PRIVATE_FOLDER_H
#define INICODEC_PROGRAMS_OS_PRIVATE_FOLDER_H

#include <string>

namespace inicodec_cli {

// Made with an unpredictable name ("inicodec-edit-XXXXXX" in $TMPDIR, else
// /tmp; %TEMP% on Windows) and, on POSIX systems, mode 0700. Removed with
// everything in it when the object ends, unless kept.
class PrivateFolder {
public:
    PrivateFolder() = default;
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool create();
    const std::string& path() const { return path_; }
    // Leaves the folder and its files behind: they hold what must not be lost.
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

}  // namespace inicodec_cli

#endif
