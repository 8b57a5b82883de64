// An input file held open while it is checked and converted. Its lock keeps
// other runs of the tool away: every run locks a file before it reads its
// first bytes, and replaces a file only while it holds that file's lock and
// the path still names it. So the file a run checked is the file the library
// reads and the file the run replaces, even with several runs on one tree.
#ifndef INICODEC_PROGRAMS_OS_LOCKED_INPUT_H
#define INICODEC_PROGRAMS_OS_LOCKED_INPUT_H

#include "os/file_identity.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace inicodec_cli {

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

}  // namespace inicodec_cli

#endif
