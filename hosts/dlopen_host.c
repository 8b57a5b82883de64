/* A Linux host that loads libinicodec at run time and calls one of its functions.
 *   cc dlopen_host.c -o dlopen_host -ldl    (needs neither the header nor the library to build)
 *   ./dlopen_host BINIToFile window.bini window.ini */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

typedef int32_t (*InicodecConversion)(const char* input_path, const char* output_path);

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: dlopen_host BINIToFile|CharToFile|FileToChar INPUT OUTPUT\n");
        return 2;
    }
    /* By its SONAME: any 1.x library serves a host written for 1.0. */
    void* library = dlopen("libinicodec.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    InicodecConversion convert = (InicodecConversion)dlsym(library, argv[1]);
    if (convert == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        dlclose(library);
        return 2;
    }
    int32_t result = convert(argv[2], argv[3]);
    dlclose(library);
    printf("%s: %d\n", argv[1], (int)result);
    return result == 0 ? 0 : 1;
}
