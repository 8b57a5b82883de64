/* The plain stdio BINI converter (plain_stdio.c) as a program of its own, for
 * the large-file runs: `stdio_bini IN OUT` */
#include <stdint.h>

int32_t BINIToFile(const char* input_path, const char* output_path);

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    return BINIToFile(argv[1], argv[2]) == 0 ? 0 : 1;
}
