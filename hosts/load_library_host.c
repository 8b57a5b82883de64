/* A Windows host that loads inicodec.dll at run time and calls one of its functions.
 *   x86_64-w64-mingw32-gcc load_library_host.c -o load_library_host.exe    (or: cl load_library_host.c)
 *   load_library_host BINIToFile window.bini window.ini
 * Needs neither the header nor an import library to build. */
#include <stdint.h>
#include <stdio.h>
#include <windows.h>

/* cdecl on 32-bit Windows, stated here so that a host built with another default
 * convention (MSVC /Gz) still calls correctly; 64-bit Windows has one convention. */
typedef int32_t(__cdecl* InicodecConversion)(const char* input_path, const char* output_path);

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: load_library_host BINIToFile|CharToFile|FileToChar INPUT OUTPUT\n");
        return 2;
    }
    /* Windows looks beside the program first. */
    HMODULE library = LoadLibraryA("inicodec.dll");
    if (library == NULL) {
        fprintf(stderr, "cannot load inicodec.dll (error %lu)\n", GetLastError());
        return 2;
    }
    /* By name; by ordinal works too: 1, 2 and 3 in alphabetical order,
     * so GetProcAddress(library, MAKEINTRESOURCEA(1)) is BINIToFile. */
    InicodecConversion convert = (InicodecConversion)(void (*)(void))GetProcAddress(library, argv[1]);
    if (convert == NULL) {
        fprintf(stderr, "inicodec.dll has no function %s\n", argv[1]);
        FreeLibrary(library);
        return 2;
    }
    int32_t result = convert(argv[2], argv[3]);
    FreeLibrary(library);
    printf("%s: %d\n", argv[1], (int)result);
    return result == 0 ? 0 : 1;
}
