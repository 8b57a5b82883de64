/* Converts one BINI file through the installed library; exits with its result. */
#include <inicodec.h>

int main(int argc, char** argv) {
    if (argc != 3) return 100;
    return BINIToFile(argv[1], argv[2]) == INICODEC_OK ? 0 : 1;
}
