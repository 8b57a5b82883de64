// Converting files: holding each input locked against other runs, choosing
// the export (or the packer) by its first bytes, staging each output beside
// its target, and reporting in plan order.
#include "convert/run.h"

#include "convert/file_kind.h"
#include "convert/pack_notes.h"
#include "convert/progress.h"
#include "convert/results.h"
#include "convert/shown_text.h"
#include "convert/unscramblable.h"
#include "os/last_error.h"
#include "os/locked_input.h"
#include "os/output_target.h"
#include "os/spelling.h"
#include "os/staged_output.h"
#include "os/standard_streams.h"
#include "os/stop_requests.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace inicodec_cli {
namespace {

namespace fs = std::filesystem;

// Why a file failed, where the system said so: its error, and the path
// that has it when that is the output (the input's is the report's own).
struct Cause {
    std::error_code error;
    std::string path;

    // Takes the thread's last system error at once, before anything else can change it.
    std::int32_t set(std::int32_t outcome, const std::string& at = std::string()) {
        error = last_system_error();
        path = at;
        return outcome;
    }
};

// What converts one file: one of the library's exports, or the packer the
// tool links, whose notes are collected for the file's report. The library
// reports by result code alone; where it could not open, read or write a
// file, the system's error that the failed call left on this thread tells
// why (errno or GetLastError; cleared before the call, so an old one cannot
// pass for it).
class Converter {
public:
    Converter(ConvertFunction function, PackNotes* notes, bool multiline_values)
        : function_(function), notes_(notes) {
        pack_options_.multiline_values = multiline_values;
    }

    // `shown_output`: the path to name when the output is at fault (the
    // file the temporary `output` stands in for).
    std::int32_t operator()(const std::string& input, const std::string& output, const std::string& shown_output,
                            Cause& cause) const {
        clear_system_error();
        std::int32_t result = INICODEC_OK;
        if (function_ != nullptr) {
            result = function_(input.c_str(), output.c_str());
        } else {
            // A second attempt (the temporary made by the tool) tells all again.
            notes_->clear();
            result = inicodec::pack_text_file(input.c_str(), output.c_str(), &PackNotes::listen, notes_, pack_options_);
        }
        cause = Cause();
        if (result == INICODEC_INPUT_ERROR || result == INICODEC_OUTPUT_ERROR) {
            const std::error_code error = last_system_error();
            if (error) {
                cause.error = error;
                if (result == INICODEC_OUTPUT_ERROR) cause.path = shown_output;
            }
        }
        return result;
    }

private:
    ConvertFunction function_;
    PackNotes* notes_;
    inicodec::PackOptions pack_options_;
};

Converter converter_for(Operation operation, const LibraryExports& exports, const Options& options,
                        PackNotes& notes) {
    switch (operation) {
        case Operation::bini_to_text: return {exports.bini_to_file, nullptr, false};
        case Operation::unscramble: return {exports.char_to_file, nullptr, false};
        case Operation::scramble: return {exports.file_to_char, nullptr, false};
        case Operation::pack:
        case Operation::none: break;
    }
    return {nullptr, &notes, options.multiline_values};
}

// What the workers are doing, for the thread that waits for the run to end.
// A stopped run ends once every worker has finished its file, except those
// blocked where nothing of theirs is at stake: waiting for another run's
// lock, or writing to a pipe that no one reads. Those are left behind.
class Board {
public:
    explicit Board(std::size_t workers) : running_(workers) {}

    bool stopped() const { return stop_.load(); }

    void stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true);
        changed_.notify_all();
    }

    void enter_wait() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++waiting_;
        changed_.notify_all();
    }

    // A worker left behind by a stopped run never comes back from here.
    void leave_wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (abandoned_) changed_.wait(lock);
        --waiting_;
    }

    void worker_done() {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        changed_.notify_all();
    }

    // False when the run was stopped and workers were left behind.
    bool wait_for_end() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return running_ == 0 || (stop_.load() && running_ == waiting_); });
        abandoned_ = running_ != 0;
        return !abandoned_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> stop_{false};
    std::size_t running_;
    std::size_t waiting_ = 0;
    bool abandoned_ = false;
};

