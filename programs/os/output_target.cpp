// Output paths followed link by link: through std::filesystem on Windows,
// lstat() on POSIX systems, where /dev/stdout and /dev/fd/N are told apart.
#include "os/output_target.h"

#include "os/spelling.h"

#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#endif

namespace inicodec_cli {
namespace {

namespace fs = std::filesystem;

// Symbolic links followed from one output path before it counts as a loop.
constexpr int kMaxLinkHops = 40;

}  // namespace

#ifdef _WIN32

bool resolve_output(const std::string& path, OutputTarget& target) {
    fs::path current = native_path(path);
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code ec;
        const fs::file_status own = fs::symlink_status(current, ec);
        if (fs::is_symlink(own)) {
            const fs::path link = fs::read_symlink(current, ec);
            if (ec) return false;
            current = link.is_absolute() ? link : current.parent_path() / link;
            continue;
        }
        target.descriptor = -1;
        if (fs::exists(own) && !fs::is_regular_file(own)) {
            target.kind = OutputTarget::Kind::device;
            target.path = path;
        } else {
            target.kind = OutputTarget::Kind::file;
            target.path = narrow_path(current);
            target.exists = fs::exists(own);
        }
        return true;
    }
    return false;
}

#else

namespace {

bool all_digits(const std::string& text, std::size_t from, std::size_t to) {
    if (from >= to) return false;
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// Whether `link` is one of a process's descriptor links (/proc/PID/fd/N,
// where /dev/stdout and /dev/fd/N lead on Linux). Opening one opens the file
// behind it afresh, so writing through it would truncate a file that the
// descriptor appends to; the tool writes through its own descriptor instead.
bool descriptor_link(const fs::path& link, bool& own, int& descriptor) {
    char* folder = realpath(link.parent_path().empty() ? "." : link.parent_path().c_str(), nullptr);
    if (folder == nullptr) return false;
    const std::string resolved = folder;
    std::free(folder);
    const std::string name = link.filename().string();
    const std::string proc = "/proc/";
    if (resolved.compare(0, proc.size(), proc) != 0 || !all_digits(name, 0, name.size()) || name.size() > 9) {
        return false;
    }
    // "/proc/PID/fd" or "/proc/PID/task/TID/fd".
    const std::size_t pid_end = resolved.find('/', proc.size());
    if (pid_end == std::string::npos || !all_digits(resolved, proc.size(), pid_end)) return false;
    const std::string rest = resolved.substr(pid_end);
    const std::string task = "/task/";
    const bool thread_folder = rest.compare(0, task.size(), task) == 0 && rest.size() > task.size() + 3 &&
                               rest.compare(rest.size() - 3, 3, "/fd") == 0 &&
                               all_digits(rest, task.size(), rest.size() - 3);
    if (rest != "/fd" && !thread_folder) return false;
    own = resolved.substr(proc.size(), pid_end - proc.size()) == std::to_string(static_cast<unsigned long>(getpid()));
    descriptor = std::stoi(name);
    return true;
}

}  // namespace

bool resolve_output(const std::string& path, OutputTarget& target) {
    fs::path current(path);
    target.descriptor = -1;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat status {};
        const bool found = lstat(current.c_str(), &status) == 0;
        if (!found || S_ISREG(status.st_mode)) {
            // A file to replace, or a new one to create (or a path that
            // fails when the file is created, with the reason then).
            target.kind = OutputTarget::Kind::file;
            target.path = current.string();
            target.exists = found;
            return true;
        }
        if (!S_ISLNK(status.st_mode)) {
            target.kind = OutputTarget::Kind::device;
            target.path = path;
            return true;
        }
        bool own = false;
        int descriptor = -1;
        if (descriptor_link(current, own, descriptor)) {
            struct stat opened {};
            if (own && fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode)) {
                target.kind = OutputTarget::Kind::descriptor;
                target.descriptor = descriptor;
            } else {
                target.kind = OutputTarget::Kind::device;  // a pipe or terminal behind it: opened as named
            }
            target.path = path;
            return true;
        }
        std::error_code ec;
        const fs::path link = fs::read_symlink(current, ec);
        if (ec) return false;
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
    return false;
}

#endif

}  // namespace inicodec_cli
