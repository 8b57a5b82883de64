/* The comparison for the three exports: the obvious C stdio programs (fread
 * per record, fprintf per value, getc and putc per text byte), with the same
 * output bytes as the library on the benchmark's inputs (well-formed BINI,
 * 7-bit text). Built as a library with the exports' names, loaded the way a
 * host loads inicodec, and linked into `stdio_bini`. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#define PLAIN_EXPORT __declspec(dllexport)
#else
#define PLAIN_EXPORT __attribute__((visibility("default")))
#endif

static int read_u16(FILE* in, unsigned* v) {
    unsigned char b[2];
    if (fread(b, 1, 2, in) != 2) return 0;
    *v = b[0] | (unsigned)b[1] << 8;
    return 1;
}

static int read_u32(FILE* in, uint32_t* v) {
    unsigned char b[4];
    if (fread(b, 1, 4, in) != 4) return 0;
    *v = b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    return 1;
}

/* Writes a NUL-terminated string, storing LF as CR LF. */
static void put_text(const char* s, FILE* out) {
    for (; *s; ++s) {
        if (*s == '\n') putc('\r', out);
        putc(*s, out);
    }
}

PLAIN_EXPORT int32_t BINIToFile(const char* input_path, const char* output_path) {
    FILE* in = fopen(input_path, "rb");
    if (!in) return -2;
    fseek(in, 0, SEEK_END);
    long size = ftell(in);
    fseek(in, 0, SEEK_SET);
    char magic[4];
    uint32_t version, block_offset;
    if (fread(magic, 1, 4, in) != 4 || memcmp(magic, "BINI", 4) != 0 || !read_u32(in, &version) || version != 1 ||
        !read_u32(in, &block_offset)) {
        fclose(in);
        return 1;
    }
    FILE* out = fopen(output_path, "wb");
    if (!out) {
        fclose(in);
        return -3;
    }
    size_t block_size = (size_t)(size - (long)block_offset);
    char* block = malloc(block_size + 1);
    fseek(in, block_offset, SEEK_SET);
    block_size = fread(block, 1, block_size, in);
    block[block_size] = '\0';
    fseek(in, 12, SEEK_SET);
    int32_t status = 0;
    while (status == 0 && ftell(in) < (long)block_offset) {
        unsigned name, entries;
        if (!read_u16(in, &name) || !read_u16(in, &entries)) break;
        fputc('[', out);
        put_text(block + name, out);
        fputs("]\r\n", out);
        for (unsigned e = 0; e < entries && status == 0; ++e) {
            int count;
            if (!read_u16(in, &name) || (count = getc(in)) == EOF) {
                status = -5;
                break;
            }
            put_text(block + name, out);
            if (count == 0) {
                fputs("\r\n", out);
                continue;
            }
            fputs(" = ", out);
            for (int v = 0; v < count; ++v) {
                int type = getc(in);
                uint32_t datum;
                if (type == EOF || !read_u32(in, &datum)) {
                    status = -5;
                    break;
                }
                if (type == 1) {
                    fprintf(out, "%d", (int32_t)datum);
                } else if (type == 2) {
                    float f;
                    memcpy(&f, &datum, sizeof f);
                    fprintf(out, "%f", (double)f);
                } else if (type == 3) {
                    put_text(block + datum, out);
                } else {
                    status = -1;
                    break;
                }
                fputs(v + 1 < count ? ", " : "\r\n", out);
            }
        }
        fputs("\r\n", out);
    }
    free(block);
    fclose(in);
    if (fclose(out) != 0) return -3;
    return status;
}

/* Scrambled text: "KVS1", then each text byte XOR ((key[i % 4] + i) % 256 | 0x80). */
static const unsigned char kKey[4] = {'M', 'o', 'r', 'l'};

static int keystream(unsigned long i) { return ((kKey[i % 4] + i) & 0xFF) | 0x80; }

/* One byte in text mode: CR LF as LF, 0x1A ends the text. */
static int text_getc(FILE* in) {
    int c = getc(in);
    if (c == 0x1A) {
        fseek(in, 0, SEEK_END);
        return EOF;
    }
    if (c != '\r') return c;
    int next = getc(in);
    if (next == '\n') return '\n';
    if (next != EOF) ungetc(next, in);
    return '\r';
}

/* One byte in text mode: LF stored as CR LF. */
static void text_putc(int c, FILE* out) {
    if (c == '\n') putc('\r', out);
    putc(c, out);
}

static int32_t mask_file(const char* input_path, const char* output_path, int scramble) {
    FILE* in = fopen(input_path, "rb");
    if (!in) return -2;
    FILE* out = fopen(output_path, "wb");
    if (!out) {
        fclose(in);
        return -3;
    }
    if (scramble) {
        fputs("KVS1", out);
    } else {
        for (int skipped = 0; skipped < 4 && text_getc(in) != EOF; ++skipped) {}
    }
    unsigned long i = 0;
    for (int c; (c = text_getc(in)) != EOF; ++i) text_putc(c ^ keystream(i), out);
    fclose(in);
    return fclose(out) == 0 ? 0 : -3;
}

PLAIN_EXPORT int32_t CharToFile(const char* input_path, const char* output_path) {
    return mask_file(input_path, output_path, 0);
}

PLAIN_EXPORT int32_t FileToChar(const char* input_path, const char* output_path) {
    return mask_file(input_path, output_path, 1);
}
