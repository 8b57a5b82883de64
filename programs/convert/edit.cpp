// Editing a file: held locked from its decoding to its replacement, its
// text in a private folder, compared byte for byte after the editor, packed
// back by the packer (BINI) or FileToChar (scrambled), staged beside it and
// renamed over it; a text that cannot be packed goes back to the editor or
// is kept beside the file.
#include "convert/edit.h"

#include "convert/file_kind.h"
#include "convert/pack_notes.h"
#include "convert/plan.h"
#include "convert/results.h"
#include "convert/shown_text.h"
#include "convert/unscramblable.h"
#include "os/editor_process.h"
#include "os/last_error.h"
#include "os/locked_input.h"
#include "os/output_target.h"
#include "os/private_folder.h"
#include "os/spelling.h"
#include "os/staged_output.h"
#include "os/terminal.h"

#include "frame/file_io.h"
#include "inicodec.h"
#include "pack/packer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace inicodec_cli {
namespace {

namespace fs = std::filesystem;

enum class Edited { replaced, unchanged, failed, stopped };

// How many names beside a file are tried for its kept text.
constexpr int kKeptNames = 1000;
// How often a file that other runs keep replacing is opened again.
constexpr int kLookAgainLimit = 8;

// The name of the text the editor gets, which also tells most editors how
// to show it: a BINI file's name with ".ini" for its suffix, a scrambled
// file's own name.
fs::path text_name(const std::string& original, Operation kind) {
    const fs::path name = native_path(original).filename();
    if (kind != Operation::bini_to_text) return name;
    fs::path renamed = name.stem();
    return renamed += ".ini";
}

// Reads up to `capacity` bytes, more than one read where the file gives
// fewer: 0 only at the end, -1 on an error.
std::ptrdiff_t read_full(inicodec::InputFile& file, std::uint8_t* bytes, std::size_t capacity) {
    std::size_t count = 0;
    while (count < capacity) {
        const std::ptrdiff_t got = file.read(bytes + count, capacity - count);
        if (got < 0) return -1;
        if (got == 0) break;
        count += static_cast<std::size_t>(got);
    }
    return static_cast<std::ptrdiff_t>(count);
}

enum class Compared { same, different, unreadable };

// Whether the files at `a` and `b` hold the same bytes.
Compared compare_files(const std::string& a, const std::string& b) {
    inicodec::InputFile first;
    inicodec::InputFile second;
    if (!first.open(a.c_str()) || !second.open(b.c_str())) return Compared::unreadable;
    std::vector<std::uint8_t> one(1 << 16);
    std::vector<std::uint8_t> other(one.size());
    for (;;) {
        const std::ptrdiff_t got = read_full(first, one.data(), one.size());
        const std::ptrdiff_t got_other = read_full(second, other.data(), other.size());
        if (got < 0 || got_other < 0) return Compared::unreadable;
        if (got != got_other || std::memcmp(one.data(), other.data(), static_cast<std::size_t>(got)) != 0) {
            return Compared::different;
        }
        if (got == 0) return Compared::same;
    }
}

// Copies the file `from` into a new file `to`, with the permissions
// `permissions`; never replaces anything at `to` (kExists then).
inicodec::OutputFile::NewFile copy_to_new_file(const std::string& from, const std::string& to, fs::perms permissions) {
    using NewFile = inicodec::OutputFile::NewFile;
    inicodec::InputFile input;
    if (!input.open(from.c_str())) return NewFile::kFailed;
    inicodec::OutputFile output;
    const NewFile created = output.create_new(to.c_str());
    if (created != NewFile::kCreated) return created;
    // No more open to others than the file it stands beside, before it holds anything.
    std::error_code ec;
    fs::permissions(native_path(to), permissions, ec);
    std::vector<std::uint8_t> buffer(1 << 16);
    bool copied = true;
    for (std::ptrdiff_t got; copied && (got = input.read(buffer.data(), buffer.size())) != 0;) {
        copied = got > 0 && output.write(buffer.data(), static_cast<std::size_t>(got));
    }
    if (!output.close() || !copied) {
        fs::remove(native_path(to), ec);
        return NewFile::kFailed;
    }
    return NewFile::kCreated;
}

// What tells that another program wrote a file: its size and time. Runs
// of the tool are kept away by the lock; other programs are not.
struct Stamp {
    std::uintmax_t size = 0;
    fs::file_time_type time;
    bool known = false;

