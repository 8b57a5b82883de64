// Command-line parsing: the verb, its options and operands into Options.
#include "command_line.h"
#include "option_reader.h"

#include "convert/plan.h"
#include "os/processors.h"
#include "os/spelling.h"
#include "os/standard_streams.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>

namespace inicodec_cli {
namespace {

// Files dropped on inicodec.exe reach it as its arguments, with no verb.
#ifdef _WIN32
constexpr bool kFilesMayComeWithoutAVerb = true;
#else
constexpr bool kFilesMayComeWithoutAVerb = false;
#endif

struct VerbName {
    const char* name;
    Verb verb;
};
constexpr VerbName kVerbs[] = {
    {"decode", Verb::decode},     {"scramble", Verb::scramble},
    {"bini2ini", Verb::bini2ini}, {"unscramble", Verb::unscramble},
    {"ini2bini", Verb::ini2bini}, {"edit", Verb::edit},
    {"test", Verb::test},         {"get", Verb::get},
};

// The options of the verbs that convert no file into another, by their long
// names; the conversions take every option but these verbs' own.
constexpr const char* kEditOptions[] = {"--editor",           "--strict", "--no-sync", "--break-hard-links",
                                        "--multiline-values", "--quiet",  "--verbose", "--library"};
constexpr const char* kTestOptions[] = {"--recursive",        "--follow-symlinks", "--ini",     "--strict",
                                        "--multiline-values", "--quiet",           "--verbose", "--library"};
constexpr const char* kGetOptions[] = {"--index", "--type", "--all", "--multiline-values", "--library"};
constexpr const char* kOwnOptions[] = {"--editor", "--ini", "--index", "--type", "--all"};

template <std::size_t N>
bool listed(const char* const (&names)[N], const std::string& name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Whether `verb` takes the option of long name `option` (--help and
// --version go with every verb).
bool takes_option(Verb verb, const std::string& option) {
    if (option == "--help" || option == "--version") return true;
    switch (verb) {
        case Verb::edit:
            return listed(kEditOptions, option);
        case Verb::test:
            return listed(kTestOptions, option);
        case Verb::get:
            return listed(kGetOptions, option);
        default:
            break;
    }
    return !listed(kOwnOptions, option);
}

const char* verb_name(Verb verb) {
    for (const VerbName& v : kVerbs) {
        if (v.verb == verb) return v.name;
    }
    return "";
}

unsigned default_jobs() { return usable_processors(); }

// "-o NAME" with one input file names the output file, as in gcc, sort or
// zstd, where NAME reads as a file's name: it has a suffix (out.ini), is no
// folder, and does not end in a separator (out.ini/ is always a folder).
// The form INPUT OUTPUT then writes it, with all its rules (-f to replace,
// a temporary renamed into place). Several inputs, -r, a folder as the
// input and --output-dir keep NAME a folder.
bool names_one_output_file(const std::vector<std::string>& operands, const Options& options) {
    namespace fs = std::filesystem;
    if (operands.size() != 1 || options.recursive) return false;
    const std::string suffix = narrow_path(native_path(options.output).extension());
    const bool looks_like_a_file = suffix.size() > 1 && std::all_of(suffix.begin() + 1, suffix.end(), [](char c) {
                                       return std::isalnum(static_cast<unsigned char>(c)) != 0;
                                   });
    std::error_code ec;
    if (!looks_like_a_file || fs::is_directory(native_path(options.output), ec)) return false;
    return operands.front() == kStandardStream || !fs::is_directory(native_path(operands.front()), ec);
}

// Operands without -o, --in-place or -c: one INPUT writes its output beside
// it, as gzip and zstd do; two are INPUT OUTPUT, unless the second is a
// file's name that the verb reads and never writes (decode a.bini b.bini),
// and then, as three or more, each input writes beside itself. Standard
// input alone goes to standard output.
bool names_inputs_only(Verb verb, const std::vector<std::string>& operands) {
    if (operands.size() != 2) return true;
    return operands[0] != kStandardStream && is_input_name(verb, operands[1]);
}

// Whether a file or folder is at `operand`.
bool names_something(const std::string& operand) {
    std::error_code ec;
    return std::filesystem::exists(native_path(operand), ec);
}

// Standard input has no name to write an output beside or under, and can
// be read once.
bool check_standard_input(Options& options, std::string& error) {
    const auto named = std::count(options.inputs.begin(), options.inputs.end(), std::string(kStandardStream));
    if (named == 0) return true;
    if (named > 1) {
        error = "standard input (-) can be named once";
        return false;
    }
    if (options.form == OutputForm::in_place || options.form == OutputForm::output_folder ||
        options.form == OutputForm::beside) {
        error = "standard input (-) needs an OUTPUT or -c (write ./- for a file named -)";
        return false;
    }
    return true;
}

// --json: decode writes JSON, with LF line ends of its own; ini2bini reads
// it, so the options that read text do not apply.
bool check_json(const Options& options, std::string& error) {
    if (!options.json) return true;
    if (options.verb != Verb::decode && options.verb != Verb::ini2bini) {
        error = "--json is for decode and ini2bini only";
        return false;
    }
    for (const auto& [given, name] : {std::pair<bool, const char*>{options.lf_line_ends, "--lf"},
                                      {options.multiline_values, "--multiline-values"},
                                      {!options.like.empty(), "--like"},
                                      {options.strict, "--strict"}}) {
        if (given) {
            error = std::string(name) + " is for text, not --json";
            return false;
        }
    }
    return true;
}

// --like names one BINI file for one input, or a folder that mirrors the
// inputs (several of them, or -r): each input's reference is then where its
// output would be under -o with that folder.
bool check_like(Options& options, std::string& error) {
    if (options.like.empty()) return true;
    std::error_code ec;
    options.like_folder = std::filesystem::is_directory(native_path(options.like), ec);
    if (options.like_folder) {
        if (std::count(options.inputs.begin(), options.inputs.end(), std::string(kStandardStream)) == 0) return true;
        error = "--like DIR cannot mirror standard input (-): name its BINI file";
        return false;
    }
    if (options.recursive || options.inputs.size() > 1) {
        error = "--like names a folder that mirrors the inputs with -r or several inputs, not '" + options.like + "'";
        return false;
    }
    return true;
}

// The operands of edit, test and get: files to read, each a file of its
// own (standard input cannot be edited, and test and get write nothing,
// not even the copy of it the conversions make).
bool take_file_operands(const std::vector<std::string>& operands, Options& options, std::string& error) {
    const char* const verb = verb_name(options.verb);
    // For get, only FILE: a section or an entry may be named "-".
    const auto files_end = options.verb == Verb::get && !operands.empty() ? operands.begin() + 1 : operands.end();
    if (std::find(operands.begin(), files_end, std::string(kStandardStream)) != files_end) {
        error = std::string(verb) + " reads named files, not standard input (-); a file named - is ./-";
        return false;
    }
    switch (options.verb) {
        case Verb::edit:
        case Verb::test:
            if (operands.empty()) {
                error = std::string("no file given to ") + verb;
                return false;
            }
            options.inputs = operands;
            // edit replaces each file as --in-place does; test writes nothing.
            options.form = options.verb == Verb::edit ? OutputForm::in_place : OutputForm::none;
            options.jobs = 1;
            return true;
        case Verb::get:
            if (operands.empty() || operands.size() > 3) {
                error = "get takes FILE [SECTION [NAME]]";
                return false;
            }
            options.form = OutputForm::none;
            options.inputs = {operands.front()};
            options.names_given = static_cast<unsigned>(operands.size() - 1);
            if (operands.size() > 1) options.section = operands[1];
            if (operands.size() > 2) options.name = operands[2];
            if ((options.value_index != 0 || options.show_types) && options.names_given < 2) {
                error =
                    std::string(options.show_types ? "--type" : "--index") + " is for values: give SECTION and NAME";
                return false;
            }
            return true;
        default:
            break;
    }
    return false;
}

}  // namespace

bool parse_options(const std::vector<std::string>& args, Options& options, std::string& error) {
    options = Options{};
    std::vector<std::string> operands;
    SeenOptions seen;
    if (!read_options(args, options, seen, operands, error)) return false;
    if (!seen.jobs) options.jobs = default_jobs();
    if (options.show_help || options.show_version) return true;

    // As gzip -t: the option is the verb, and every operand a file.
    if (seen.test_short) operands.insert(operands.begin(), verb_name(Verb::test));
    if (operands.empty()) {
        error = "no verb given";
        return false;
    }
    const std::string verb = operands.front();
    operands.erase(operands.begin());
    bool known = false;
    for (const VerbName& v : kVerbs) {
        if (verb == v.name) {
            options.verb = v.verb;
            known = true;
        }
    }
    if (!known && kFilesMayComeWithoutAVerb && names_something(verb)) {
        // A file or folder, not a verb: decode each file named, beside itself.
        options.no_verb = true;
        options.verb = Verb::decode;
        if (options.verbosity == Verbosity::normal) options.verbosity = Verbosity::verbose;
        operands.insert(operands.begin(), verb);
        known = true;
    }
    if (!known) {
        error = "unknown verb '" + verb + "' (decode, scramble, bini2ini, unscramble, ini2bini, edit, test or get)";
        return false;
    }
    for (const auto& [long_name, given] : seen.used) {
        if (!takes_option(options.verb, long_name)) {
            error = "option " + given + " does not go with " + verb_name(options.verb);
            return false;
        }
    }
    if (options.verb == Verb::edit || options.verb == Verb::test || options.verb == Verb::get) {
        return take_file_operands(operands, options, error);
    }

    for (const auto& [given, name] : {std::pair<bool, const char*>{options.multiline_values, "--multiline-values"},
                                      {!options.like.empty(), "--like"},
                                      {options.strict, "--strict"}}) {
        if (given && options.verb != Verb::ini2bini) {
            error = std::string(name) + " is for ini2bini only";
            return false;
        }
    }
    if (options.lf_line_ends && (options.verb == Verb::scramble || options.verb == Verb::ini2bini)) {
        error = "--lf is for the verbs that write text (decode, bini2ini, unscramble)";
        return false;
    }
    if (!check_json(options, error)) return false;
    if (seen.in_place && seen.output_folder) {
        error = "--in-place and -o DIR exclude each other";
        return false;
    }
    if (seen.standard_output && (seen.in_place || seen.output_folder)) {
        error = std::string("-c writes to standard output: it excludes ") + (seen.in_place ? "--in-place" : "-o DIR");
        return false;
    }
    // No file named: standard input, as gzip reads it, unless a person at
    // a terminal would be left waiting for it.
    if (operands.empty() && !seen.in_place && !options.recursive && !is_terminal(kStandardInput)) {
        operands.push_back(kStandardStream);
    }
    if (operands.empty()) {
        error = "no input given";
        return false;
    }
    if (seen.output_short && !seen.in_place && names_one_output_file(operands, options)) {
        options.form = OutputForm::one_output;
        options.inputs = operands;
    } else if (seen.in_place || seen.output_folder) {
        options.form = seen.in_place ? OutputForm::in_place : OutputForm::output_folder;
        options.inputs = operands;
    } else if (options.recursive) {
        error = "-r needs -o DIR or --in-place";
        return false;
    } else if (seen.standard_output) {
        options.form = OutputForm::standard_output;
        options.inputs = operands;
    } else if (operands.size() == 1 && operands[0] == kStandardStream) {
        options.form = OutputForm::standard_output;
        options.inputs = operands;
    } else if (options.no_verb || names_inputs_only(options.verb, operands)) {
        options.form = OutputForm::beside;
        options.inputs = operands;
    } else {
        options.form = operands[1] == kStandardStream ? OutputForm::standard_output : OutputForm::one_output;
        options.inputs = {operands[0]};
        options.output = operands[1];
    }
    // One file at a time, so the texts reach standard output in order.
    if (options.form == OutputForm::standard_output) options.jobs = 1;
    return check_standard_input(options, error) && check_like(options, error);
}

}  // namespace inicodec_cli
