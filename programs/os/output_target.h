// Where an output path leads: a file to replace or create, a device or pipe
// to write directly, or one of the tool's own open descriptors.
#ifndef INICODEC_PROGRAMS_OS_OUTPUT_TARGET_H
#define INICODEC_PROGRAMS_OS_OUTPUT_TARGET_H

#include <string>

namespace inicodec_cli {

struct OutputTarget {
    enum class Kind {
        file,        // a regular file to replace, or a new file to create, at `path` (links followed)
        device,      // a device, pipe or socket: written directly through the path as given
        descriptor,  // one of the tool's own open descriptors, written through and never reopened:
                     // here /dev/stdout or /dev/fd/N open on a regular file (and standard output, -c)
    };
    Kind kind = Kind::file;
    std::string path;
    bool exists = false;  // file: something is at `path` already
    int descriptor = -1;
};

// Finds where `path` leads without resolving what it names behind a device
// or descriptor. False for a chain of symbolic links that does not end.
bool resolve_output(const std::string& path, OutputTarget& target);

}  // namespace inicodec_cli

#endif