    bool operator==(const Stamp& other) const {
        return known && other.known && size == other.size && time == other.time;
    }
};

Stamp stamp_of(const std::string& path) {
    Stamp stamp;
    std::error_code ec;
    stamp.size = fs::file_size(native_path(path), ec);
    if (ec) return stamp;
    stamp.time = fs::last_write_time(native_path(path), ec);
    stamp.known = !ec;
    return stamp;
}

// What came of packing the edited text and putting it in the file's place.
enum class Packed { replaced, refused, failed };

class FileEdit {
public:
    FileEdit(const Options& options, const Job& job, const LibraryExports& exports, const std::string& editor)
        : options_(options), job_(job), exports_(exports), editor_(editor), notes_(options.verbosity) {
        shown_ = shown_path(shown_input(job));
    }

    Edited run() {
        // edit takes no -r: a folder's files are named, each.
        if (job_.refusal == kIsFolder) return fail("is a folder; edit takes files (name those in it)");
        if (job_.refusal != INICODEC_OK) {
            return fail(outcome_text(job_.refusal) + (job_.error ? " (" + job_.error.message() + ")" : std::string()));
        }
        if (!open_and_decode()) return Edited::failed;
        for (;;) {
            const EditorExit exit = run_editor(editor_, text_);
            if (!exit.ok()) return editor_failed(exit);
            switch (compare_files(text_, decoded_)) {
                case Compared::same:
                    if (options_.verbosity != Verbosity::quiet) tell("no changes; the file is left as it was");
                    return Edited::unchanged;
                case Compared::unreadable:
                    return fail(
                        "the edited text cannot be read (did the editor remove it?); the file is left as it was");
                case Compared::different:
                    break;
            }
            switch (pack_and_replace()) {
                case Packed::replaced:
                    if (options_.verbosity == Verbosity::verbose) {
                        std::printf("%s: replaced by the edited text\n", shown_.c_str());
                        std::fflush(stdout);
                    }
                    return Edited::replaced;
                case Packed::failed:
                    return keep();
                case Packed::refused:
                    break;
            }
            if (!can_ask()) return keep();
            switch (ask_yes_no(std::string(kMessagePrefix) + "edit again? [Y/n] ")) {
                case Answer::yes:
                    continue;
                case Answer::no:
                    return keep();
                case Answer::interrupted:
                    keep();
                    return Edited::stopped;
            }
        }
    }

private:
    void tell(const std::string& message) const {
        std::fprintf(stderr, "%s%s: %s\n", kMessagePrefix, shown_.c_str(), message.c_str());
    }

    Edited fail(const std::string& message) const {
        tell(message);
        return Edited::failed;
    }

    // A failure with the system's reason after it, where it gave one.
    bool fail_with(const std::string& message, const std::error_code& error) const {
        tell(error ? message + " (" + error.message() + ")" : message);
        return false;
    }

    // Opens the file and locks it, exclusively: the lock is held from here
    // until the file is replaced or left, as in place, so that runs of the
    // tool over this file wait for the editor. A file that another run
    // replaced while this one waited is opened afresh: that is the one to
    // edit now.
    bool open_and_lock() {
        bool told = false;
        for (int look = 0; look <= kLookAgainLimit; ++look) {
            switch (input_.open(job_.input, true)) {
                case LockedInput::Opened::ok:
                    break;
                case LockedInput::Opened::not_regular:
                    return fail_with(outcome_text(kNotRegularFile), {});
                case LockedInput::Opened::link:
                case LockedInput::Opened::failed:
                    return fail_with(outcome_text(INICODEC_INPUT_ERROR), last_system_error());
            }
            LockedInput::Locked locked = input_.lock(true, false);
            if (locked == LockedInput::Locked::busy) {
                if (!told) tell("waiting for another run of inicodec that holds it");
                told = true;
                locked = input_.lock(true, true);
            }
            if (locked != LockedInput::Locked::ok) return fail_with(outcome_text(kLockFailed), last_system_error());
            if (input_.still_named_by(job_.input)) return true;
        }
        return fail_with(outcome_text(kChangedByAnotherRun), {});
    }

