// What the CPU offers, and how the fast paths are built for it: the one
// place that names instruction sets, target attributes, forced inlining and
// stack realignment.
//
// x86-64 builds with GCC or Clang carry a second form of the hot loops, built
// for AVX2 with BMI1/BMI2 and chosen at run time by cpu_has_avx2(); every
// other build, and CPU, runs the portable loops. Building with
// -DINICODEC_AVX2_LOOPS=0 leaves only the portable loops.
#ifndef INICODEC_FRAME_CPU_H
#define INICODEC_FRAME_CPU_H

#if !defined(INICODEC_AVX2_LOOPS)
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define INICODEC_AVX2_LOOPS 1
#else
#define INICODEC_AVX2_LOOPS 0
#endif
#endif
#if INICODEC_AVX2_LOOPS
#define INICODEC_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2")))
#include <immintrin.h>
#endif

// x86-64 always has SSE2.
#if defined(__SSE2__) || defined(_M_X64)
#define INICODEC_SSE2 1
#include <emmintrin.h>
#else
#define INICODEC_SSE2 0
#endif

#if defined(__GNUC__) || defined(__clang__)
#define INICODEC_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define INICODEC_ALWAYS_INLINE inline
#endif

// Marks every way into the library's code from outside: the exports, and the
// entry of each thread the library starts. 32-bit Windows keeps the stack
// aligned to 4 bytes only: hosts built by MSVC may call with it 4, 8 or 12
// bytes off a 16-byte boundary, and threads start as Windows likes. GCC and
// Clang know that when they target Windows, and realign in each function that
// keeps a 16-byte value on the stack; for 32-bit x86 elsewhere they take 16
// bytes for granted, and such a function faults on a misaligned stack. These
// entry points align the stack once for all the code beneath them, so that no
// 32-bit build depends on what its compiler assumes.
#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define INICODEC_ENTRY_POINT __attribute__((force_align_arg_pointer))
#else
#define INICODEC_ENTRY_POINT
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
