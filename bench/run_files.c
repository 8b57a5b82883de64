/* Converts every file of a folder in one process, as a host converting many
 * small files does: loads a library (inicodec, or a stand-in with the same
 * three functions), then calls one function once per file, each output new.
 *   inicodec_bench_files LIBRARY FUNCTION IN_DIR OUT_DIR [REPEAT]
 * Prints the files, the microseconds per call (the loop only: no process
 * start-up, no loading; wall time, and processor time, which waiting for a
 * busy processor does not swell), the minor page faults per call after the first, and
 * the faults in the second half of the calls (by then every code path the
 * files take has run once: what remains is faults the calls cause anew). */
#include <dirent.h>
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

typedef int32_t (*Conversion)(const char*, const char*);

static int by_name(const void* a, const void* b) { return strcmp(*(char* const*)a, *(char* const*)b); }

static double now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static long minor_faults(void) {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

/* Processor time (user and system) of the process and its threads. */
static double cpu_us(void) {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
           (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        fprintf(stderr, "usage: %s LIBRARY FUNCTION IN_DIR OUT_DIR [REPEAT]\n", argv[0]);
        return 2;
    }
    const int repeat = argc == 6 ? atoi(argv[5]) : 1;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    Conversion convert = (Conversion)(uintptr_t)dlsym(library, argv[2]);
    if (!convert) {
        fprintf(stderr, "%s: no %s\n", argv[1], argv[2]);
        return 2;
    }
    /* Every path is made before the clock starts. */
    DIR* dir = opendir(argv[3]);
    if (!dir) {
        perror(argv[3]);
        return 2;
    }
    size_t count = 0, capacity = 1024;
    char** names = malloc(capacity * sizeof *names);
    for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
        if (entry->d_name[0] == '.') continue;
        if (count == capacity) names = realloc(names, (capacity *= 2) * sizeof *names);
        names[count++] = strdup(entry->d_name);
    }
    closedir(dir);
    if (count == 0) {
        fprintf(stderr, "%s: no files\n", argv[3]);
        return 2;
    }
    qsort(names, count, sizeof *names, by_name);
    const size_t calls = count * (size_t)(repeat > 0 ? repeat : 1);
    char** inputs = malloc(calls * sizeof *inputs);
    char** outputs = malloc(calls * sizeof *outputs);
    for (size_t i = 0; i < calls; ++i) {
        const char* name = names[i % count];
        size_t in_length = strlen(argv[3]) + strlen(name) + 2, out_length = strlen(argv[4]) + strlen(name) + 24;
        inputs[i] = malloc(in_length);
        outputs[i] = malloc(out_length);
        snprintf(inputs[i], in_length, "%s/%s", argv[3], name);
        snprintf(outputs[i], out_length, "%s/%zu-%s", argv[4], i / count, name);
    }

    const double start = now_us();
    const double cpu_start = cpu_us();
    int32_t result = convert(inputs[0], outputs[0]);
    const long faults_after_first = minor_faults();
    long faults_at_half = faults_after_first;
    for (size_t i = 1; i < calls && result == 0; ++i) {
        if (i == calls / 2) faults_at_half = minor_faults();
        result = convert(inputs[i], outputs[i]);
    }
    const long faults = minor_faults() - faults_after_first;
    const long faults_second_half = minor_faults() - faults_at_half;
    const double elapsed = now_us() - start;
    const double cpu = cpu_us() - cpu_start;
    if (result != 0) {
        fprintf(stderr, "%s returned %d\n", argv[2], (int)result);
        return 1;
    }
    printf(
        "files %zu us_per_call %.3f faults_per_call_after_first %.4f faults_in_second_half %ld cpu_us_per_call %.3f\n",
        calls, elapsed / (double)calls, calls > 1 ? (double)faults / (double)(calls - 1) : 0.0, faults_second_half,
        cpu / (double)calls);
    return 0;
}
