// Turns the inputs named on the command line into a list of files to
// convert, each with its output path, refusing outputs that would clobber
// an input or each other before anything is written.
#ifndef INICODEC_PROGRAMS_CONVERT_PLAN_H
#define INICODEC_PROGRAMS_CONVERT_PLAN_H

#include "convert/options.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace inicodec_cli {

struct Job {
    std::string input;   // as passed to the library, and shown unless `shown` is set
    std::string shown;   // the name shown for an input without one of its own ("-")
    std::string output;  // the file to write; the input itself in place
    // ini2bini --like: the BINI file to pack the text like (empty: none).
    std::string reference;
    // An outcome found while planning (no such file, output taken, ...):
    // the job is reported with it and not run. 0 when the job may run.
    std::int32_t refusal = 0;
    // What the system said when the refusal came from it; empty otherwise.
    std::error_code error;
    // False for a file found in a folder walk without --follow-symlinks: a
    // symbolic link put there meanwhile is not opened.
    bool follow_links = true;
    // False for a file found in a folder walk: test passes over the files
    // it does not check there, and fails those named.
    bool named = true;
    // No file was found at the output when the run was planned (nothing is
    // there, or a link that leads nowhere): it is made as a new file without
    // looking again, and looked at as any output only if the rename finds
    // something there.
    bool output_absent = false;
};

// The name to show the user for a job's input.
inline const std::string& shown_input(const Job& job) { return job.shown.empty() ? job.input : job.shown; }

// Whether `operand`, named second of two, is an input rather than the
// OUTPUT: its name ends in a suffix that the verb reads and never writes
// beside an input (.bini or .kvs, for the verbs that write text).
bool is_input_name(Verb verb, const std::string& operand);

// Jobs in a stable order: operands as given, folder contents sorted by
// name. Each input appears once, however many ways it was named. Temporary
// files that killed runs left in the folders walked are removed (in a dry
// run: only listed) and named in `removed_temporaries`.
std::vector<Job> plan_jobs(const Options& options, std::vector<std::string>& removed_temporaries);

}  // namespace inicodec_cli

#endif
