/* The floor of one conversion: a stand-in for the library whose three
 * functions only copy the input to the output (open, read, write, close, as
 * `cp` does per file), loaded the way a host loads inicodec. */
#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

static int32_t copy_file(const char* input_path, const char* output_path) {
    int in = open(input_path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return -2;
    int out = open(output_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        close(in);
        return -3;
    }
    char buffer[64 * 1024];
    int32_t result = 0;
    for (;;) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0) result = -2;
            break;
        }
        if (write(out, buffer, (size_t)got) != got) {
            result = -3;
            break;
        }
    }
    close(in);
    if (close(out) != 0) result = -3;
    return result;
}

__attribute__((visibility("default"))) int32_t BINIToFile(const char* in, const char* out) {
    return copy_file(in, out);
}
__attribute__((visibility("default"))) int32_t CharToFile(const char* in, const char* out) {
    return copy_file(in, out);
}
__attribute__((visibility("default"))) int32_t FileToChar(const char* in, const char* out) {
    return copy_file(in, out);
}
