// The library as the dynamic loader finds it by its SONAME, as hosts that ship
// without linking against it load it: the three exports and nothing else.
// (The outputs, through the library loaded the same way: tests/golden_outputs_test.cpp.)
#include "inicodec.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using Conversion = std::int32_t (*)(const char*, const char*);

// The library as the dynamic loader finds it by its SONAME.
struct LoadedLibrary {
    void* handle = dlopen("libinicodec.so.1", RTLD_NOW | RTLD_LOCAL);
    ~LoadedLibrary() {
        if (handle) dlclose(handle);
    }
    Conversion find(const char* name) const { return reinterpret_cast<Conversion>(dlsym(handle, name)); }
};

TEST(Host, LoadsTheLibraryBySonameWithOnlyTheThreeExports) {
    LoadedLibrary library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    const Conversion bini_to_file = library.find("BINIToFile");
    const Conversion char_to_file = library.find("CharToFile");
    const Conversion file_to_char = library.find("FileToChar");
    ASSERT_NE(bini_to_file, nullptr);
    ASSERT_NE(char_to_file, nullptr);
    ASSERT_NE(file_to_char, nullptr);
    EXPECT_EQ(library.find("convert_bini"), nullptr);  // internals stay hidden
}

}  // namespace
