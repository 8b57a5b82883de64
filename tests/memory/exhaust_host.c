/* A C host that loads the library at run time and calls it with its address
 * space exhausted: every call must return -7 (out of memory) or succeed,
 * hold no file open afterwards, and leave the process alive and the library
 * working once memory is back.
 *
 *   exhaust_host LIBRARY WORK_DIR SCENARIO
 *
 * Scenarios:
 *   none      no memory left at all: the first allocation of each call fails
 *   sweep     a little memory left, more at each step, so that every
 *             allocation of a call, first to last, is in turn the one that fails
 *   thread    as `none`, from a thread the host started before memory ran out
 *   threads   48 threads calling at once with memory exhausted
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

typedef int32_t (*Conversion)(const char*, const char*);

enum { kOk = 0, kOutOfMemory = -7 };

/* Nothing below may allocate once memory is exhausted: messages go out
 * through write(2) from a buffer on the stack. */
static void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void say(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > (int)sizeof line - 1) n = (int)sizeof line - 1;
    if (n > 0 && write(2, line, (size_t)n) < 0) _exit(3);
}

static atomic_int failures = 0; /* counted on every thread */
#define CHECK(condition, ...)            \
    do {                                 \
        if (!(condition)) {              \
            say("FAILED: " __VA_ARGS__); \
            say("\n");                   \
            ++failures;                  \
        }                                \
    } while (0)

/* ---- Inputs ---------------------------------------------------------------- */

static char paths[8][4096];
enum { kSmallBini, kLargeBini, kLargeBlockBini, kSmallText, kLargeText, kSmallScrambled, kLargeScrambled, kInputs };

static void write_whole(const char* path, const unsigned char* bytes, size_t size) {
    FILE* file = fopen(path, "wb");
    if (file == NULL || fwrite(bytes, 1, size, file) != size || fclose(file) != 0) {
        say("cannot write %s\n", path);
        exit(2);
    }
}

static size_t put_u16(unsigned char* p, unsigned v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    return 2;
}
static size_t put_u32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
    return 4;
}

/* A BINI file of `sections` sections of 200 entries of 10 values each (about
 * 10 KB a section), then a string block of `block_size` bytes. */
static void make_bini(const char* path, unsigned sections, size_t block_size) {
    const size_t records = (size_t)sections * (4 + 200 * (3 + 10 * 5));
    const size_t size = 12 + records + block_size;
    unsigned char* bytes = calloc(size, 1);
    if (bytes == NULL) exit(2);
    unsigned char* p = bytes;
    memcpy(p, "BINI", 4);
    p += 4;
    p += put_u32(p, 1);
    p += put_u32(p, (uint32_t)(12 + records));
    for (unsigned s = 0; s < sections; ++s) {
        p += put_u16(p, 0);
        p += put_u16(p, 200);
        for (unsigned e = 0; e < 200; ++e) {
            p += put_u16(p, 8);
            *p++ = 10;
            for (unsigned v = 0; v < 10; ++v) {
                *p++ = (unsigned char)(1 + v % 3);
                p += put_u32(p, v % 3 == 2 ? 14u : s * 1000u + e * 10u + v);
            }
        }
    }
    /* The block: "section", "entry", "a string", then filler. */
    memcpy(p, "section\0entry\0a string", 23);
    memset(p + 23, 'x', block_size - 24);
    write_whole(path, bytes, size);
    free(bytes);
}

/* `size` bytes of text lines, CR LF ended. */
static void make_text(const char* path, size_t size) {
    unsigned char* bytes = malloc(size);
    if (bytes == NULL) exit(2);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = i % 64 == 62 ? '\r' : i % 64 == 63 ? '\n' : (unsigned char)('a' + i % 26);
    write_whole(path, bytes, size);
    free(bytes);
}

static void make_inputs(const char* dir) {
    static const char* const names[kInputs] = {"small.bini", "large.bini", "large_block.bini", "small.txt",
                                               "large.txt",  "small.kvs",  "large.kvs"};
    for (int i = 0; i < kInputs; ++i) snprintf(paths[i], sizeof paths[i], "%s/%s", dir, names[i]);
    make_bini(paths[kSmallBini], 2, 64);
    make_bini(paths[kLargeBini], 520, 64);          /* over 4 MiB of records: two threads */
    make_bini(paths[kLargeBlockBini], 1, 3u << 20); /* a string block of 3 MiB */
    make_text(paths[kSmallText], 5000);
    make_text(paths[kLargeText], (size_t)3 << 20); /* over 1 MiB: written behind */
}

