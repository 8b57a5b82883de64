// CPU features asked of the processor on each call, and the test-only switch to the portable loops.
#include "frame/cpu.h"

#include <atomic>

namespace inicodec {

namespace {
// Written only by tests (allow_vector_loops); constant-initialized, so it
// needs no guard and no code at load time.
std::atomic<bool> vector_loops_off{false};
}  // namespace

bool cpu_has_avx2() {
#if INICODEC_AVX2_LOOPS
    if (vector_loops_off.load(std::memory_order_relaxed)) return false;
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

void allow_vector_loops(bool allowed) { vector_loops_off.store(!allowed, std::memory_order_relaxed); }

}  // namespace inicodec
