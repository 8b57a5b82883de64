/* A host linked with inicodec when it is built, calling one of its functions.
 *   Linux:  cc linked_host.c -o linked_host $(pkg-config --cflags --libs inicodec)
 *   MinGW:  gcc linked_host.c -o linked_host.exe -I PREFIX/include PREFIX/lib/libinicodec.dll.a
 *   MSVC:   lib /def:PREFIX\lib\inicodec.def /machine:x86 /out:inicodec.lib
 *           cl linked_host.c /I PREFIX\include inicodec.lib
 *   linked_host BINIToFile window.bini window.ini */
#include <inicodec.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: linked_host BINIToFile|CharToFile|FileToChar INPUT OUTPUT\n");
        return 2;
    }
    int32_t result;
    if (strcmp(argv[1], "BINIToFile") == 0) {
        result = BINIToFile(argv[2], argv[3]);
    } else if (strcmp(argv[1], "CharToFile") == 0) {
        result = CharToFile(argv[2], argv[3]);
    } else if (strcmp(argv[1], "FileToChar") == 0) {
        result = FileToChar(argv[2], argv[3]);
    } else {
        fprintf(stderr, "inicodec has no function %s\n", argv[1]);
        return 2;
    }
    printf("%s: %d\n", argv[1], (int)result);
    return result == INICODEC_OK ? 0 : 1;
}
