// The processors a process may run on: sched_getaffinity() on Linux, the
// process affinity mask on Windows, the machine's count elsewhere.
#include "os/processors.h"

#include "os/windows_api.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace inicodec_cli {

unsigned usable_processors() {
    const unsigned machine = std::thread::hardware_concurrency();
    unsigned allowed = 0;
#if defined(_WIN32)
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    // A process whose threads span processor groups gets no mask (both are
    // 0): the machine's count is taken then.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) != 0) {
        for (; process_mask != 0; process_mask &= process_mask - 1) ++allowed;
    }
#elif defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    // Fails on a machine with more processors than the set holds; its count is taken then.
    if (sched_getaffinity(0, sizeof set, &set) == 0) allowed = static_cast<unsigned>(CPU_COUNT(&set));
#endif
    if (allowed == 0) allowed = machine;
    return allowed == 0 ? 1 : allowed;
}

}  // namespace inicodec_cli
