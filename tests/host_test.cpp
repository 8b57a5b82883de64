// A host's view: load the built library by name at run time, find the three
// exports in its table and convert, as a program that ships without linking
// against inicodec does.
#include "inicodec.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using inicodec_test::Bytes;
using inicodec_test::read_file;
using inicodec_test::TempDir;
using inicodec_test::write_file;

using Conversion = std::int32_t (*)(const char*, const char*);

// The library as the dynamic loader finds it by its SONAME.
struct LoadedLibrary {
    void* handle = dlopen("libinicodec.so.1", RTLD_NOW | RTLD_LOCAL);
    ~LoadedLibrary() {
        if (handle) dlclose(handle);
    }
    Conversion find(const char* name) const {
        return reinterpret_cast<Conversion>(dlsym(handle, name));
    }
};

TEST(Host, LoadsTheLibraryByNameAndConvertsThroughEveryExport) {
    LoadedLibrary library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    const Conversion bini_to_file = library.find("BINIToFile");
    const Conversion char_to_file = library.find("CharToFile");
    const Conversion file_to_char = library.find("FileToChar");
    ASSERT_NE(bini_to_file, nullptr);
    ASSERT_NE(char_to_file, nullptr);
    ASSERT_NE(file_to_char, nullptr);
    EXPECT_EQ(library.find("convert_bini"), nullptr);  // internals stay hidden

    TempDir dir;
    const std::string ini = dir / "window.ini", scrambled = dir / "window.kvs", back = dir / "back.ini";
    const std::string bini = std::string(INICODEC_TEST_DATA) + "/window.bini";
    ASSERT_EQ(bini_to_file(bini.c_str(), ini.c_str()), INICODEC_OK);
    EXPECT_EQ(read_file(ini), read_file(std::string(INICODEC_TEST_DATA) + "/window.ini"));
    ASSERT_EQ(file_to_char(ini.c_str(), scrambled.c_str()), INICODEC_OK);
    EXPECT_EQ(read_file(scrambled).substr(0, 4), "KVS1");
    ASSERT_EQ(char_to_file(scrambled.c_str(), back.c_str()), INICODEC_OK);
    EXPECT_EQ(read_file(back), read_file(ini));
}

}  // namespace
