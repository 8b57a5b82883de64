// Converting one file: holding its input locked against other runs, choosing
// the export (or the packer) by its first bytes, and staging its output
// beside the target, or writing it through a descriptor.
#include "convert/convert_one.h"

#include "convert/pack_notes.h"
#include "convert/results.h"
#include "convert/shown_text.h"
#include "convert/worker_board.h"
#include "os/last_error.h"
#include "os/line_ends.h"
#include "os/locked_input.h"
#include "os/output_target.h"
#include "os/spelling.h"
#include "os/staged_output.h"
#include "os/standard_streams.h"

#include "bini/inspect.h"
#include "pack/json_pack.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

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
// pass for it). With --lf, the text an export wrote is then folded to LF.
class Converter {
public:
    Converter(ConvertFunction function, PackNotes* notes, const Options& options, bool lf_line_ends = false)
        : function_(function), notes_(notes), lf_line_ends_(lf_line_ends), pack_options_(pack_options_of(options)) {
        pack_options_.tell_value_types = options.verbosity == Verbosity::verbose;
    }

    // A packer of BINI as JSON (--json), whose fault is told as the refusal.
    static Converter json_packer(PackNotes& notes, const Options& options) {
        Converter converter(nullptr, &notes, options);
        converter.json_ = true;
        return converter;
    }

    // Packs like `reference` (which must outlive the conversion).
    void pack_like(const std::vector<std::uint8_t>& reference) {
        pack_options_.has_reference = true;
        pack_options_.reference = reference.data();
        pack_options_.reference_size = reference.size();
    }

    // Whether its output is rewritten after the call: it is then written
    // where it can be, never straight to a device.
    bool rewrites_output() const { return lf_line_ends_; }

    // What the output written to `written` needs after a good call: each
    // CR LF of the library's text as LF, with --lf.
    std::int32_t finish(const std::string& written, const std::string& shown_output, Cause& cause) const {
        if (!lf_line_ends_ || fold_line_ends(written)) return INICODEC_OK;
        return cause.set(INICODEC_OUTPUT_ERROR, shown_output);
    }

    // `shown_output`: the path to name when the output is at fault (the
    // file the temporary `output` stands in for).
    std::int32_t operator()(const std::string& input, const std::string& output, const std::string& shown_output,
                            Cause& cause) const {
        clear_system_error();
        std::int32_t result = INICODEC_OK;
        if (function_ != nullptr) {
            result = function_(input.c_str(), output.c_str());
        } else if (json_) {
            notes_->clear();
            inicodec::JsonFault fault;
            result = inicodec::pack_json_file(input.c_str(), output.c_str(), fault);
            if (result == inicodec::kJsonNotPackable) {
                char sentence[inicodec::kJsonFaultTextSize];
                notes_->refuse(std::string(sentence, inicodec::describe_json_fault(fault, sentence)));
            }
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
    bool lf_line_ends_;
    bool json_ = false;
    inicodec::PackOptions pack_options_;
};

// BINI as JSON between files, called as the exports are.
std::int32_t INICODEC_CALL bini_to_json_file(const char* input_path, const char* output_path) {
    return inicodec::write_bini_json_file(input_path, output_path);
}

Converter converter_for(Operation operation, const LibraryExports& exports, const Options& options, PackNotes& notes) {
    switch (operation) {
        case Operation::bini_to_text:
            return {exports.bini_to_file, nullptr, options, options.lf_line_ends};
        case Operation::unscramble:
            return {exports.char_to_file, nullptr, options, options.lf_line_ends};
        case Operation::scramble:
            return {exports.file_to_char, nullptr, options};
        case Operation::bini_to_json:
            return {bini_to_json_file, nullptr, options};
        case Operation::pack_json:
            return Converter::json_packer(notes, options);
        case Operation::pack:
        case Operation::none:
            break;
    }
    return {nullptr, &notes, options};
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads the job's reference (ini2bini --like) whole into `bytes`; `found`
// says whether there was one. A folder of references that lacks this
// input's is a new text, packed without one and told so (with --strict,
// the file fails).
std::int32_t read_reference(const Options& options, const Job& job, std::vector<std::uint8_t>& bytes, bool& found,
                            PackNotes& notes, Cause& cause) {
    found = false;
    clear_system_error();
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(job.reference.c_str(), "rb"));
    if (!file) {
        const std::int32_t failed = cause.set(kReferenceUnreadable, job.reference);
        std::error_code ec;
        const bool missing = !fs::exists(native_path(job.reference), ec) && !ec;
        if (!options.like_folder || !missing || options.strict) return failed;
        cause = Cause();
        if (options.verbosity != Verbosity::quiet) {
            notes.set_preface("no reference " + shown_path(job.reference) +
                              ": packed as a new text, each value typed by its exact text");
        }
        return INICODEC_OK;
    }
    unsigned char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) != 0;) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    if (std::ferror(file.get())) return cause.set(kReferenceUnreadable, job.reference);
    found = true;
    return INICODEC_OK;
}

