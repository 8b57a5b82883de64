// Files opened through the platform's own API, always in binary mode: the
// library does its text-mode translation itself, so bytes match everywhere.
#ifndef INICODEC_FRAME_FILE_IO_H
#define INICODEC_FRAME_FILE_IO_H

#include "byte_io.h"

namespace inicodec {

#ifdef _WIN32
using NativeFile = void*;  // a Win32 HANDLE
#else
using NativeFile = int;  // a POSIX file descriptor
#endif

// An input file, open for reading; closed by its destructor.
class InputFile final : public ByteSource {
public:
    InputFile() = default;
    ~InputFile() override;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens an existing regular file (not a directory) for reading.
    bool open(const char* path);
    bool is_open() const;
    // A regular file, which reads the same bytes again after a seek (a
    // device or pipe need not).
    bool is_regular() const { return regular_; }

    // A regular file that has delivered every byte it held when opened and
    // then fewer than asked is at its end: later reads return 0 at once,
    // without asking the system again, until the next seek.
    std::ptrdiff_t read(std::uint8_t* dst, std::size_t capacity) override;
    bool seek(std::uint64_t offset) override;
    // The size when the file was opened (taken once).
    bool size(std::uint64_t& out) override;

    // True when `path` names this same file: compared by identity (device
    // and inode, or volume serial and file index), so other spellings, hard
    // links and symbolic links are caught. False when `path` does not exist.
    bool is_same_file_as(const char* path) const;

private:
    NativeFile handle_{};
    bool open_ = false;
    bool regular_ = false;
    bool at_end_ = false;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
#ifndef _WIN32
    std::uint64_t device_ = 0;  // the file's identity, for is_same_file_as
    std::uint64_t inode_ = 0;
#endif
};

// An output file, created or truncated; closed by close() or the destructor.
class OutputFile final : public ByteSink {
public:
    OutputFile() = default;
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool create(const char* path);
    // Creates the file only where nothing exists yet (not even a link).
    enum class NewFile { kCreated, kExists, kFailed };
    NewFile create_new(const char* path);
    // Opens, as it is, an existing output that stores no bytes of its own:
    // a device (/dev/null, /dev/full), a pipe or a socket. Writing there
    // loses nothing that was kept, so no check need come first. False,
    // leaving nothing open, for a regular file (not opened at all, so not
    // touched), a missing path or a failed open.
    bool open_unstored(const char* path);
    // Closes and deletes a file made by create_new(): the call it served
    // failed, and a file it made must not stay behind. A file that another
    // process has since put at `path` is left alone.
    void discard(const char* path);
    bool write(const std::uint8_t* src, std::size_t count) override;
    // Closes the file; false when the close reports an error (data lost).
    bool close();

private:
    NativeFile handle_{};
    bool open_ = false;
};

// Opens `output_path` as the output of a conversion of `input`, as the
// library's conversions all do, and returns their result for it: INICODEC_OK,
// INICODEC_SAME_FILE or INICODEC_OUTPUT_ERROR. A path where nothing exists
// yet is created at once (a new file cannot be the input); an existing one is
// refused (INICODEC_SAME_FILE) when it names the input itself, which
// truncating would destroy before it is read, and truncated otherwise. A null
// path fails.
std::int32_t open_output(const InputFile& input, const char* output_path, OutputFile& output);

}  // namespace inicodec

#endif
