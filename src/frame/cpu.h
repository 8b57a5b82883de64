// What the CPU offers, and how the fast paths are built for it: the one
// place that names instruction sets, target attributes and forced inlining.
//
// x86-64 builds with GCC or Clang carry a second form of the hot loops, built
// for AVX2 with BMI1/BMI2 and chosen at run time by cpu_has_avx2(); every
// other build, and CPU, runs the portable loops. Building with
// -DINICODEC_AVX2_LOOPS=0 leaves only the portable loops.
#ifndef INICODEC_FRAME_CPU_H
#define INICODEC_FRAME_CPU_H

#if !defined(INICODEC_AVX2_LOOPS)
#  if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#    define INICODEC_AVX2_LOOPS 1
#  else
#    define INICODEC_AVX2_LOOPS 0
#  endif
#endif
#if INICODEC_AVX2_LOOPS
#  define INICODEC_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2")))
#  include <immintrin.h>
#endif

// x86-64 always has SSE2.
#if defined(__SSE2__) || defined(_M_X64)
#  define INICODEC_SSE2 1
#  include <emmintrin.h>
#else
#  define INICODEC_SSE2 0
#endif

#if defined(__GNUC__) || defined(__clang__)
#  define INICODEC_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#  define INICODEC_ALWAYS_INLINE inline
#endif

namespace inicodec {

// Whether the AVX2 loops may run: the CPU has AVX2, BMI1 and BMI2, and the
// tests have not turned them off. Asked on every call (two loads of what the
// runtime found at start-up): a function-local static would bring in the C++
// runtime's guard, and the library keeps no data of its own between calls.
bool cpu_has_avx2();

// For tests and fuzzers only, never called by the library: with false, every
// later call in the process runs the portable loops, so that one build checks
// both forms; true gives the CPU's choice back.
void allow_vector_loops(bool allowed);

}  // namespace inicodec

#endif
