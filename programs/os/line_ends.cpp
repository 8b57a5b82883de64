// CR LF folded into LF, in pieces and in a file rewritten over itself.
// Offsets of 64 bits on 32-bit POSIX systems too, for texts past 2 GiB.
#define _FILE_OFFSET_BITS 64
#include "os/line_ends.h"

#include "os/spelling.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace inicodec_cli {
namespace {

// Seeks with 64-bit offsets, for texts past 2 GiB where long has 32 bits.
bool seek_to(std::FILE* file, std::uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::size_t CrLfFolder::fold(const char* in, std::size_t size, char* out) {
    std::size_t put = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = in[i];
        if (pending_cr_) {
            pending_cr_ = false;
            if (c == '\n') {
                out[put++] = '\n';
                continue;
            }
            out[put++] = '\r';
        }
        if (c == '\r') {
            pending_cr_ = true;
        } else {
            out[put++] = c;
        }
    }
    return put;
}

std::size_t CrLfFolder::finish(char* out) {
    if (!pending_cr_) return 0;
    pending_cr_ = false;
    out[0] = '\r';
    return 1;
}

bool fold_line_ends(const std::string& path) {
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r+b"));
    if (file == nullptr) return false;
    const auto in = std::make_unique<char[]>(kPiece);
    const auto out = std::make_unique<char[]>(kPiece + 1);
    CrLfFolder folder;
    std::uint64_t read_at = 0;
    std::uint64_t write_at = 0;  // never past read_at: each piece folds to as many bytes or fewer, plus a CR held
    for (bool at_end = false; !at_end;) {
        if (!seek_to(file.get(), read_at)) return false;
        const std::size_t got = std::fread(in.get(), 1, kPiece, file.get());
        if (std::ferror(file.get())) return false;
        at_end = got < kPiece;
        read_at += got;
        std::size_t size = folder.fold(in.get(), got, out.get());
        if (at_end) size += folder.finish(out.get() + size);
        // Stdio needs a seek between a read and a write.
        if (!seek_to(file.get(), write_at) || std::fwrite(out.get(), 1, size, file.get()) != size) return false;
        write_at += size;
    }
    if (std::fclose(file.release()) != 0) return false;
    std::error_code ec;
    std::filesystem::resize_file(native_path(path), write_at, ec);
    return !ec;
}

}  // namespace inicodec_cli
