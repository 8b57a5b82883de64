// Planning a run: folder walks, output names, and the checks that keep
// every input safe from every output.
#include "convert/plan.h"

#include "convert/file_kind.h"
#include "convert/results.h"
#include "os/file_identity.h"
#include "os/last_error.h"
#include "os/output_target.h"
#include "os/spelling.h"
#include "os/staged_output.h"

#include "inicodec.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>

namespace inicodec_cli {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// Whether a POSIX path is as lexically_normal() leaves it: no empty, "."
// or ".." part, and no separator at its end.
bool is_lexically_normal(const std::string& path) {
    if (path.empty() || path.back() == '/') return false;
    for (std::size_t start = 0; start < path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::size_t length = end - start;
        // An empty part is a doubled separator, except the root's own.
        if ((length == 0 && start != 0) || (length == 1 && path[start] == '.') ||
            (length == 2 && path[start] == '.' && path[start + 1] == '.')) {
            return false;
        }
        start = end + 1;
    }
    return true;
}
#endif

// One spelling per output path that does not exist yet, for telling
// whether two jobs would write the same file. `folder`: the current folder,
// asked once per run.
std::string output_key(const std::string& path, const fs::path& folder) {
#ifndef _WIN32
    // The usual case, spelled out without taking the path apart: a path
    // already normal, below a folder that is (what getcwd gives is).
    const std::string& base = folder.native();
    if (is_lexically_normal(path) && (path.front() == '/' || base.empty() || is_lexically_normal(base))) {
        return path.front() == '/' || base.empty() ? path : base + "/" + path;
    }
#endif
    const fs::path given = native_path(path);
    return narrow_path((given.is_absolute() || folder.empty() ? given : folder / given).lexically_normal());
}

// Whether `relative` ends in `extension` (lower case), in any case, after
// a name of its own.
bool has_extension(const fs::path& relative, const std::string& extension) {
    const std::string own = relative.extension().string();
    if (own.size() != extension.size() || relative.stem() == "") return false;
    for (std::size_t i = 0; i < own.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(own[i])) != extension[i]) return false;
    }
    return true;
}

