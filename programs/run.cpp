// Converting files: choosing the export by the file's first bytes, staging
// each output beside its target, and reporting in plan order.
#include "run.h"

#include "platform.h"
#include "results.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace inicodec_cli {
namespace {

namespace fs = std::filesystem;

// Runs a list of planned jobs on one or several threads and returns the counts. Each worker claims
// the next index and passes that job through run_one, which settles refusals, picks an operation
// from the file's bytes and converts; the result then goes to the shared Reporter. The Reporter
// stores results by index under a mutex and prints only the unbroken run from the front, so the
// order of messages does not depend on which thread finishes first. Its finish() must come after
// the workers are joined, since it counts every result still absent as not started.
enum class Operation { none, bini_to_text, unscramble, scramble };

const char* operation_label(Operation operation) {
    switch (operation) {
        case Operation::bini_to_text: return "BINI to text";
        case Operation::unscramble: return "scrambled to plain text";
        case Operation::scramble: return "plain text to scrambled";
        case Operation::none: break;
    }
    return "";
}

struct Decision {
    Operation operation = Operation::none;
    std::int32_t outcome = INICODEC_OK;  // why not, when operation is none
};

// Chooses what to do with a file from its first four bytes.
Decision decide(Verb verb, const std::string& input) {
    constexpr std::size_t kMagicSize = 4;
    unsigned char start[kMagicSize] = {};
    std::size_t count = 0;
    if (!read_file_start(input, start, kMagicSize, count)) return {Operation::none, INICODEC_INPUT_ERROR};
    // A file shorter than four bytes leaves count below kMagicSize and matches neither mark, so
    // decode skips it while scramble takes it as text, even when it is empty.
    const bool bini = count == kMagicSize && std::memcmp(start, "BINI", kMagicSize) == 0;
    const bool scrambled = count == kMagicSize && std::memcmp(start, "KVS1", kMagicSize) == 0;
    switch (verb) {
        case Verb::decode:
            if (bini) return {Operation::bini_to_text, INICODEC_OK};
            if (scrambled) return {Operation::unscramble, INICODEC_OK};
            return {Operation::none, kNotBiniOrScrambled};
        case Verb::bini2ini:
            return bini ? Decision{Operation::bini_to_text, INICODEC_OK} : Decision{Operation::none, kNotBiniMagic};
        case Verb::unscramble:
            return scrambled ? Decision{Operation::unscramble, INICODEC_OK}
                             : Decision{Operation::none, kNotScrambledMagic};
        case Verb::scramble:
            if (scrambled) return {Operation::none, kAlreadyScrambled};
            if (bini) return {Operation::none, kBiniNotText};
            return {Operation::scramble, INICODEC_OK};
    }
    return {Operation::none, INICODEC_INPUT_ERROR};
}

// Null only for Operation::none, which run_one filters out first; convert calls the pointer
// without checking it.
ConvertFunction export_for(Operation operation, const LibraryExports& exports) {
    switch (operation) {
        case Operation::bini_to_text: return exports.bini_to_file;
        case Operation::unscramble: return exports.char_to_file;
        case Operation::scramble: return exports.file_to_char;
        case Operation::none: break;
    }
    return nullptr;
}

// Runs one conversion. The output is written to a temporary file beside the
// target and renamed over it only when complete, so a failed or interrupted
// conversion leaves the target (in place: the input) as it was.
std::int32_t convert(const Job& job, ConvertFunction function, bool make_folder, bool flush) {
    std::error_code ec;
    if (make_folder) {
        const fs::path folder = fs::path(job.output).parent_path();
        // create_directories also returns false when the folder is already there, perhaps just
        // made by another worker, so only a path that still is no folder counts as a failure. An
        // empty parent means the current folder, with nothing to make.
        if (!folder.empty() && !fs::create_directories(folder, ec) && !fs::is_directory(folder, ec)) {
            return kOutputFolderFailed;
        }
    }
    // A missing output is no error here: its status simply does not exist, and the job goes on to
    // staging.
    const fs::file_status existing = fs::status(job.output, ec);
    if (fs::exists(existing) && !fs::is_regular_file(existing)) {
        // A device or pipe (say /dev/stdout) is written to directly:
        // renaming over it would replace it with a file.
        return function(job.input.c_str(), job.output.c_str());
    }
    StagedOutput staged;
    if (!staged.create_beside(job.output)) return kTemporaryFailed;
    const std::int32_t result = function(job.input.c_str(), staged.temporary_path().c_str());
    // Returning without commit() lets the destructor of staged remove the temporary file.
    if (result != INICODEC_OK) return result;
    return staged.commit(flush) ? INICODEC_OK : kReplaceFailed;
}

struct JobResult {
    bool done = false;
    Operation operation = Operation::none;
    std::int32_t outcome = INICODEC_OK;
};

// Collects results from the workers and prints them in plan order.
class Reporter {
public:
    // Options and jobs are held by reference and must outlive the reporter. The results get their
    // full size here, so workers never make the vector grow.
    Reporter(const Options& options, const std::vector<Job>& jobs)
        : options_(options), jobs_(jobs), results_(jobs.size()) {}