// Whether -c -f copies a file as it is, as `zcat -f` does, so that a
// filter such as git's textconv sees every file: one that is not of the
// kind the verb decodes, by its first bytes or by the library's answer.
bool copies_unchanged(const Options& options, std::int32_t refusal) {
    if (options.form != OutputForm::standard_output || !options.force) return false;
    return refusal == kNotBiniOrScrambled || refusal == kNotBiniMagic || refusal == kNotScrambledMagic ||
           refusal == kScrambledNotJson || refusal == INICODEC_NOT_BINI;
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
        case Copied::ok:
            return kCopiedUnchanged;
        case Copied::unreadable:
            return INICODEC_INPUT_ERROR;
        case Copied::unwritable:
            break;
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
// A device or pipe gets the text so too where it is rewritten first (--lf).
std::int32_t convert_through_copy(const Options& options, const Job& job, const OutputTarget& target,
                                  const Converter& convert_file, Board& board, Cause& cause, std::int32_t& reason) {
    const bool filter = options.form == OutputForm::standard_output;
    const bool device = target.kind == OutputTarget::Kind::device;
    UnnamedFile text;
    if (!text.create()) return cause.set(kTemporaryFailed);
    const std::int32_t result = convert_file(job.input, text.path(), std::string(), cause);
    if (copies_unchanged(options, result)) {
        reason = result;
        return copy_unchanged(job, board);
    }
    // As a filter (-f), a damaged BINI file shows what it holds before the fault.
    // JSON cut at the fault is no JSON: it is not written.
    const bool in_part = filter && options.force && !options.json && keeps_text_before_fault(result);
    if (result != INICODEC_OK && !in_part) return result;
    const std::int32_t finished = convert_file.finish(text.path(), std::string(), cause);
    if (finished != INICODEC_OK) return finished;
    {
        // A reader of standard output, or of a pipe, that stops reading (or
        // never comes) blocks the copy; nothing is at stake then. A regular
        // file takes the bytes.
        std::optional<Waiting> waiting;
        if (filter || device) waiting.emplace(board);
        if (!(device ? text.copy_to_device(target.path) : text.copy_to(target.descriptor))) {
            return device ? cause.set(INICODEC_OUTPUT_ERROR, target.path) : INICODEC_OUTPUT_ERROR;
        }
    }
    if (!in_part) return INICODEC_OK;
    reason = result;
    return kDecodedInPart;
}

// Writes a file output: to a temporary file beside it, renamed over it only
// when complete, so a failed or interrupted conversion leaves it (in place:
// the input) as it was; in place, the rename happens only while the path
// still names the locked input. `only_if_new`: the target was planned as a
// new file, and is not replaced; `came_meanwhile` tells that something is
// there now, and nothing was done.
std::int32_t convert_to_file(const Options& options, const Job& job, LockedInput& input, const OutputTarget& target,
                             const Converter& convert_file, Cause& cause, bool only_if_new, bool& came_meanwhile) {
    const bool in_place = options.form == OutputForm::in_place;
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
    result = convert_file.finish(staged.temporary_path(), target.path, cause);
    if (result != INICODEC_OK) return result;
    switch (
        staged.commit(options.sync, in_place ? &input.identity() : nullptr, in_place ? &input : nullptr, only_if_new)) {
        case StagedOutput::Committed::ok:
            return INICODEC_OK;
        case StagedOutput::Committed::target_changed:
            return kChangedByAnotherRun;
        case StagedOutput::Committed::target_exists:
            came_meanwhile = true;
            return INICODEC_OK;
        case StagedOutput::Committed::failed:
            break;
    }
    return cause.set(kReplaceFailed, target.path);
}

// Runs one conversion, to a file (staged), a device or a descriptor.
// `output_absent`: nothing was at the output when the run was planned, so
// it is not looked at before the file is made.
std::int32_t convert(const Options& options, const Job& job, LockedInput& input, const Converter& convert_file,
                     Board& board, Cause& cause, std::int32_t& reason, bool output_absent) {
    const bool in_place = options.form == OutputForm::in_place;
    OutputTarget target;
    if (options.form == OutputForm::standard_output) {
        target.kind = OutputTarget::Kind::descriptor;
        target.descriptor = kStandardOutput;
    } else if (in_place && !job.follow_links) {
        // Opened without following links, so it is no link: nothing to resolve.
        target.path = job.output;
        target.exists = true;
    } else if (output_absent) {
        // A new file, as planned: the rename puts it in place only while
        // nothing is there, and so tells when something has come since.
        target.path = job.output;
    } else if (!resolve_output(job.output, target)) {
        return kOutputLinkLoop;
    }
    // A file made since the run was planned is left alone too.
    if (!in_place && !options.force && target.kind == OutputTarget::Kind::file && target.exists) return kOutputExists;
    if (target.kind == OutputTarget::Kind::device && !convert_file.rewrites_output()) {
        // Written directly; a pipe without a reader blocks until one comes.
        Waiting waiting(board);
        return convert_file(job.input, target.path, target.path, cause);
    }
    if (target.kind != OutputTarget::Kind::file) {
        return convert_through_copy(options, job, target, convert_file, board, cause, reason);
    }
    bool came_meanwhile = false;
    const std::int32_t result =
        convert_to_file(options, job, input, target, convert_file, cause, output_absent, came_meanwhile);
    if (!came_meanwhile) return result;
    // A file, link or device is there now: looked at as any output is (a
    // link is followed, a file is left alone without -f).
    return convert(options, job, input, convert_file, board, cause, reason, false);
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
            case LockedInput::Opened::ok:
                break;
            case LockedInput::Opened::link:
                return kSymlinkNotFollowed;
            case LockedInput::Opened::not_regular:
                return kNotRegularFile;
            case LockedInput::Opened::failed:
                return cause.set(INICODEC_INPUT_ERROR);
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
        const Decision decision = with_json(options.json, decide(options.verb, input));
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
        Converter converter = converter_for(decision.operation, *exports, options, notes);
        std::vector<std::uint8_t> reference;
        if (decision.operation == Operation::pack && !job.reference.empty()) {
            bool found = false;
            const std::int32_t read = read_reference(options, job, reference, found, notes, cause);
            if (read != INICODEC_OK) return read;
            if (found) converter.pack_like(reference);
        }
        return convert(options, job, input, converter, board, cause, reason, job.output_absent);
    }
}

