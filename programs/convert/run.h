// Runs the planned jobs on worker threads and reports each file in plan
// order, whatever order they finish in.
#ifndef INICODEC_PROGRAMS_CONVERT_RUN_H
#define INICODEC_PROGRAMS_CONVERT_RUN_H

#include "convert/options.h"
#include "convert/plan.h"
#include "os/library_loader.h"

#include <cstddef>
#include <vector>

namespace inicodec_cli {

struct RunCounts {
    std::size_t converted = 0;
    std::size_t warned = 0;  // of those converted, the texts that had warnings
    std::size_t skipped = 0;
    std::size_t failed = 0;
    std::size_t not_started = 0;  // left when the run was stopped
    bool interrupted = false;     // SIGINT or SIGTERM came
    // Stopped while some workers were blocked where nothing of theirs is at
    // stake (waiting for another run's lock, or on a pipe without a reader):
    // they are left as they are, and the process must end with _Exit.
    bool abandoned = false;
};

// Converts every job (or, in a dry run, only tells what would be done;
// `exports` may then be null). From SIGINT or SIGTERM on, no job is started;
// those writing staged files finish. Prints one line per failed file on
// stderr, and per skipped, converted or planned file as the verbosity asks.
RunCounts run_jobs(const Options& options, const std::vector<Job>& jobs, const LibraryExports* exports);

}  // namespace inicodec_cli

#endif
