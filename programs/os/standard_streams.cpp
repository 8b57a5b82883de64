// Private temporary files standing in for standard input and output, the
// guard on the standard descriptors, and files copied to standard output,
// all through one copy loop on each system.
#include "os/standard_streams.h"

#include "os/spelling.h"
#include "os/windows_api.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#endif

namespace inicodec_cli {

#ifdef _WIN32

UnnamedFile::~UnnamedFile() {
    if (created_) DeleteFileA(path_.c_str());
}

bool UnnamedFile::create() {
    std::error_code ec;
    const std::string folder = narrow_path(std::filesystem::temp_directory_path(ec));
    char name[MAX_PATH];
    if (ec || GetTempFileNameA(folder.c_str(), "ini", 0, name) == 0) return false;
    path_ = name;
    created_ = true;
    return true;
}

namespace {
bool copy_stream(std::FILE* from, std::FILE* to) {
    char buffer[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, from);
        if (got != 0 && std::fwrite(buffer, 1, got, to) != got) return false;
        if (got < sizeof buffer) return !std::ferror(from) && std::fflush(to) == 0;
    }
}
}  // namespace

bool UnnamedFile::fill_from_standard_input() {
    // Bytes as they are: no CR LF folding, no end at Ctrl-Z.
    _setmode(_fileno(stdin), _O_BINARY);
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    if (file == nullptr) return false;
    const bool copied = copy_stream(stdin, file);
    return std::fclose(file) == 0 && copied;
}

bool UnnamedFile::copy_to(int descriptor) {
    // No descriptor paths here: standard output is the one descriptor output.
    if (descriptor != _fileno(stdout)) return false;
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    std::FILE* file = std::fopen(path_.c_str(), "rb");
    if (file == nullptr) return false;
    const bool copied = copy_stream(file, stdout);
    std::fclose(file);
    return copied;
}

bool is_terminal(int descriptor) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool UnnamedFile::copy_to_device(const std::string& path) {
    std::FILE* file = std::fopen(path_.c_str(), "rb");
    if (file == nullptr) return false;
    std::FILE* device = std::fopen(path.c_str(), "wb");
    const bool copied = device != nullptr && copy_stream(file, device);
    std::fclose(file);
    return device != nullptr && std::fclose(device) == 0 && copied;
}

namespace {
bool has_no_handle(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}
}  // namespace

bool guard_standard_descriptors(ClosedStreams& closed) {
    closed.input = has_no_handle(STD_INPUT_HANDLE);
    closed.output = has_no_handle(STD_OUTPUT_HANDLE);
    closed.error = has_no_handle(STD_ERROR_HANDLE);
    return true;
}

Copied copy_file_to_standard_output(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return Copied::unreadable;
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    const bool copied = copy_stream(file, stdout);
    const bool unreadable = std::ferror(file) != 0;
    std::fclose(file);
    return copied ? Copied::ok : unreadable ? Copied::unreadable : Copied::unwritable;
}

#else

UnnamedFile::~UnnamedFile() {
    if (named_) unlink(path_.c_str());
    if (descriptor_ >= 0) ::close(descriptor_);
}

bool UnnamedFile::create() {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) return false;
    std::string name = (folder / ".inicodec-stream-XXXXXX").string();
    const int descriptor = mkstemp(&name[0]);  // private: mode 0600
    if (descriptor < 0) return false;
    descriptor_ = descriptor;
#ifdef __linux__
    // Opening this path opens the file anew, at offset 0.
    path_ = "/proc/self/fd/" + std::to_string(descriptor);
#else
    path_ = "/dev/fd/" + std::to_string(descriptor);
#endif
    if (access(path_.c_str(), R_OK | W_OK) == 0) {
        unlink(name.c_str());
    } else {
        // No descriptor paths (no /proc mounted): the name stays until the end.
        path_ = name;
        named_ = true;
    }
    return true;
}

namespace {
// The one copy loop: all that `from` has left to read goes to `to`, each
// call made again when a signal interrupts it.
Copied copy_descriptor(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Copied::unreadable;
        if (got == 0) return Copied::ok;
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = write(to, buffer + written, static_cast<std::size_t>(got - written));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return Copied::unwritable;
            written += put;
        }
    }
}
}  // namespace

bool UnnamedFile::fill_from_standard_input() {
    // Where the descriptor path shares this offset (not Linux), the reader starts at 0.
    return copy_descriptor(STDIN_FILENO, descriptor_) == Copied::ok && lseek(descriptor_, 0, SEEK_SET) == 0;
}

bool UnnamedFile::copy_to(int descriptor) {
    std::fflush(stdout);
    // From the start, wherever a shared offset was left by the library's writing.
    return lseek(descriptor_, 0, SEEK_SET) == 0 && copy_descriptor(descriptor_, descriptor) == Copied::ok;
}

bool UnnamedFile::copy_to_device(const std::string& path) {
    const int device = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (device < 0) return false;
    const bool copied = copy_to(device);
    return ::close(device) == 0 && copied;
}

bool is_terminal(int descriptor) { return isatty(descriptor) == 1; }

bool guard_standard_descriptors(ClosedStreams& closed) {
    bool* const flags[] = {&closed.input, &closed.output, &closed.error};
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        *flags[descriptor] = true;
        // A new descriptor takes the lowest free number: this one, as those
        // below it are open by now.
        const int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != descriptor) {
            if (opened >= 0) ::close(opened);
            return false;
        }
    }
    return true;
}

Copied copy_file_to_standard_output(const std::string& path) {
    // Non-blocking: a pipe put where the file was must not hang the open.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return Copied::unreadable;
    std::fflush(stdout);
    const Copied copied = copy_descriptor(descriptor, STDOUT_FILENO);
    ::close(descriptor);
    return copied;
}

#endif

}  // namespace inicodec_cli
