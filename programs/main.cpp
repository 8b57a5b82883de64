// inicodec: the command-line host. Loads the inicodec library at run time
// and converts files one by one, or whole folders, in parallel and safely.
#include "command_line.h"
#include "convert/check.h"
#include "convert/edit.h"
#include "convert/get.h"
#include "convert/options.h"
#include "convert/pack_notes.h"
#include "convert/plan.h"
#include "convert/run.h"
#include "convert/shown_text.h"
#include "help_text.h"
#include "os/library_loader.h"
#include "os/own_console.h"
#include "os/spelling.h"
#include "os/standard_streams.h"

#include "inicodec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace inicodec_cli;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

#ifndef INICODEC_CLI_VERSION
#define INICODEC_CLI_VERSION INICODEC_VERSION_STRING
#endif

int usage_error(const std::string& message) {
    std::fprintf(stderr, "inicodec: %s\nTry 'inicodec --help'.\n", message.c_str());
    return kExitUsage;
}

int show_version(const Options& options) {
    std::printf("inicodec %s (command-line tool)\n", INICODEC_CLI_VERSION);
    // The library exports no version query: what can be told is the library
    // version of the header the tool was built against (the one the DLL's
    // version record states), and which file would be loaded.
    std::printf(
        "library version %s (from the inicodec.h this tool was built with; the library "
        "itself exports no version)\n",
        INICODEC_LIBRARY_VERSION_STRING);
    LoadedLibrary library;
    std::string error;
    if (library.load(options.library_path, error)) {
        std::printf("library file: %s\n", library.path().c_str());
    } else {
        std::printf("library file: not found\n");
    }
    return kExitOk;
}

// The forms INPUT OUTPUT and INPUT... (each beside itself) convert files
// named one by one; folders are usage errors, with the form that does what
// was meant.
bool check_named_files_form(const Options& options, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const std::string& input : options.inputs) {
        if (input != kStandardStream && fs::is_directory(native_path(input), ec)) {
            error = input + " is a folder: convert folders with -r and -o DIR or --in-place";
            return false;
        }
    }
    if (options.form == OutputForm::one_output && fs::is_directory(native_path(options.output), ec)) {
        error = options.output + " is a folder: to write into it, use -o " + options.output;
        return false;
    }
    return true;
}