// The name of an output under -o DIR: the text made from NAME.bini is
// NAME.ini (".BINI" gives ".INI": the letters keep their case), and the BINI
// packed from NAME.ini is NAME.bini (".INI" gives ".BINI", the "b" in the
// case of the "i" after the dot); with --json (`json`) the JSON of NAME.bini
// is NAME.json and the BINI of NAME.json is NAME.bini, in the case of the
// suffix's first letter. Every other name, and every output of scramble,
// keeps its input's name.
fs::path output_name(Verb verb, const fs::path& relative, bool json = false) {
    const std::string extension = relative.extension().string();
    fs::path renamed = relative;
    if (json) {
        const bool packs = verb == Verb::ini2bini;
        if (!has_extension(relative, packs ? ".json" : ".bini")) return relative;
        std::string suffix = packs ? ".bini" : ".json";
        if (std::isupper(static_cast<unsigned char>(extension[1]))) {
            for (char& c : suffix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return renamed.replace_extension(suffix);
    }
    switch (verb) {
        case Verb::scramble:
            break;
        case Verb::ini2bini:
            if (!has_extension(relative, ".ini")) break;
            return renamed.replace_extension(std::string(".") +
                                             (std::isupper(static_cast<unsigned char>(extension[1])) ? "B" : "b") +
                                             extension.substr(1));
        case Verb::decode:
        case Verb::bini2ini:
        case Verb::unscramble:
            if (!has_extension(relative, ".bini")) break;
            return renamed.replace_extension("." + extension.substr(2));
        case Verb::edit:
        case Verb::test:
        case Verb::get:
            break;  // no output folder
    }
    return relative;
}

// The name of an output written beside its input: the name under -o DIR
// where that differs from the input's; else the text of NAME.kvs is NAME,
// and any other name gets a suffix added: .txt for text, .kvs for scrambled
// text, .bini for BINI (so notes.txt scrambles to notes.txt.kvs, and that
// decodes to notes.txt again), .json for JSON.
fs::path beside_name(Verb verb, const fs::path& input, bool json = false) {
    const fs::path renamed = output_name(verb, input, json);
    if (renamed != input) return renamed;
    fs::path added = input;
    if (json) return added += verb == Verb::ini2bini ? ".bini" : ".json";
    switch (verb) {
        case Verb::scramble:
            return added += ".kvs";
        case Verb::ini2bini:
            return added += ".bini";
        case Verb::decode:
        case Verb::bini2ini:
        case Verb::unscramble:
            if (has_extension(input, ".kvs")) return added.replace_extension();
            return added += ".txt";
        case Verb::edit:
        case Verb::test:
        case Verb::get:
            break;  // nothing written beside
    }
    return added;
}

// Whether writing `path` would replace a regular file (through any links).
// Devices, pipes and the tool's own descriptors (/dev/stdout on a file) are
// written to, never replaced: they need no -f.
bool replaces_a_file(const std::string& path) {
    OutputTarget target;
    return resolve_output(path, target) && target.kind == OutputTarget::Kind::file && target.exists;
}

class Planner {
public:
    Planner(const Options& options, std::vector<std::string>& removed_temporaries)
        : options_(options), removed_temporaries_(removed_temporaries) {
        has_output_folder_ =
            options.form == OutputForm::output_folder && file_identity(options.output, output_folder_identity_);
    }

    std::vector<Job> plan() {
        for (const std::string& operand : options_.inputs) add_operand(operand);
        check_outputs();
        sweep_output_folders();
        return std::move(jobs_);
    }

private:
    void add_operand(const std::string& operand) {
        if (operand == kStandardStream) {
            add_file(options_.standard_input_copy, fs::path());
            if (!jobs_.empty() && jobs_.back().input == options_.standard_input_copy) jobs_.back().shown = operand;
            return;
        }
        std::error_code ec;
        const fs::path path = native_path(operand);
        const fs::file_status status = fs::status(path, ec);
        if (!fs::exists(status)) {
            // Not there, or not to be examined: the system tells which.
            if (!ec || ec == std::errc::no_such_file_or_directory) return refuse(operand, kNoSuchFile);
            if (is_link_loop(ec)) return refuse(operand, kInputLinkLoop);
            return too_long(ec) ? refuse(operand, kPathTooLong) : refuse(operand, kCannotExamine, ec);
        }
        if (fs::is_directory(status)) {
            if (!options_.recursive) return refuse(operand, kIsFolder);
            return walk(path, fs::path());
        }
        if (!fs::is_regular_file(status)) return refuse(operand, kNotRegularFile);
        add_file(operand, path.filename());
    }

    // Adds the regular files below `folder`; `relative` is where `folder`
    // lies below the operand, and so below the output folder. Every entry
    // that cannot be examined or listed is a failed job, never left out
    // unseen.
    void walk(const fs::path& folder, const fs::path& relative) {
        FileIdentity identity;
        const bool known =
            (has_output_folder_ || options_.follow_symlinks) && file_identity(narrow_path(folder), identity);
        // Below an operand, the output folder holds our own outputs, from
        // an earlier run. Named itself, it is the tree to convert: the
        // outputs go beside their inputs.
        if (has_output_folder_ && known && identity == output_folder_identity_ && !relative.empty()) {
            return refuse(narrow_path(folder), kOutputFolderLeftOut);
        }
        // Links may lead back up the tree, or twice to one folder.
        if (options_.follow_symlinks && known && !walked_folders_.insert(identity).second) return;
        std::error_code listing_error;
        std::vector<fs::directory_entry> entries;
        for (fs::directory_iterator it(folder, listing_error), end; !listing_error && it != end;
             it.increment(listing_error)) {
            entries.push_back(*it);
        }
        if (listing_error)
            return too_long(listing_error) ? refuse(narrow_path(folder), kPathTooLong)
                                           : refuse(narrow_path(folder), kFolderUnreadable, listing_error);
        // By name: every entry's path is this folder's joined with its name,
        // so comparing whole spellings orders them as comparing the paths
        // part by part does, without taking each apart.
        std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
            return a.path().native() < b.path().native();
        });
        for (const fs::directory_entry& entry : entries) {
            const fs::path name = entry.path().filename();
            // Hidden files and folders are not the user's data (".git"); the
            // temporary files of killed runs are removed.
            if (name.native().front() == '.') {
                remove_if_abandoned_temporary(entry.path());
                continue;
            }
            // The type comes from the listing where the system gives it.
            // Each entry has an error of its own: one that a cached type
            // answers leaves the error as it finds it.
            std::error_code ec;
            const bool link = entry.is_symlink(ec);
            fs::file_type type = fs::file_type::none;
            if (!ec && link) {
                if (!options_.follow_symlinks) {
                    refuse(narrow_path(entry.path()), kSymlinkNotFollowed);
                    continue;
                }
                type = fs::status(entry.path(), ec).type();
            } else if (!ec) {
                type = entry.is_directory(ec)      ? fs::file_type::directory
                       : entry.is_regular_file(ec) ? fs::file_type::regular
                                                   : fs::file_type::unknown;
            }
            if (ec) {
                refuse(narrow_path(entry.path()),
                       too_long(ec)               ? kPathTooLong
                       : link && is_link_loop(ec) ? kInputLinkLoop
                       : link                     ? kNoSuchFile
                                                  : kCannotExamine,
                       too_long(ec) || link ? std::error_code() : ec);
                continue;
            }
            if (type == fs::file_type::directory) {
                walk(entry.path(), relative / name);
            } else if (type == fs::file_type::regular) {
                // Found names reach the library in a spelling it can open.
                std::string input;
                std::string shown;
                if (!library_spelling(entry.path(), input, shown)) {
                    refuse(shown, kNameNotSpellable);
                    continue;
                }
                add_file(input, relative / name, options_.follow_symlinks, false);
            }
            // Pipes, devices and sockets in a folder are not data files.
        }
    }

    // Removes `path` when it is a temporary file that a killed run left;
    // a run that writes nothing (test) leaves every file as it is.
    void remove_if_abandoned_temporary(const fs::path& path) {
        unsigned long process = 0;
        if (options_.form != OutputForm::none && parse_temporary_name(narrow_path(path.filename()), process) &&
            remove_if_abandoned(narrow_path(path), process, options_.dry_run)) {
            removed_temporaries_.push_back(narrow_path(path));
        }
    }

    // A killed run leaves its temporaries beside its outputs too: each
    // folder that receives outputs under -o DIR is swept as the folders
    // walked are, so a run started again cleans up after the one before.
    void sweep_output_folders() {
        if (options_.form != OutputForm::output_folder) return;
        std::set<fs::path> folders;
        for (const Job& job : jobs_) {
            if (job.refusal == INICODEC_OK) folders.insert(native_path(job.output).parent_path());
        }
        for (const fs::path& folder : folders) {
            std::error_code ec;
            for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
                 it.increment(ec)) {
                if (it->path().filename().native().front() == '.') remove_if_abandoned_temporary(it->path());
            }
        }
    }

    static bool too_long(const std::error_code& ec) { return ec == std::errc::filename_too_long; }
    static bool is_link_loop(const std::error_code& ec) { return ec == std::errc::too_many_symbolic_link_levels; }

    void add_file(const std::string& input, const fs::path& relative_output, bool follow_links = true,
                  bool named = true) {
        FileIdentity identity;
        if (!file_identity(input, identity)) {
            const std::error_code error = last_system_error();
            if (error == std::errc::filename_too_long) return refuse(input, kPathTooLong);
            return refuse(input, INICODEC_INPUT_ERROR, error);
        }
        // Named twice: converted once, except onto standard output, where
        // each operand's text follows the last, as cat prints a file twice.
        if (!input_identities_.emplace(identity, jobs_.size()).second && options_.form != OutputForm::standard_output)
            return;
        Job job;
        job.input = input;
        job.follow_links = follow_links;
        job.named = named;
        if (!options_.like.empty()) {
            // A folder of references mirrors the inputs as an output folder would.
            job.reference = options_.like_folder
                                ? narrow_path(native_path(options_.like) / output_name(Verb::ini2bini, relative_output))
                                : options_.like;
        }
        switch (options_.form) {
            case OutputForm::in_place:
                job.output = input;
                break;
            case OutputForm::one_output:
                job.output = options_.output;
                break;
            case OutputForm::standard_output:
                job.output = kStandardStream;
                break;
            case OutputForm::none:
                break;
            case OutputForm::output_folder: {
                std::string shown;
                if (!library_spelling(
                        native_path(options_.output) / output_name(options_.verb, relative_output, options_.json),
                        job.output, shown)) {
                    job.refusal = kNameNotSpellable;
                }
                break;
            }
            case OutputForm::beside: {
                std::string shown;
                if (!library_spelling(beside_name(options_.verb, native_path(input), options_.json), job.output,
                                      shown)) {
                    job.refusal = kNameNotSpellable;
                }
                break;
            }
        }
        jobs_.push_back(std::move(job));
        job_identities_.push_back(identity);
    }

    void refuse(const std::string& input, std::int32_t refusal, std::error_code error = std::error_code()) {
        Job job;
        job.input = input;
        job.refusal = refusal;
        job.error = error;
        jobs_.push_back(std::move(job));
        job_identities_.emplace_back();
    }

    // An output may not name its own input, any other input, or another
    // job's output. Files are compared by identity, so links and other
    // spellings are caught. In place, the output is the input by design.
    // Only files that would really be converted take part: a file that its
    // kind makes the verb skip (window.ini beside window.bini, for ini2bini)
    // writes nothing, so it neither clashes nor loses an output to another.
    // Its first bytes are read only when it would be refused otherwise.
    void check_outputs() {
        if (options_.form == OutputForm::in_place || options_.form == OutputForm::standard_output ||
            options_.form == OutputForm::none) {
            return;
        }
        std::error_code ec;
        const fs::path current_folder = fs::current_path(ec);
        // Into an output folder that is not there yet, no output exists to compare.
        const bool outputs_may_exist = options_.form != OutputForm::output_folder || has_output_folder_;
        std::map<std::string, std::vector<std::size_t>> by_output;
        for (std::size_t i = 0; i < jobs_.size(); ++i) {
            Job& job = jobs_[i];
            if (job.refusal != INICODEC_OK) continue;
            FileIdentity existing;
            if (outputs_may_exist && file_identity(job.output, existing)) {
                if (existing == job_identities_[i]) {
                    refuse_unless_skipped(job, INICODEC_SAME_FILE);
                    continue;
                }
                // A file found in a folder that the run does not convert (the
                // text an earlier run decoded beside its BINI file) is,
                // without -f, an output that exists like any other, left
                // alone below; -f never lets an output replace an input.
                const auto other = input_identities_.find(existing);
                if (other != input_identities_.end() &&
                    (options_.force || jobs_[other->second].named || !skipped_by_kind(jobs_[other->second]))) {
                    refuse_unless_skipped(job, kOutputIsAnotherInput);
                    continue;
                }
            } else {
                job.output_absent = true;
            }
            by_output[output_key(job.output, current_folder)].push_back(i);
        }
        // Jobs sharing an output: the first that will be converted keeps it.
        for (auto& [key, indices] : by_output) {
            if (indices.size() < 2) continue;
            bool taken = false;
            for (const std::size_t i : indices) {
                if (taken) {
                    refuse_unless_skipped(jobs_[i], kOutputTaken);
                } else {
                    taken = !skipped_by_kind(jobs_[i]);
                }
            }
        }
        if (options_.force || !outputs_may_exist) return;
        for (Job& job : jobs_) {
            if (job.refusal == INICODEC_OK && replaces_a_file(job.output)) refuse_unless_skipped(job, kOutputExists);
        }
    }

    // Whether the verb skips the job's file for its kind; the skip is then
    // the job's outcome. Read once per job.
    bool skipped_by_kind(Job& job) {
        if (job.refusal != INICODEC_OK) return true;
        const Decision decision = with_json(options_.json, decide_at(options_.verb, job.input, job.follow_links));
        if (decision.operation != Operation::none || decision.outcome == INICODEC_INPUT_ERROR) return false;
        job.refusal = decision.outcome;
        return true;
    }

    void refuse_unless_skipped(Job& job, std::int32_t refusal) {
        if (!skipped_by_kind(job)) job.refusal = refusal;
    }

    const Options& options_;
    std::vector<std::string>& removed_temporaries_;
    std::set<FileIdentity> walked_folders_;
    bool has_output_folder_ = false;
    FileIdentity output_folder_identity_;
    std::vector<Job> jobs_;
    std::vector<FileIdentity> job_identities_;              // parallel to jobs_
    std::map<FileIdentity, std::size_t> input_identities_;  // each input's job
};

}  // namespace

bool is_input_name(Verb verb, const std::string& operand) {
    if (verb != Verb::decode && verb != Verb::bini2ini && verb != Verb::unscramble) return false;
    const fs::path path = native_path(operand);
    return has_extension(path, ".bini") || has_extension(path, ".kvs");
}

std::vector<Job> plan_jobs(const Options& options, std::vector<std::string>& removed_temporaries) {
    return Planner(options, removed_temporaries).plan();
}

}  // namespace inicodec_cli
