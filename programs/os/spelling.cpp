// Narrow spellings of the paths a folder walk finds.
#include "os/spelling.h"

#include "os/windows_api.h"

namespace inicodec_cli {

#ifdef _WIN32

namespace {

// `wide` in `code_page`; false when a character has no spelling there.
bool narrow(const std::wstring& wide, UINT code_page, std::string& out) {
    out.clear();
    // The conversion call rejects a length of 0, so an empty name is answered here.
    if (wide.empty()) return true;
    const bool utf8 = code_page == CP_UTF8;
    // Best-fit mappings ("é" as "e") would name another file: refused.
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    // Windows fails a UTF-8 conversion that is given this pointer, so UTF-8 passes null and relies
    // on the flag, which makes an unpaired surrogate an error.
    BOOL used_default = FALSE;
    const int size = static_cast<int>(wide.size());
    // This first call only measures: "é" needs 2 bytes in UTF-8 but 1 in code page 1252.
    const int needed =
        WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, nullptr, utf8 ? nullptr : &used_default);
    if (needed <= 0 || used_default) return false;
    out.resize(static_cast<std::size_t>(needed));
    const int written = WideCharToMultiByte(code_page, flags, wide.data(), size, &out[0], needed, nullptr,
                                            utf8 ? nullptr : &used_default);
    return written == needed && !used_default;
}

}  // namespace

std::filesystem::path native_path(const std::string& spelled) {
    if (spelled.empty()) return {};
    const int size = static_cast<int>(spelled.size());
    // With the length passed explicitly, no terminator is counted or written, so `wide` holds just
    // the name.
    const int needed = MultiByteToWideChar(CP_ACP, 0, spelled.data(), size, nullptr, 0);
    if (needed <= 0) return std::filesystem::path(spelled);
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_ACP, 0, spelled.data(), size, &wide[0], needed);
    return std::filesystem::path(wide);
}

std::string narrow_path(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    // Unlike narrow(), this sets no strict flags and so accepts substitutes; library_spelling() is
    // the one that refuses them.
    const int needed = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return path.string();
    std::string out(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), size, &out[0], needed, nullptr, nullptr);
    return out;
}

bool library_spelling(const std::filesystem::path& path, std::string& spelled, std::string& shown) {
    // GetACP() gives the real number of the code page. CP_ACP would never equal CP_UTF8 inside
    // narrow(), which would then choose the wrong flags where the process runs in UTF-8.
    if (narrow(path.native(), GetACP(), spelled)) return true;
    // Even UTF-8 fails for an unpaired surrogate, which Windows file names may contain.
    if (!narrow(path.native(), CP_UTF8, shown)) shown = "(a name of no spelling)";
    return false;
}

#else

std::filesystem::path native_path(const std::string& spelled) { return std::filesystem::path(spelled); }

std::string narrow_path(const std::filesystem::path& path) { return path.string(); }

// `shown` is left untouched, as on success in the Windows half.
bool library_spelling(const std::filesystem::path& path, std::string& spelled, std::string& /*shown*/) {
    spelled = path.string();
    return true;
}

#endif

}  // namespace inicodec_cli