// `no_verb`: set when files were named with no verb (files dropped on the program).
int run(const std::vector<std::string>& args, const ClosedStreams& closed, bool& no_verb) {
    Options options;
    std::string error;
    if (!parse_options(args, options, error)) return usage_error(error);
    no_verb = options.no_verb;
    if (options.show_help) {
        std::fputs(help_text().c_str(), stdout);
        return kExitOk;
    }
    if (options.show_version) return show_version(options);
    if ((options.form == OutputForm::one_output || options.form == OutputForm::beside) &&
        !check_named_files_form(options, error)) {
        return usage_error(error);
    }
    // A stream the tool was started without now reads and writes the null
    // device: converting to or from it would lose the text unseen.
    if (options.form == OutputForm::standard_output && closed.output) {
        std::fprintf(stderr, "inicodec: standard output cannot be written (it is closed)\n");
        return kExitFailed;
    }
    // Binary data would garble a terminal, as gzip and zstd refuse to.
    const bool writes_binary = options.verb == Verb::ini2bini || options.verb == Verb::scramble;
    if (options.form == OutputForm::standard_output && writes_binary && !options.force && !options.dry_run &&
        is_terminal(kStandardOutput)) {
        std::fprintf(stderr,
                     "inicodec: standard output is a terminal, and %s files are binary (add -f to write "
                     "them there all the same)\n",
                     options.verb == Verb::ini2bini ? "BINI" : "scrambled");
        return kExitFailed;
    }
    const bool reads_standard_input =
        std::find(options.inputs.begin(), options.inputs.end(), kStandardStream) != options.inputs.end();
    if (reads_standard_input && closed.input) {
        std::fprintf(stderr, "inicodec: standard input cannot be read (it is closed)\n");
        return kExitFailed;
    }

    // A dry run reads first bytes only and needs no library.
    LoadedLibrary library;
    if (!options.dry_run && !library.load(options.library_path, error)) {
        std::fprintf(stderr, "inicodec: cannot load the inicodec library (use --library PATH); tried:\n%s",
                     error.c_str());
        return kExitUsage;
    }

    // The verbs that convert no file into another, one file at a time.
    switch (options.verb) {
        case Verb::edit:
            return edit_files(options, library.exports());
        case Verb::test:
            return check_files(options, library.exports());
        case Verb::get:
            return get_values(options, library.exports());
        default:
            break;
    }

    // Standard input is read whole before anything else: the library reads
    // files, and the tool looks at each input's first bytes before converting.
    UnnamedFile standard_input;
    if (reads_standard_input) {
        if (!standard_input.create() || !standard_input.fill_from_standard_input()) {
            std::fprintf(stderr, "inicodec: standard input cannot be read into a temporary file\n");
            return kExitFailed;
        }
        options.standard_input_copy = standard_input.path();
    }

    // Until the run starts, SIGINT and SIGTERM end the process at once:
    // nothing is being written. From then on, no file is started after
    // one; those under way finish, so every file is left as it was or
    // converted.
    std::vector<std::string> removed_temporaries;
    const std::vector<Job> jobs = plan_jobs(options, removed_temporaries);
    if (options.verbosity != Verbosity::quiet) {
        for (const std::string& path : removed_temporaries) {
            std::fprintf(info_stream(options), "%s%s %s (a temporary file left by an interrupted run)\n",
                         info_prefix(options), options.dry_run ? "would remove" : "removed", shown_path(path).c_str());
        }
    }
    const RunCounts counts = run_jobs(options, jobs, options.dry_run ? nullptr : &library.exports());

    const bool many = jobs.size() > 1 || !names_its_output(options) || options.no_verb;
    if (many && options.verbosity != Verbosity::quiet) {
        // A message, not data: on standard error, after the lists on standard output.
        std::fflush(stdout);
        if (options.dry_run) {
            std::fprintf(stderr, "%sdry run: %zu to convert, %zu to skip, %zu failed", kMessagePrefix, counts.converted,
                         counts.skipped, counts.failed);
        } else {
            std::fprintf(stderr, "%s%zu converted%s, %zu skipped, %zu failed", kMessagePrefix, counts.converted,
                         with_warnings(counts.warned).c_str(), counts.skipped, counts.failed);
        }
        if (counts.not_started != 0) std::fprintf(stderr, ", %zu not started", counts.not_started);
        std::fprintf(stderr, "\n");
    }
    if (counts.not_started != 0 || counts.interrupted) {
        std::fprintf(stderr, "inicodec: interrupted; %zu files not started, every other file is whole\n",
                     counts.not_started);
        if (counts.abandoned) {
            // Workers blocked on a pipe or on another run's lock are left as
            // they are: nothing of theirs is at stake, and they cannot be
            // joined, so the process ends without unwinding.
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(kExitFailed);
        }
        return kExitFailed;
    }
    return counts.failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    // First of all, before any file is opened.
    ClosedStreams closed;
    if (!guard_standard_descriptors(closed)) {
        std::fprintf(stderr, "inicodec: the null device cannot be opened for a closed standard stream\n");
        return kExitFailed;
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    int status = kExitFailed;
    bool no_verb = false;
    try {
        status = run(args, closed, no_verb);
    } catch (const std::exception& e) { std::fprintf(stderr, "inicodec: %s\n", e.what()); } catch (...) {
        std::fprintf(stderr, "inicodec: unexpected failure\n");
    }
    // Started by dropping files on it, or by a double click, the tool has a
    // console window that closes with it: the report is kept on screen.
    if ((no_verb || args.empty()) && console_is_own()) wait_for_a_key("inicodec: press a key to close this window\n");
    return status;
}