    // Opens and locks the file, checks its kind, and decodes it to the text
    // the editor gets, with a copy to compare it with afterwards.
    bool open_and_decode() {
        if (!open_and_lock()) return false;
        const Decision decision = decide(options_.verb, input_);
        kind_ = decision.operation;
        if (decision.outcome == kNotBiniOrScrambled) {
            return fail_with("not a BINI or scrambled file; a text file is edited as it is, with any editor", {});
        }
        if (kind_ == Operation::none) return fail_with(outcome_text(decision.outcome), last_system_error());
        if (input_.link_count() > 1 && !options_.break_hard_links) return fail_with(outcome_text(kHasHardLinks), {});
        if (!resolve_output(job_.input, target_) || target_.kind != OutputTarget::Kind::file) {
            return fail_with(outcome_text(kOutputLinkLoop), {});
        }
        stamp_ = stamp_of(target_.path);
        if (!folder_.create()) {
            return fail_with("no private folder for the text can be made in the temporary folder", last_system_error());
        }
        text_ = narrow_path(native_path(folder_.path()) / text_name(job_.input, kind_));
        decoded_ = narrow_path(native_path(folder_.path()) / ".decoded");
        clear_system_error();
        const ConvertFunction decode = kind_ == Operation::bini_to_text ? exports_.bini_to_file : exports_.char_to_file;
        const std::int32_t result = decode(job_.input.c_str(), text_.c_str());
        if (result != INICODEC_OK) {
            const std::string why = outcome_text(result);
            const char* const where = kind_ == Operation::bini_to_text ? " (inicodec test tells where)" : "";
            return fail_with(why + "; not edited" + where,
                             result == INICODEC_INPUT_ERROR ? last_system_error() : std::error_code());
        }
        std::error_code ec;
        if (!fs::copy_file(native_path(text_), native_path(decoded_), ec)) {
            return fail_with("the text cannot be copied in the temporary folder", ec);
        }
        return kind_ != Operation::bini_to_text || read_original();
    }

    Edited editor_failed(const EditorExit& exit) const {
        std::string how = !exit.started      ? "cannot be started"
                          : exit.signal != 0 ? "was ended by signal " + std::to_string(exit.signal)
                                             : "failed (exit status " + std::to_string(exit.status) + ")";
        return fail("the editor '" + editor_ + "' " + how + "; the file is left as it was");
    }

    // How the edited text of a BINI file is packed: as ini2bini --like packs
    // it, with the file as it was for the reference, so that each value
    // keeps its type where its text still reads as that type (2.5 typed over
    // 1.500000 stays a float) and the text as decoded gives the file's own bytes.
    std::int32_t pack_bini(const std::string& output) {
        inicodec::PackOptions pack = pack_options_of(options_);
        pack.has_reference = true;
        pack.reference = original_.data();
        pack.reference_size = original_.size();
        return inicodec::pack_text_file(text_.c_str(), output.c_str(), &PackNotes::listen, &notes_, pack);
    }

    // Reads the BINI file, as it was decoded, whole into memory: the
    // reference its edited text is packed like.
    bool read_original() {
        inicodec::InputFile file;
        std::uint64_t size = 0;
        clear_system_error();
        if (!file.open(job_.input.c_str()) || !file.size(size)) {
            return fail_with(outcome_text(INICODEC_INPUT_ERROR), last_system_error());
        }
        original_.resize(static_cast<std::size_t>(size));
        const std::ptrdiff_t got = read_full(file, original_.data(), original_.size());
        if (got < 0 || static_cast<std::uint64_t>(got) != size) {
            return fail_with(outcome_text(INICODEC_INPUT_ERROR), last_system_error());
        }
        return true;
    }

    // Packs the text in the file's own format into a temporary beside it,
    // and renames that over the file while the path still names the file
    // that was decoded and no other program has written it.
    Packed pack_and_replace() {
        StagedOutput staged;
        if (!staged.create_beside(target_.path, true)) {
            fail_with(outcome_text(kTemporaryFailed), last_system_error());
            return Packed::failed;
        }
        clear_system_error();
        std::int32_t result = INICODEC_OK;
        if (kind_ == Operation::bini_to_text) {
            notes_.clear();
            result = pack_bini(staged.temporary_path());
            std::vector<std::string> warnings;
            std::string failure;
            notes_.take(warnings, failure);
            for (const std::string& warning : warnings) tell(warning);
            if (result == inicodec::kTextNotPackable) {
                tell(failure.empty() ? outcome_text(result) : failure);
                return Packed::refused;
            }
            if (result == inicodec::kReferenceUnusable && !failure.empty()) {
                tell("as the reference for its text, the file is " + failure);
                return Packed::failed;
            }
        } else {
            result = exports_.file_to_char(text_.c_str(), staged.temporary_path().c_str());
            if (result == INICODEC_UNSCRAMBLABLE_TEXT) {
                TextByte byte;
                if (!find_unscramblable_byte(text_, byte)) {
                    tell(outcome_text(result));
                } else {
                    char value[8];
                    std::snprintf(value, sizeof value, "0x%02X", byte.value);
                    tell("line " + std::to_string(byte.line) + ", column " + std::to_string(byte.column) + ": " +
                         outcome_text(result) + " (" + value + ")");
                }
                return Packed::refused;
            }
        }
        if (result != INICODEC_OK) {
            fail_with(outcome_text(result), last_system_error());
            return Packed::failed;
        }
        if (!(stamp_of(target_.path) == stamp_)) {
            tell("changed by another program while it was edited");
            return Packed::failed;
        }
        switch (staged.commit(options_.sync, &input_.identity(), &input_)) {
            case StagedOutput::Committed::ok:
                return Packed::replaced;
            case StagedOutput::Committed::target_changed:
                tell(outcome_text(kChangedByAnotherRun));
                break;
            case StagedOutput::Committed::failed:
            case StagedOutput::Committed::target_exists:  // only a commit of a new file gives it
                fail_with(outcome_text(kReplaceFailed), last_system_error());
                break;
        }
        return Packed::failed;
    }