/* ---- Calls ------------------------------------------------------------------ */

struct Call {
    const char* function;
    int input;
    Conversion convert;
};
static struct Call calls[] = {
    {"BINIToFile", kSmallBini, NULL},      {"BINIToFile", kLargeBini, NULL}, {"BINIToFile", kLargeBlockBini, NULL},
    {"FileToChar", kSmallText, NULL},      {"FileToChar", kLargeText, NULL}, {"CharToFile", kSmallScrambled, NULL},
    {"CharToFile", kLargeScrambled, NULL},
};
enum { kCalls = sizeof calls / sizeof calls[0] };

static void load(const char* library) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) {
        say("cannot load %s: %s\n", library, dlerror());
        exit(2);
    }
    for (int i = 0; i < kCalls; ++i) {
        calls[i].convert = (Conversion)dlsym(handle, calls[i].function);
        if (calls[i].convert == NULL) exit(2);
    }
}

static int open_files(void) {
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == NULL) return -1;
    while (readdir(fds) != NULL) ++count;
    closedir(fds);
    return count;
}

/* Runs call `i` into an output of its own (named after `tag`); FileToChar
 * gets a fresh output each time. */
static int32_t run_call(int i, const char* dir, unsigned tag) {
    char output[4200];
    snprintf(output, sizeof output, "%s/out_%d_%u", dir, i, tag);
    unlink(output);
    return calls[i].convert(paths[calls[i].input], output);
}

/* ---- Exhausting the address space ------------------------------------------- */

/* Blocks taken until malloc failed, chained through their first bytes. */
static void* taken = NULL;

static size_t address_space_now(void) {
    FILE* statm = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (statm == NULL || fscanf(statm, "%lu", &pages) != 1) exit(2);
    fclose(statm);
    return pages * (size_t)sysconf(_SC_PAGESIZE);
}

/* Caps the address space a little above what is mapped now, then takes
 * memory until malloc fails even for 16 bytes, and gives back `headroom`
 * bytes of address space. */
static void exhaust(size_t headroom) {
    struct rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = address_space_now() + ((size_t)64 << 20) + headroom;
    if (setrlimit(RLIMIT_AS, &limit) != 0) exit(2);
    void* reserve = NULL;
    if (headroom != 0) {
        reserve = mmap(NULL, headroom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (reserve == MAP_FAILED) exit(2);
    }
    for (size_t size = (size_t)1 << 20; size >= 16; size /= 2) {
        void* block;
        while ((block = malloc(size)) != NULL) {
            *(void**)block = taken;
            taken = block;
        }
    }
    if (reserve != NULL) munmap(reserve, headroom);
}

static void restore(void) {
    while (taken != NULL) {
        void* next = *(void**)taken;
        free(taken);
        taken = next;
    }
    struct rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_AS, &limit);
}

/* ---- Scenarios -------------------------------------------------------------- */

static const char* work_dir;

/* Every call with nothing left: -7 from each. */
static void call_each_exhausted(unsigned tag) {
    for (int i = 0; i < kCalls; ++i) {
        const int32_t result = run_call(i, work_dir, tag);
        CHECK(result == kOutOfMemory, "%s(%s) with no memory left returned %d, not -7", calls[i].function,
              paths[calls[i].input], (int)result);
    }
}

static pthread_barrier_t start_together;

static void* call_after_barrier(void* index) {
    const int i = (int)(intptr_t)index;
    pthread_barrier_wait(&start_together);
    const int32_t result = run_call(i % kCalls, work_dir, 100u + (unsigned)i);
    CHECK(result == kOutOfMemory || result == kOk, "%s on thread %d returned %d with memory exhausted",
          calls[i % kCalls].function, i, (int)result);
    return NULL;
}

static void scenario_none(void) {
    exhaust(0);
    call_each_exhausted(0);
    restore();
}

/* The headroom grows in 96 KiB steps, up to more than a call needs, so each
 * of a large input's buffers fails in some step (a small input's buffers are
 * sized by it, and all fail in the first step) and every step's call fails
 * at a later one or succeeds. */