// Beside its input, an output's name is the tool's choice: the report that
// it exists names it.
void name_existing_output(const Options& options, const Job& job, JobResult& result) {
    if (result.outcome == kOutputExists && options.form == OutputForm::beside && result.detail.empty()) {
        result.detail = shown_or_raw(job.output);  // nothing where memory lacks
    }
}

}  // namespace

JobResult convert_one(const Options& options, const Job& job, const LibraryExports* exports, Board& board) {
    JobResult result;
    result.outcome = job.refusal;
    if (job.refusal != INICODEC_OK) {
        if (job.error) result.detail = shown_or_raw(job.error.message());
        name_existing_output(options, job, result);
        return result;
    }
    // Nothing inside a worker may end the process: whatever fails is this
    // file's failure, and unwinding has removed its temporary file.
    try {
        PackNotes notes(options.verbosity);
        Cause cause;
        result.outcome = process(options, job, exports, board, result.operation, notes, cause, result.reason);
        if (result.outcome != INICODEC_OK && cause.error) {
            result.detail =
                (cause.path.empty() ? std::string() : shown_path(cause.path) + ": ") + cause.error.message();
        }
        if (result.outcome == INICODEC_UNSCRAMBLABLE_TEXT)
            result.byte_found = find_unscramblable_byte(job.input, result.byte);
        notes.take(result.notes, result.failure);
        result.warned = notes.had_warnings();
        if (result.outcome == inicodec::kReferenceUnusable && !result.failure.empty()) {
            result.failure = "the reference " + shown_path(job.reference) + " is " + result.failure;
        }
        name_existing_output(options, job, result);
    } catch (const std::bad_alloc&) { result.outcome = INICODEC_OUT_OF_MEMORY; } catch (...) {
        result.outcome = kUnexpectedFailure;
    }
    return result;
}

}  // namespace inicodec_cli