    // Keeps the edited text beside the file, under a name nothing has:
    // STEM.edited.EXT, else STEM.edited.2.EXT and on. Where none can be
    // made, the private folder stays, and is named.
    Edited keep() {
        std::error_code ec;
        const fs::perms permissions = fs::status(native_path(target_.path), ec).permissions() &
                                      (fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
        const fs::path text = native_path(text_).filename();
        const fs::path folder = native_path(target_.path).parent_path();
        for (int number = 1; number <= kKeptNames; ++number) {
            fs::path name = text.stem();
            name += number == 1 ? ".edited" : ".edited." + std::to_string(number);
            name += text.extension();
            std::string kept = narrow_path(folder / name);
            switch (copy_to_new_file(text_, kept, ec ? fs::perms::owner_read | fs::perms::owner_write : permissions)) {
                case inicodec::OutputFile::NewFile::kExists:
                    continue;
                case inicodec::OutputFile::NewFile::kFailed:
                    break;
                case inicodec::OutputFile::NewFile::kCreated:
                    // Beside the file as the user named it, unless a link led elsewhere.
                    if (target_.path == job_.input)
                        kept = narrow_path(native_path(shown_input(job_)).parent_path() / name);
                    return fail("the edited text is kept in " + shown_path(kept) + "; the file is left as it was");
            }
            break;
        }
        folder_.keep();
        return fail("the edited text is kept in " + shown_path(text_) + " (it cannot be written beside the file); " +
                    "the file is left as it was");
    }

    const Options& options_;
    const Job& job_;
    const LibraryExports& exports_;
    const std::string& editor_;
    std::string shown_;
    PackNotes notes_;
    LockedInput input_;
    Operation kind_ = Operation::none;
    OutputTarget target_;
    Stamp stamp_;
    PrivateFolder folder_;
    std::string text_;                    // what the editor edits
    std::string decoded_;                 // the text as decoded, to tell whether it changed
    std::vector<std::uint8_t> original_;  // a BINI file's bytes as decoded
};

}  // namespace

int edit_files(const Options& options, const LibraryExports& exports) {
    std::vector<std::string> removed_temporaries;  // none: edit walks no folders
    const std::vector<Job> jobs = plan_jobs(options, removed_temporaries);
    const std::string editor = editor_command(options.editor);
    std::size_t replaced = 0;
    std::size_t unchanged = 0;
    std::size_t failed = 0;
    bool stopped = false;
    for (const Job& job : jobs) {
        switch (FileEdit(options, job, exports, editor).run()) {
            case Edited::replaced:
                ++replaced;
                break;
            case Edited::unchanged:
                ++unchanged;
                break;
            case Edited::failed:
                ++failed;
                break;
            case Edited::stopped:
                ++failed;
                stopped = true;
                break;
        }
        if (stopped) break;
    }
    if (jobs.size() > 1 && options.verbosity != Verbosity::quiet) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s%zu replaced, %zu unchanged, %zu failed", kMessagePrefix, replaced, unchanged, failed);
        const std::size_t not_started = jobs.size() - replaced - unchanged - failed;
        if (not_started != 0) std::fprintf(stderr, ", %zu not started", not_started);
        std::fprintf(stderr, "\n");
    }
    return failed == 0 && !stopped ? 0 : 1;
}

}  // namespace inicodec_cli