static void scenario_sweep(void) {
    for (int i = 0; i < kCalls; ++i) {
        int out_of_memory = 0, succeeded = 0;
        for (size_t headroom = 0; headroom <= ((size_t)24 << 20) && succeeded < 2; headroom += (size_t)96 << 10) {
            exhaust(headroom);
            const int32_t result = run_call(i, work_dir, 0);
            restore();
            CHECK(result == kOutOfMemory || result == kOk, "%s(%s) with %zu KiB left returned %d", calls[i].function,
                  paths[calls[i].input], headroom >> 10, (int)result);
            if (result == kOutOfMemory) ++out_of_memory;
            if (result == kOk) ++succeeded;
        }
        say("%s(%s): out of memory in %d steps before it succeeded\n", calls[i].function, paths[calls[i].input],
            out_of_memory);
        CHECK(out_of_memory > 0 && succeeded > 0, "%s(%s): %d calls out of memory, %d succeeded", calls[i].function,
              paths[calls[i].input], out_of_memory, succeeded);
    }
}

/* A thread the host started with memory to spare calls each function once
 * memory is gone: its first call into the library comes after that. */
static void* call_each_after_barrier(void* unused) {
    (void)unused;
    pthread_barrier_wait(&start_together);
    call_each_exhausted(1);
    return NULL;
}

static void scenario_thread(void) {
    pthread_t thread;
    pthread_barrier_init(&start_together, NULL, 2);
    if (pthread_create(&thread, NULL, call_each_after_barrier, NULL) != 0) exit(2);
    exhaust(0);
    pthread_barrier_wait(&start_together);
    pthread_join(thread, NULL);
    restore();
    pthread_barrier_destroy(&start_together);
}

/* Many threads at once, each with a call of its own, with nothing left, then
 * with a little left for some of them. */
static void scenario_threads(void) {
    enum { kThreads = 48 };
    static const size_t headrooms[] = {0, (size_t)1 << 20, (size_t)4 << 20};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, (size_t)256 << 10);
    for (size_t round = 0; round < sizeof headrooms / sizeof headrooms[0]; ++round) {
        pthread_t threads[kThreads];
        pthread_barrier_init(&start_together, NULL, kThreads + 1);
        for (int i = 0; i < kThreads; ++i) {
            if (pthread_create(&threads[i], &attributes, call_after_barrier, (void*)(intptr_t)i) != 0) exit(2);
        }
        exhaust(headrooms[round]);
        pthread_barrier_wait(&start_together);
        for (int i = 0; i < kThreads; ++i) pthread_join(threads[i], NULL);
        restore();
        pthread_barrier_destroy(&start_together);
    }
    pthread_attr_destroy(&attributes);
}

int main(int argc, char** argv) {
    if (argc != 4) {
        say("usage: exhaust_host LIBRARY WORK_DIR none|sweep|thread|threads\n");
        return 2;
    }
    work_dir = argv[2];
    mkdir(work_dir, 0777);
    make_inputs(work_dir);
    load(argv[1]);
    /* The scrambled inputs come from the library itself, with memory to spare. */
    unlink(paths[kSmallScrambled]);
    unlink(paths[kLargeScrambled]);
    if (calls[3].convert(paths[kSmallText], paths[kSmallScrambled]) != kOk ||
        calls[3].convert(paths[kLargeText], paths[kLargeScrambled]) != kOk) {
        say("cannot make the scrambled inputs\n");
        return 2;
    }
    const int files_before = open_files();

    const char* scenario = argv[3];
    if (strcmp(scenario, "none") == 0) {
        scenario_none();
    } else if (strcmp(scenario, "sweep") == 0) {
        scenario_sweep();
    } else if (strcmp(scenario, "thread") == 0) {
        scenario_thread();
    } else if (strcmp(scenario, "threads") == 0) {
        scenario_threads();
    } else {
        say("unknown scenario %s\n", scenario);
        return 2;
    }

    /* The host lives on, holds no file the library opened, and every call
     * works again. */
    CHECK(open_files() == files_before, "files left open: %d before, %d after", files_before, open_files());
    for (int i = 0; i < kCalls; ++i) {
        const int32_t result = run_call(i, work_dir, 999);
        CHECK(result == kOk, "%s(%s) with memory back returned %d", calls[i].function, paths[calls[i].input],
              (int)result);
    }
    say("%s: %s\n", scenario, failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
