/* The comparison for BINIToFile: the obvious C stdio program (fread per
 * record, fprintf per value, putc per string byte), with the same output
 * bytes as the library on well-formed input. `stdio_bini IN OUT` */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    FILE* in = fopen(argv[1], "rb");
    if (!in) return 1;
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
    FILE* out = fopen(argv[2], "wb");
    if (!out) {
        fclose(in);
        return 1;
    }
    size_t block_size = (size_t)(size - (long)block_offset);
    char* block = malloc(block_size + 1);
    fseek(in, block_offset, SEEK_SET);
    block_size = fread(block, 1, block_size, in);
    block[block_size] = '\0';
    fseek(in, 12, SEEK_SET);
    int status = 0;
    while (status == 0 && ftell(in) < (long)block_offset) {
        unsigned name, entries;
        if (!read_u16(in, &name) || !read_u16(in, &entries)) break;
        fputc('[', out);
        put_text(block + name, out);
        fputs("]\r\n", out);
        for (unsigned e = 0; e < entries && status == 0; ++e) {
            int count;
            if (!read_u16(in, &name) || (count = getc(in)) == EOF) { status = 1; break; }
            put_text(block + name, out);
            if (count == 0) {
                fputs("\r\n", out);
                continue;
            }
            fputs(" = ", out);
            for (int v = 0; v < count; ++v) {
                int type = getc(in);
                uint32_t datum;
                if (type == EOF || !read_u32(in, &datum)) { status = 1; break; }
                if (type == 1) {
                    fprintf(out, "%d", (int32_t)datum);
                } else if (type == 2) {
                    float f;
                    memcpy(&f, &datum, sizeof f);
                    fprintf(out, "%f", (double)f);
                } else if (type == 3) {
                    put_text(block + datum, out);
                } else {
                    status = 1;
                    break;
                }
                fputs(v + 1 < count ? ", " : "\r\n", out);
            }
        }
        fputs("\r\n", out);
    }
    free(block);
    fclose(in);
    if (fclose(out) != 0) return 1;
    return status;
}
