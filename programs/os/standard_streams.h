// Standard input and output for a library that reads and writes files by
// path: each goes through a private temporary file. Also the guard that
// keeps descriptors 0 to 2 taken, and the plain copy of a file to standard
// output (-c -f).
#ifndef INICODEC_PROGRAMS_OS_STANDARD_STREAMS_H
#define INICODEC_PROGRAMS_OS_STANDARD_STREAMS_H

#include <string>

namespace inicodec_cli {

// Which standard streams the tool was started without.
struct ClosedStreams {
    bool input = false;
    bool output = false;
    bool error = false;
};

// Called before anything else. A process started with descriptor 0, 1 or 2
// closed (`2>&-`) would give that number to the next file it opens, and
// its messages would land in that file, or it would read the file as
// standard input. Each closed one is opened on the null device, so that no
// file of the run can take it, and `closed` tells which were. False when
// the null device cannot be opened. On Windows files are handles, which
// never take those numbers, and the C runtime keeps descriptors 0 to 2 for
// the standard streams with or without a handle: nothing is opened there,
// and a stream without a handle is only noted.
bool guard_standard_descriptors(ClosedStreams& closed);

// The standard streams' descriptors (the C runtime's on Windows).
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// Whether the descriptor is a terminal (on Windows: a console; the null
// device, a character device too, is none).
bool is_terminal(int descriptor);

// A private temporary file that nothing outlives. On POSIX systems its name
// is removed as soon as it is made, and the library reaches it through the
// process's own descriptor path (/proc/self/fd/N): no signal, crash or kill
// can leave it behind. On Windows, where an open file cannot lose its name,
// and on a system without descriptor paths, it is removed when the object
// ends.
class UnnamedFile {
public:
    UnnamedFile() = default;
    ~UnnamedFile();
    UnnamedFile(const UnnamedFile&) = delete;
    UnnamedFile& operator=(const UnnamedFile&) = delete;

    bool create();
    // A path the library can open, for reading or for writing anew.
    const std::string& path() const { return path_; }
    // Copies all of standard input into the file.
    bool fill_from_standard_input();
    // Copies the file, as it is now, byte for byte to `descriptor`: one the
    // tool has open for writing, standard output (kStandardOutput) or, on
    // POSIX systems, another that an output path led to.
    bool copy_to(int descriptor);
    // Copies it so to the device or pipe at `path`, opened for writing.
    bool copy_to_device(const std::string& path);

private:
    std::string path_;
#ifdef _WIN32
    bool created_ = false;
#else
    int descriptor_ = -1;
    bool named_ = false;  // kept its name: the system has no descriptor paths
#endif
};

enum class Copied { ok, unreadable, unwritable };

// Copies the file at `path` to standard output, byte for byte.
Copied copy_file_to_standard_output(const std::string& path);

}  // namespace inicodec_cli

#endif
