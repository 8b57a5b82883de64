// How many processors this process may run on.
#ifndef INICODEC_PROGRAMS_OS_PROCESSORS_H
#define INICODEC_PROGRAMS_OS_PROCESSORS_H

namespace inicodec_cli {

// The processors the process may be scheduled on (its affinity: `taskset`,
// a container's cpuset, Windows' process affinity mask), not the machine's
// count; at least 1.
unsigned usable_processors();

}  // namespace inicodec_cli

#endif
