// A host's view of the library: load it by name at run time, find the three
// exports, convert the golden inputs and compare every output byte for byte,
// so the Linux and Windows builds are held to the same files.
#include "inicodec.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

namespace fs = std::filesystem;
using inicodec_test::Bytes;
using inicodec_test::read_file;
using inicodec_test::write_file;
// The type a host declares for every export: cdecl, two narrow paths.
using Conversion = int32_t(INICODEC_CALL*)(const char*, const char*);

const char* const kExportNames[] = {"BINIToFile", "CharToFile", "FileToChar"};

// The library, loaded as a host loads it and unloaded at the end.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const char* name) {
#ifdef _WIN32
        handle_ = LoadLibraryA(name);
#else
        handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
#endif
    }
    ~LoadedLibrary() {
        if (handle_ == nullptr) return;
#ifdef _WIN32
        FreeLibrary(handle_);
#else
        dlclose(handle_);
#endif
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }

    Conversion find(const char* name) const {
#ifdef _WIN32
        return reinterpret_cast<Conversion>(reinterpret_cast<void*>(GetProcAddress(handle_, name)));
#else
        return reinterpret_cast<Conversion>(dlsym(handle_, name));
#endif
    }

#ifdef _WIN32
    Conversion find(unsigned ordinal) const {
        return reinterpret_cast<Conversion>(
            reinterpret_cast<void*>(GetProcAddress(handle_, MAKEINTRESOURCEA(ordinal))));
    }
#endif

private:
#ifdef _WIN32
    HMODULE handle_ = nullptr;
#else
    void* handle_ = nullptr;
#endif
};

class GoldenHost : public testing::Test {
protected:
    static void SetUpTestSuite() { library_ = new LoadedLibrary(INICODEC_HOST_LIBRARY); }
    static void TearDownTestSuite() {
        delete library_;
        library_ = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(library_->loaded()) << "cannot load " << INICODEC_HOST_LIBRARY; }

    Conversion function(const char* name) const { return library_->find(name); }

    static LoadedLibrary* library_;
    inicodec_test::TempDir work_;
};

LoadedLibrary* GoldenHost::library_ = nullptr;

TEST_F(GoldenHost, FindsExactlyTheThreePlainNames) {
    for (const char* name : kExportNames) EXPECT_NE(function(name), nullptr) << name;
    // cdecl names stay undecorated: no leading underscore, no @8 suffix.
    for (const char* name : {"_BINIToFile", "BINIToFile@8", "_BINIToFile@8", "binitofile"})
        EXPECT_EQ(function(name), nullptr) << name;
}

#ifdef _WIN32
TEST_F(GoldenHost, OrdinalsFollowTheNamesAlphabetically) {
    for (unsigned ordinal = 1; ordinal <= 3; ++ordinal) {
        Conversion by_ordinal = library_->find(ordinal);
        EXPECT_NE(by_ordinal, nullptr) << ordinal;
        EXPECT_EQ(by_ordinal, function(kExportNames[ordinal - 1])) << ordinal;
    }
    EXPECT_EQ(library_->find(4u), nullptr);
}

// Paths are narrow strings in the ANSI code page: a byte above 0x7F must
// name the file that the code page maps it to.
TEST_F(GoldenHost, NarrowPathsUseTheAnsiCodePage) {
    const std::string narrow_name = "caf\xE9.kvs";
    wchar_t wide_name[16] = {};
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow_name.c_str(), -1, wide_name, 16) == 0)
        GTEST_SKIP() << "code page " << GetACP() << " has no character for 0xE9";
    const std::string plain = work_ / "plain.txt";
    write_file(plain, "text");
    // Joined as bytes: std::filesystem would take the narrow name as UTF-8.
    const std::string narrow_path = work_.path().string() + "\\" + narrow_name;
    ASSERT_EQ(function("FileToChar")(plain.c_str(), narrow_path.c_str()), INICODEC_OK);
    EXPECT_TRUE(fs::exists(work_.path() / wide_name)) << "code page " << GetACP();
}
#endif

// One golden case: a conversion of a file in the golden folder, its result,
// and either the expected output file or, for a refusal, no output at all.
struct GoldenCase {
    const char* function;
    const char* input;
    int32_t result;
    const char* expected;  // nullptr: the output path is left untouched
};

std::ostream& operator<<(std::ostream& os, const GoldenCase& c) { return os << c.function << "(" << c.input << ")"; }

const GoldenCase kGoldenCases[] = {
    {"BINIToFile", "../../examples/window.bini", INICODEC_OK, "window.ini"},
    {"BINIToFile", "sampler.bini", INICODEC_OK, "sampler.ini"},
    {"BINIToFile", "bad_type.bini", INICODEC_BAD_VALUE_TYPE, "bad_type.ini"},
    {"BINIToFile", "bad_name.bini", INICODEC_MALFORMED_BINI, "bad_name.ini"},
    {"BINIToFile", "lower_magic.bini", INICODEC_NOT_BINI, nullptr},
    {"FileToChar", "plain.txt", INICODEC_OK, "plain.kvs"},
    {"FileToChar", "refused.txt", INICODEC_UNSCRAMBLABLE_TEXT, nullptr},
    {"CharToFile", "plain.kvs", INICODEC_OK, "plain_back.txt"},
    {"CharToFile", "foreign.kvs", INICODEC_OK, "foreign.txt"},
    {"CharToFile", "short.kvs", INICODEC_OK, ""},  // an empty output
};

class GoldenOutput : public GoldenHost, public testing::WithParamInterface<GoldenCase> {};

TEST_P(GoldenOutput, MatchesByteForByte) {
    const GoldenCase& c = GetParam();
    const bool scrambling = std::string(c.function) != "BINIToFile";
    const unsigned char built_key[] = {INICODEC_TEST_SCRAMBLE_KEY};
    if (scrambling && std::memcmp(built_key, "Morl", 4) != 0)
        GTEST_SKIP() << "the scrambled goldens are made with the default key";

    const fs::path golden = INICODEC_GOLDEN_DIR;
    const std::string input = (golden / c.input).string();
    const std::string output = work_ / "output";
    const Bytes sentinel = "an existing output\r\n";
    write_file(output, sentinel);

    Conversion convert = function(c.function);
    ASSERT_NE(convert, nullptr);
    // Twice: the same input gives the same result and the same bytes.
    for (int call = 0; call < 2; ++call) {
        ASSERT_EQ(convert(input.c_str(), output.c_str()), c.result) << "call " << call;
        const Bytes expected = c.expected == nullptr ? sentinel
                               : *c.expected == '\0' ? Bytes()
                                                     : read_file(golden / c.expected);
        ASSERT_EQ(read_file(output), expected) << "call " << call;
    }
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenOutput, testing::ValuesIn(kGoldenCases));

}  // namespace
