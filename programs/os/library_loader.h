// Loads the inicodec shared library at run time and finds its three exports
// by name, as any host does; the tool never links the library.
#ifndef INICODEC_PROGRAMS_OS_LIBRARY_LOADER_H
#define INICODEC_PROGRAMS_OS_LIBRARY_LOADER_H

#include "inicodec.h"

#include <string>
#include <vector>

namespace inicodec_cli {

// The shape of every export: input path, output path, result code.
using ConvertFunction = int32_t(INICODEC_CALL*)(const char* input_path, const char* output_path);

struct LibraryExports {
    ConvertFunction bini_to_file = nullptr;
    ConvertFunction char_to_file = nullptr;
    ConvertFunction file_to_char = nullptr;
};

class LoadedLibrary {
public:
    LoadedLibrary() = default;
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // Loads the library from `explicit_path` when it is not empty, else from
    // the first of default_candidates() that loads. On failure returns false
    // and describes every attempt in `error`.
    bool load(const std::string& explicit_path, std::string& error);

    const LibraryExports& exports() const { return exports_; }
    // The file that was loaded, as it was asked for.
    const std::string& path() const { return path_; }

    // Where the library is looked for: next to the executable, in the
    // installed library folder beside it, then a bare name for the system's
    // own search.
    static std::vector<std::string> default_candidates();

private:
    bool try_load(const std::string& path, std::string& error);
    void unload();

    void* handle_ = nullptr;
    std::string path_;
    LibraryExports exports_;
};

}  // namespace inicodec_cli

#endif