// Marks a wait that may not end.
class Waiting {
public:
    explicit Waiting(Board& board) : board_(board) { board_.enter_wait(); }
    ~Waiting() { board_.leave_wait(); }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

private:
    Board& board_;
};

// Whether -c -f copies a file as it is, as `zcat -f` does, so that a
// filter such as git's textconv sees every file: one that is not of the
// kind the verb decodes, by its first bytes or by the library's answer.
bool copies_unchanged(const Options& options, std::int32_t refusal) {
    if (options.form != OutputForm::standard_output || !options.force) return false;
    return refusal == kNotBiniOrScrambled || refusal == kNotBiniMagic || refusal == kNotScrambledMagic ||
           refusal == INICODEC_NOT_BINI;
}

// Whether the library's output holds the text decoded before a fault: a
// BINI file with a value of an unknown type, or an offset out of range
// among its records.
bool keeps_text_before_fault(std::int32_t result) {
    return result == INICODEC_BAD_VALUE_TYPE || result == INICODEC_MALFORMED_BINI;
}

std::int32_t copy_unchanged(const Job& job, Board& board) {
    // A reader that stops reading blocks the copy; nothing is at stake then.
    Waiting waiting(board);
    switch (copy_file_to_standard_output(job.input)) {
        case Copied::ok: return kCopiedUnchanged;
        case Copied::unreadable: return INICODEC_INPUT_ERROR;
        case Copied::unwritable: break;
    }
    return INICODEC_OUTPUT_ERROR;
}

// Makes the folders above an output in the output folder, where missing.
bool make_output_folder(const Job& job, Cause& cause) {
    std::error_code ec;
    const fs::path folder = native_path(job.output).parent_path();
    if (folder.empty() || fs::create_directories(folder, ec) || fs::is_directory(folder)) return true;
    cause.error = ec;
    cause.path = narrow_path(folder);
    return false;
}

// Writes the text through one of the tool's own descriptors: standard output
// (-c), or one that /dev/stdout or /dev/fd/N leads to, open on a regular file.
// The library writes a private temporary file, copied there once complete,
// so a failed conversion writes nothing. `reason` tells why a file was
// copied unchanged or decoded in part (-c -f).
std::int32_t convert_to_descriptor(const Options& options, const Job& job, int descriptor,
                                   const Converter& convert_file, Board& board, Cause& cause, std::int32_t& reason) {
    const bool filter = options.form == OutputForm::standard_output;
    UnnamedFile text;
    if (!text.create()) return cause.set(kTemporaryFailed);
    const std::int32_t result = convert_file(job.input, text.path(), std::string(), cause);
    if (copies_unchanged(options, result)) {
        reason = result;
        return copy_unchanged(job, board);
    }
    // As a filter (-f), a damaged BINI file shows what it holds before the fault.
    const bool in_part = filter && options.force && keeps_text_before_fault(result);
    if (result != INICODEC_OK && !in_part) return result;
    {
        // A reader of standard output that stops reading blocks the copy;
        // nothing is at stake then. A regular file takes the bytes.
        std::optional<Waiting> waiting;
        if (filter) waiting.emplace(board);
        if (!text.copy_to(descriptor)) return INICODEC_OUTPUT_ERROR;
    }
    if (!in_part) return INICODEC_OK;
    reason = result;
    return kDecodedInPart;
}

