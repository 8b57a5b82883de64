// The one assertion of the fuzz targets: report the broken property and abort,
// so that libFuzzer (or the replay program) records the input as a finding.
#ifndef INICODEC_FUZZ_FUZZ_CHECK_H
#define INICODEC_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

// Active in every build type: the fuzzers are often built with NDEBUG.
#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

#endif
