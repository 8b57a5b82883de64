// Running the planned jobs: worker threads that take the jobs in turn, the
// stop requests that end a run early, and the reports in plan order.
#include "convert/run.h"

#include "convert/convert_one.h"
#include "convert/pack_notes.h"
#include "convert/progress.h"
#include "convert/results.h"
#include "convert/shown_text.h"
#include "convert/worker_board.h"
#include "os/stop_requests.h"

#include "pack/json_pack.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace inicodec_cli {
namespace {

// Collects results from the workers and prints them in plan order.
class Reporter {
public:
    Reporter(const Options& options, const std::vector<Job>& jobs)
        : options_(options),
          jobs_(jobs),
          results_(jobs.size()),
          // Not over the text on standard output, nor with -q or -n.
          progress_(jobs.size(), options.verbosity != Verbosity::quiet && !options.dry_run &&
                                     options.form != OutputForm::standard_output) {}

    // Moved in, as nothing may fail here: the notes are not copied.
    void record(std::size_t index, JobResult result) {
        std::lock_guard<std::mutex> lock(mutex_);
        results_[index] = std::move(result);
        results_[index].done = true;
        while (next_ < results_.size() && results_[next_].done) print(next_++);
        progress_.file_done();
    }

    // After the workers have stopped: prints what is left, counting jobs
    // that never ran as not started.
    RunCounts finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        progress_.clear();
        for (; next_ < results_.size(); ++next_) {
            if (results_[next_].done) {
                print(next_);
            } else {
                ++counts_.not_started;
            }
        }
        std::fflush(stdout);
        return counts_;
    }

private:
    // Allocates nothing that it needs: it also reports files that failed
    // for want of memory.
    void print(std::size_t index) {
        const Job& job = jobs_[index];
        const JobResult& result = results_[index];
        std::string escaped = shown_or_raw(shown_input(job));
        const char* const name = escaped.empty() ? shown_input(job).c_str() : escaped.c_str();
        const bool quiet = options_.verbosity == Verbosity::quiet;
        if (!result.notes.empty()) {
            std::fflush(stdout);
            progress_.clear();
            for (const std::string& note : result.notes) {
                std::fprintf(stderr, "%s%s: %s\n", kMessagePrefix, name, note.c_str());
            }
        }
        switch (outcome_tally(result.outcome, names_its_output(options_))) {
            case Tally::converted:
                ++counts_.converted;
                if (result.warned) ++counts_.warned;
                if (result.outcome == kDecodedInPart) {
                    // Not whole: told as a warning is, unless -q.
                    if (!quiet) report(name, result, "");
                    break;
                }
                if (options_.dry_run ? !quiet : options_.verbosity == Verbosity::verbose) {
                    const bool in_place = options_.form == OutputForm::in_place;
                    progress_.clear();  // redrawn below the lines printed
                    // Standard output may carry the converted text: the list goes to stderr then.
                    const std::string output = in_place ? std::string() : shown_or_raw(job.output);
                    std::fprintf(info_stream(options_), "%s%s %s%s%s (%s)\n", info_prefix(options_),
                                 options_.dry_run ? "would convert" : "converted", name,
                                 in_place ? " in place" : " -> ", output.c_str(), operation_label(result.operation));
                }
                break;
            case Tally::skipped:
                ++counts_.skipped;
                // No news unless asked for: the summary counts them.
                if (options_.verbosity == Verbosity::verbose) {
                    std::fflush(stdout);  // keep the two streams in order on a terminal
                    report(name, result, result.outcome == kCopiedUnchanged ? "" : " (skipped)");
                }
                break;
            case Tally::failed:
                ++counts_.failed;
                std::fflush(stdout);
                report(name, result, "");
                break;
        }
        // Told: a long run keeps no notes of the files it has reported.
        std::vector<std::string>().swap(results_[index].notes);
        std::string().swap(results_[index].failure);
        std::string().swap(results_[index].detail);
    }

    void report(const char* name, const JobResult& result, const char* suffix) {
        progress_.clear();
        const std::int32_t outcome = result.outcome;
        // "(out/x.ini: File name too long)": what the system said, after the message.
        const char* const open = result.detail.empty() ? "" : " (";
        const char* const close = result.detail.empty() ? "" : ")";
        if (result.byte_found) {
            std::fprintf(stderr, "%s%s: %s: byte 0x%02X at offset %llu%s\n", kMessagePrefix, name,
                         outcome_message(outcome), result.byte.value,
                         static_cast<unsigned long long>(result.byte.offset), suffix);
        } else if (outcome == kCopiedUnchanged || outcome == kDecodedInPart) {
            const char* reason = outcome_message(result.reason);
            std::fprintf(stderr, "%s%s: %s; %s%s\n", kMessagePrefix, name, reason != nullptr ? reason : "not decoded",
                         outcome_message(outcome), suffix);
        } else if ((outcome == inicodec::kTextNotPackable || outcome == inicodec::kReferenceUnusable ||
                    outcome == inicodec::kJsonNotPackable) &&
                   !result.failure.empty()) {
            std::fprintf(stderr, "%s%s: %s%s\n", kMessagePrefix, name, result.failure.c_str(), suffix);
        } else if (const char* message = outcome_message(outcome)) {
            std::fprintf(stderr, "%s%s: %s%s%s%s%s\n", kMessagePrefix, name, message, open, result.detail.c_str(),
                         close, suffix);
        } else {
            std::fprintf(stderr, "%s%s: unexpected result %ld from the library%s\n", kMessagePrefix, name,
                         static_cast<long>(outcome), suffix);
        }
    }

    const Options& options_;
    const std::vector<Job>& jobs_;
    std::vector<JobResult> results_;
    std::size_t next_ = 0;
    RunCounts counts_;
    ProgressLine progress_;
    std::mutex mutex_;
};

}  // namespace

RunCounts run_jobs(const Options& options, const std::vector<Job>& jobs, const LibraryExports* exports) {
    Reporter reporter(options, jobs);
    const std::size_t threads = std::max<std::size_t>(1, std::min<std::size_t>(options.jobs, jobs.size()));
    // Left allocated when workers are left behind: they still refer to it.
    auto board = std::make_unique<Board>(threads);
    std::atomic<std::size_t> next_job{0};
    auto work = [&] {
        while (!board->stopped()) {
            const std::size_t index = next_job.fetch_add(1);
            if (index >= jobs.size()) break;
            reporter.record(index, convert_one(options, jobs[index], exports, *board));
        }
        board->worker_done();
    };
    // Before any worker starts, so that none of them takes the signals.
    StopRequests stop_requests([&board] { board->stop(); });
    // Every worker on a thread of its own, even one: this thread waits, and
    // can end a stopped run whose worker is blocked.
    std::vector<std::thread> workers;
    workers.reserve(threads);
    try {
        for (std::size_t i = 0; i < threads; ++i) workers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads than asked for: those running share the work; with
        // none, this thread does it (and a stopped run ends after its file).
        const std::size_t missing = threads - workers.size() - (workers.empty() ? 1 : 0);
        for (std::size_t i = 0; i < missing; ++i) board->worker_done();
        if (workers.empty()) work();
    }
    const bool ended = board->wait_for_end();
    for (std::thread& worker : workers) {
        if (ended) {
            worker.join();
        } else {
            worker.detach();
        }
    }
    RunCounts counts = reporter.finish();
    counts.interrupted = board->stopped();
    counts.abandoned = !ended;
    if (!ended) static_cast<void>(board.release());
    return counts;
}

}  // namespace inicodec_cli