// Runs one conversion. A file output is written to a temporary file beside
// it and renamed over it only when complete, so a failed or interrupted
// conversion leaves it (in place: the input) as it was; in place, the rename
// happens only while the path still names the locked input.
std::int32_t convert(const Options& options, const Job& job, LockedInput& input, const Converter& convert_file,
                     Board& board, Cause& cause, std::int32_t& reason) {
    const bool in_place = options.form == OutputForm::in_place;
    OutputTarget target;
    if (options.form == OutputForm::standard_output) {
        target.kind = OutputTarget::Kind::descriptor;
        target.descriptor = kStandardOutput;
    } else if (in_place && !job.follow_links) {
        // Opened without following links, so it is no link: nothing to resolve.
        target.path = job.output;
        target.exists = true;
    } else if (!resolve_output(job.output, target)) {
        return kOutputLinkLoop;
    }
    // A file made since the run was planned is left alone too.
    if (!in_place && !options.force && target.kind == OutputTarget::Kind::file && target.exists) return kOutputExists;
    if (target.kind == OutputTarget::Kind::device) {
        // Written directly; a pipe without a reader blocks until one comes.
        Waiting waiting(board);
        return convert_file(job.input, target.path, target.path, cause);
    }
    if (target.kind == OutputTarget::Kind::descriptor) {
        return convert_to_descriptor(options, job, target.descriptor, convert_file, board, cause, reason);
    }
    StagedOutput staged;
    // A new file: the library creates its temporary, the file system's one
    // open of it. Where that fails, and for a file replaced (whose new bytes
    // stay private until they get its permissions), the temporary is created
    // here, after the folders that an output folder lacks, which also tells
    // why no output could be made.
    std::int32_t result = INICODEC_OUTPUT_ERROR;
    if (!target.exists && staged.name_beside(target.path)) {
        result = convert_file(job.input, staged.temporary_path(), target.path, cause);
    }
    if (result == INICODEC_OUTPUT_ERROR) {
        if (options.form == OutputForm::output_folder && !make_output_folder(job, cause)) return kOutputFolderFailed;
        if (!staged.create_beside(target.path, target.exists)) return cause.set(kTemporaryFailed, target.path);
        result = convert_file(job.input, staged.temporary_path(), target.path, cause);
    }
    if (result != INICODEC_OK) return result;
    switch (staged.commit(options.sync, in_place ? &input.identity() : nullptr, in_place ? &input : nullptr)) {
        case StagedOutput::Committed::ok: return INICODEC_OK;
        case StagedOutput::Committed::target_changed: return kChangedByAnotherRun;
        case StagedOutput::Committed::failed: break;
    }
    return cause.set(kReplaceFailed, target.path);
}

// How often a run looks again at a path that other runs keep replacing.
constexpr int kLookAgainLimit = 8;

// Opens and locks the input, checks it and converts it. A file that another
// run replaced while this one waited for its lock is looked at afresh: run
// after run, each file is converted once.
std::int32_t process(const Options& options, const Job& job, const LibraryExports* exports, Board& board,
                     Operation& operation, PackNotes& notes, Cause& cause, std::int32_t& reason) {
    const bool in_place = options.form == OutputForm::in_place;
    bool replaced_meanwhile = false;
    for (int look = 0;; ++look) {
        LockedInput input;
        switch (input.open(job.input, job.follow_links)) {
            case LockedInput::Opened::ok: break;
            case LockedInput::Opened::link: return kSymlinkNotFollowed;
            case LockedInput::Opened::not_regular: return kNotRegularFile;
            case LockedInput::Opened::failed: return cause.set(INICODEC_INPUT_ERROR);
        }
        if (!options.dry_run) {
            LockedInput::Locked locked = input.lock(in_place, false);
            if (locked == LockedInput::Locked::busy) {
                Waiting waiting(board);
                locked = input.lock(in_place, true);
            }
            if (locked != LockedInput::Locked::ok) return cause.set(kLockFailed);
            if (!input.still_named_by(job.input)) {
                if (look == kLookAgainLimit) return kChangedByAnotherRun;
                replaced_meanwhile = true;
                continue;
            }
        }
        const Decision decision = decide(options.verb, input);
        operation = decision.operation;
        if (decision.operation == Operation::none) {
            if (copies_unchanged(options, decision.outcome)) {
                reason = decision.outcome;
                return options.dry_run ? kCopiedUnchanged : copy_unchanged(job, board);
            }
            const bool refused_by_kind = outcome_tally(decision.outcome, false) == Tally::skipped;
            return replaced_meanwhile && refused_by_kind ? kChangedByAnotherRun : decision.outcome;
        }
        if (in_place && input.link_count() > 1 && !options.break_hard_links) return kHasHardLinks;
        if (options.dry_run || exports == nullptr) return decision.outcome;
        return convert(options, job, input, converter_for(decision.operation, *exports, options, notes), board, cause,
                       reason);
    }
}