    // If job 2 finishes first, it is only stored; job 0 then prints itself, and job 1 prints both
    // 1 and 2. Printing happens under the lock, so messages from different workers do not mix.
    void record(std::size_t index, const JobResult& result) {
        std::lock_guard<std::mutex> lock(mutex_);
        results_[index] = result;
        results_[index].done = true;
        while (next_ < results_.size() && results_[next_].done) print(next_++);
    }

    // After the workers have stopped: prints what is left, counting jobs
    // that never ran as not started.
    RunCounts finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (; next_ < results_.size(); ++next_) {
            if (results_[next_].done) {
                print(next_);
            } else {
                // Indexes are claimed in order and each claimed job is recorded, so after a stop
                // these are the tail: ten jobs with seven claimed give three.
                ++counts_.not_started;
            }
        }
        std::fflush(stdout);
        return counts_;
    }

private:
    void print(std::size_t index) {
        const Job& job = jobs_[index];
        const JobResult& result = results_[index];
        const bool quiet = options_.verbosity == Verbosity::quiet;
        switch (outcome_tally(result.outcome, options_.form == OutputForm::one_output)) {
            case Tally::converted:
                ++counts_.converted;
                // A dry run announces each file unless quiet, as the list is its whole result; a
                // real run does so only when verbose.
                if (options_.dry_run ? !quiet : options_.verbosity == Verbosity::verbose) {
                    std::printf("%s %s (%s)\n", options_.dry_run ? "would convert" : "converted",
                                describe(job).c_str(), operation_label(result.operation));
                }
                break;
            case Tally::skipped:
                ++counts_.skipped;
                if (!quiet) {
                    std::fflush(stdout);  // keep the two streams in order on a terminal
                    std::fprintf(stderr, "%s: %s (skipped)\n", job.input.c_str(),
                                 outcome_message(result.outcome).c_str());
                }
                break;
            case Tally::failed:
                // Failures are printed even when quiet.
                ++counts_.failed;
                std::fflush(stdout);
                std::fprintf(stderr, "%s: %s\n", job.input.c_str(), outcome_message(result.outcome).c_str());
                break;
        }
    }

    std::string describe(const Job& job) const {
        if (options_.form == OutputForm::in_place) return job.input + " in place";
        return job.input + " -> " + job.output;
    }

    const Options& options_;
    const std::vector<Job>& jobs_;
    std::vector<JobResult> results_;
    std::size_t next_ = 0;
    RunCounts counts_;
    std::mutex mutex_;
};

JobResult run_one(const Options& options, const Job& job, const LibraryExports* exports) {
    JobResult result;
    if (job.refusal != INICODEC_OK) {
        result.outcome = job.refusal;
        return result;
    }
    const Decision decision = decide(options.verb, job.input);
    result.operation = decision.operation;
    result.outcome = decision.outcome;
    // A dry run stops here with the decision's outcome, so a file that would be converted is
    // counted as converted though nothing is written.
    if (decision.operation == Operation::none || options.dry_run || exports == nullptr) return result;
    result.outcome = convert(job, export_for(decision.operation, *exports),
                             options.form == OutputForm::output_folder, options.sync);
    return result;
}

}  // namespace

RunCounts run_jobs(const Options& options, const std::vector<Job>& jobs, const LibraryExports* exports,
                   const std::atomic<bool>& stop) {
    Reporter reporter(options, jobs);
    std::atomic<std::size_t> next_job{0};
    auto work = [&] {
        // The stop flag is read only before a claim: a conversion under way runs to its end and is
        // still recorded.
        while (!stop.load()) {
            const std::size_t index = next_job.fetch_add(1);
            if (index >= jobs.size()) break;
            reporter.record(index, run_one(options, jobs[index], exports));
        }
    };
    // Eight threads asked for with three jobs gives three; zero or one runs the work on the
    // calling thread.
    const std::size_t threads = std::min<std::size_t>(options.jobs, jobs.size());
    if (threads <= 1) {
        work();
    } else {
        std::vector<std::thread> workers;
        // Reserved before any thread starts, so emplace_back cannot fail on growing the vector
        // while threads are running.
        workers.reserve(threads);
        try {
            for (std::size_t i = 0; i < threads; ++i) workers.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer threads than asked for: those running share the work.
            if (workers.empty()) work();
        }
        for (std::thread& worker : workers) worker.join();
    }
    return reporter.finish();
}

}  // namespace inicodec_cli
