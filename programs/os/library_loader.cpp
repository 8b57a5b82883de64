// Run-time loading of the library (dlopen/dlsym on POSIX systems,
// LoadLibrary/GetProcAddress on Windows), looked for first in the
// executable's own folder.
#include "os/library_loader.h"

#include "os/spelling.h"
#include "os/windows_api.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <dlfcn.h>
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif
#endif

namespace inicodec_cli {
namespace {

#define INICODEC_CLI_STR2(x) #x
#define INICODEC_CLI_STR(x) INICODEC_CLI_STR2(x)

// The library's file names, the versioned one first: a host asks for the
// major version of the library it was built against.
#if defined(_WIN32)
const char* const kLibraryNames[] = {"inicodec.dll"};
#elif defined(__APPLE__)
const char* const kLibraryNames[] = {"libinicodec." INICODEC_CLI_STR(INICODEC_LIBRARY_VERSION_MAJOR) ".dylib",
                                     "libinicodec.dylib"};
#else
const char* const kLibraryNames[] = {"libinicodec.so." INICODEC_CLI_STR(INICODEC_LIBRARY_VERSION_MAJOR),
                                     "libinicodec.so"};
#endif

// The installed library folder, relative to the installed executable's.
#ifndef INICODEC_CLI_RELATIVE_LIBDIR
#define INICODEC_CLI_RELATIVE_LIBDIR "../lib"
#endif

#ifdef _WIN32
void* open_library(const std::string& path, std::string& error) {
    // With a full path, the DLL's own dependencies are searched for beside
    // it; a bare name goes through the system's search.
    const bool has_folder = path.find_first_of("\\/") != std::string::npos;
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, has_folder ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
    if (module == nullptr) error = "Windows error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}

void* find_export(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void close_library(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void* open_library(const std::string& path, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "unknown error";
    }
    return handle;
}

void* find_export(void* handle, const char* name) { return dlsym(handle, name); }

void close_library(void* handle) { dlclose(handle); }
#endif

// The folder holding the running executable, where the library is looked
// for first; empty when it cannot be told.
std::string executable_folder() {
#if defined(_WIN32)
    char buffer[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) return {};
    return narrow_path(native_path(std::string(buffer, length)).parent_path());
#elif defined(__APPLE__)
    char buffer[4096];
    uint32_t size = sizeof buffer;
    if (_NSGetExecutablePath(buffer, &size) != 0) return {};
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::canonical(buffer, ec);
    return ec ? std::string() : resolved.parent_path().string();
#else
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : resolved.parent_path().string();
#endif
}

// A data pointer from the loader turned into a function pointer: allowed on
// every platform that has dynamic libraries, and spelled so compilers agree.
ConvertFunction as_convert_function(void* symbol) {
    ConvertFunction function = nullptr;
    static_assert(sizeof function == sizeof symbol, "function and data pointers differ in size");
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

}  // namespace

LoadedLibrary::~LoadedLibrary() { unload(); }

void LoadedLibrary::unload() {
    if (handle_ != nullptr) close_library(handle_);
    handle_ = nullptr;
    exports_ = LibraryExports{};
    path_.clear();
}

std::vector<std::string> LoadedLibrary::default_candidates() {
    std::vector<std::string> candidates;
    const std::string own_folder = executable_folder();
    if (!own_folder.empty()) {
        for (const char* name : kLibraryNames) {
            candidates.push_back((std::filesystem::path(own_folder) / name).string());
        }
        for (const char* name : kLibraryNames) {
            candidates.push_back(
                (std::filesystem::path(own_folder) / INICODEC_CLI_RELATIVE_LIBDIR / name).lexically_normal().string());
        }
    }
    for (const char* name : kLibraryNames) candidates.emplace_back(name);  // the system's search
    return candidates;
}

bool LoadedLibrary::try_load(const std::string& path, std::string& error) {
    unload();
    std::string reason;
    handle_ = open_library(path, reason);
    if (handle_ == nullptr) {
        error += "  " + path + ": " + reason + "\n";
        return false;
    }
    struct Wanted {
        const char* name;
        ConvertFunction LibraryExports::*slot;
    };
    const Wanted wanted[] = {{"BINIToFile", &LibraryExports::bini_to_file},
                             {"CharToFile", &LibraryExports::char_to_file},
                             {"FileToChar", &LibraryExports::file_to_char}};
    for (const Wanted& w : wanted) {
        void* symbol = find_export(handle_, w.name);
        if (symbol == nullptr) {
            error += "  " + path + ": has no export named " + w.name + "\n";
            unload();
            return false;
        }
        exports_.*w.slot = as_convert_function(symbol);
    }
    path_ = path;
    return true;
}

bool LoadedLibrary::load(const std::string& explicit_path, std::string& error) {
    error.clear();
    if (!explicit_path.empty()) {
        // A path names a file: made absolute, so a bare name is not searched for.
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(explicit_path, ec);
        return try_load(ec ? explicit_path : absolute.string(), error);
    }
    for (const std::string& candidate : default_candidates()) {
        if (try_load(candidate, error)) {
            error.clear();
            return true;
        }
    }
    return false;
}

}  // namespace inicodec_cli