struct JobResult {
    bool done = false;
    Operation operation = Operation::none;
    std::int32_t outcome = INICODEC_OK;
    bool byte_found = false;  // a refused scramble: where the byte is
    TextByte byte;
    // Packing: warnings about the text, and why it cannot be packed.
    std::vector<std::string> notes;
    std::string failure;
    // What the system said of the failure, and where ("out/x.ini: File name too long").
    std::string detail;
    // -c -f: why the file was copied unchanged or decoded in part.
    std::int32_t reason = INICODEC_OK;
};

// A path as reports show it: escaped, so that a newline in a name cannot
// pass for another report. Where there is no memory for that, as it is.
std::string shown_or_raw(const std::string& path) {
    try {
        return shown_path(path);
    } catch (...) {
        return std::string();
    }
}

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
                if (outcome_verbose_only(result.outcome) ? options_.verbosity == Verbosity::verbose : !quiet) {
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
            std::fprintf(stderr, "%s%s: %s: byte 0x%02X at offset %llu%s\n", kMessagePrefix, name, outcome_message(outcome),
                         result.byte.value, static_cast<unsigned long long>(result.byte.offset), suffix);
        } else if (outcome == kCopiedUnchanged || outcome == kDecodedInPart) {
            const char* reason = outcome_message(result.reason);
            std::fprintf(stderr, "%s%s: %s; %s%s\n", kMessagePrefix, name, reason != nullptr ? reason : "not decoded",
                         outcome_message(outcome), suffix);
        } else if (outcome == inicodec::kTextNotPackable && !result.failure.empty()) {
            std::fprintf(stderr, "%s%s: %s%s\n", kMessagePrefix, name, result.failure.c_str(), suffix);
        } else if (const char* message = outcome_message(outcome)) {
            std::fprintf(stderr, "%s%s: %s%s%s%s%s\n", kMessagePrefix, name, message, open, result.detail.c_str(), close,
                         suffix);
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

JobResult run_one(const Options& options, const Job& job, const LibraryExports* exports, Board& board) {
    JobResult result;
    result.outcome = job.refusal;
    if (job.refusal != INICODEC_OK) {
        if (job.error) result.detail = shown_or_raw(job.error.message());
        return result;
    }
    // Nothing inside a worker may end the process: whatever fails is this
    // file's failure, and unwinding has removed its temporary file.
    try {
        PackNotes notes(options.verbosity);
        Cause cause;
        result.outcome = process(options, job, exports, board, result.operation, notes, cause, result.reason);
        if (result.outcome != INICODEC_OK && cause.error) {
            result.detail = (cause.path.empty() ? std::string() : shown_path(cause.path) + ": ") + cause.error.message();
        }
        if (result.outcome == INICODEC_UNSCRAMBLABLE_TEXT) result.byte_found = find_unscramblable_byte(job.input, result.byte);
        notes.take(result.notes, result.failure);
    } catch (const std::bad_alloc&) {
        result.outcome = INICODEC_OUT_OF_MEMORY;
    } catch (...) {
        result.outcome = kUnexpectedFailure;
    }
    return result;
}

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
            reporter.record(index, run_one(options, jobs[index], exports, *board));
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
