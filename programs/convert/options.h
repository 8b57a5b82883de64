// What a run is asked to do: the verb, the form that names the outputs, and
// the options, as the command line sets them.
#ifndef INICODEC_PROGRAMS_CONVERT_OPTIONS_H
#define INICODEC_PROGRAMS_CONVERT_OPTIONS_H

#include <cstdio>
#include <string>
#include <vector>

namespace inicodec_cli {

// The conversions, then the verbs that read a file whole and write it back
// (edit), or write nothing (test, get).
enum class Verb { decode, scramble, bini2ini, unscramble, ini2bini, edit, test, get };

enum class OutputForm {
    one_output,       // VERB INPUT OUTPUT
    output_folder,    // VERB -o DIR INPUT...
    in_place,         // VERB --in-place INPUT...
    standard_output,  // VERB -c INPUT... or VERB INPUT -: the text goes to standard output
    none,             // test and get: nothing is written
    beside,           // VERB INPUT...: each output beside its input, named after it (a.bini: a.ini)
};

// The operand that names standard input (as an input) or standard output.
constexpr const char* kStandardStream = "-";

enum class Verbosity { quiet, normal, verbose };

struct Options {
    Verb verb = Verb::decode;
    OutputForm form = OutputForm::one_output;
    std::vector<std::string> inputs;
    std::string output;  // the output file (one_output) or folder (output_folder)
    // Where standard input, named "-", was copied for the library to read
    // (set once it is read, before planning); empty when it is not an input.
    std::string standard_input_copy;
    bool force = false;  // replace an existing output file (one_output, output_folder)
    bool recursive = false;
    bool follow_symlinks = false;   // -r: convert files and enter folders reached through links
    bool break_hard_links = false;  // in place: convert files with other names too (they keep the old bytes)
    bool dry_run = false;
    bool sync = true;  // flush each replaced file to disk before renaming over it
    // ini2bini: where the text read as entries does not fit BINI, let lines
    // continue values (as strings holding LF are written) rather than fail.
    bool multiline_values = false;
    // ini2bini --like: the BINI file the text was decoded from, or a folder
    // that mirrors the inputs (like_folder); empty for none. Each value
    // whose place the reference holds keeps its type there.
    std::string like;
    bool like_folder = false;
    // ini2bini --strict: every warning about a text is an error.
    bool strict = false;
    // Text written by the library with LF line ends in place of its CR LF (--lf).
    bool lf_line_ends = false;
    // --json: decode writes BINI files as JSON (bini/inspect.h), ini2bini
    // packs that JSON (pack/json_pack.h).
    bool json = false;
    Verbosity verbosity = Verbosity::normal;
    unsigned jobs = 1;
    std::string library_path;  // empty: the default search
    bool show_help = false;
    bool show_version = false;
    // Windows: files named with no verb before them, as dropping them on the
    // program names them: each decoded beside itself, listed, and summed up.
    bool no_verb = false;

    // edit: the editor's command (--editor), run through the shell with the
    // text's path after it; empty: $VISUAL, then $EDITOR, then the system's.
    std::string editor;
    // test: files that are neither BINI nor scrambled are text INI, checked
    // by packing them (--ini); otherwise they are skipped.
    bool test_text = false;
    // get: the section and entry named (after FILE), how many of the two
    // were, and which of the values (--index, from 1; 0 for all of them).
    std::string section;
    std::string name;
    unsigned names_given = 0;
    unsigned long value_index = 0;
    bool show_types = false;   // --type
    bool all_matches = false;  // --all: every matching section or entry, not the last
};

// Whether the user named the one output each input makes, or each file to
// convert (beside itself): a file that is skipped then counts as failed,
// since the output asked for is not made.
inline bool names_its_output(const Options& options) {
    return options.form == OutputForm::one_output || options.form == OutputForm::standard_output ||
           options.form == OutputForm::beside;
}

// Every line the tool writes on standard error starts so, to be told apart
// inside the output of git or make.
constexpr const char* kMessagePrefix = "inicodec: ";

// Where the lists of files (-v, -n) go: standard error when standard output
// carries the converted text.
inline std::FILE* info_stream(const Options& options) {
    return options.form == OutputForm::standard_output ? stderr : stdout;
}

// The start of a line on info_stream().
inline const char* info_prefix(const Options& options) { return info_stream(options) == stderr ? kMessagePrefix : ""; }

}  // namespace inicodec_cli

#endif
