// The arguments walked: each option into Options (or SeenOptions), the
// operands kept aside in order.
#include "option_reader.h"

#include "bini/records.h"

namespace inicodec_cli {
namespace {

// Turns the argument vector into settings in a single pass from left to right. The loop in run()
// sorts each argument into operand, long option or cluster of short letters, and the handlers
// write to Options, or to SeenOptions for what Options has no field for. The handlers share the
// current position, so an option that takes its value from the next argument also moves the loop
// past it. The first failure stores its message and ends the walk, leaving whatever earlier
// arguments had already set.
constexpr unsigned kMaxJobs = 1024;
constexpr unsigned long kMaxValuesPerEntry = inicodec::kMaxValuesPerEntry;

// Leaves `jobs` untouched on failure. Leading zeros count toward the length, so "0008" gives 8 but
// "00008" is refused.
bool parse_jobs(const std::string& text, unsigned& jobs) {
    // Signs, spaces and empty text are refused here because std::stoul would skip leading blanks,
    // accept a sign, or throw when there are no digits. Four digits are enough for 1024 and cannot
    // overflow.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long value = std::stoul(text);
    if (value < 1 || value > kMaxJobs) return false;
    jobs = static_cast<unsigned>(value);
    return true;
}

// Walks the arguments, taking option values from the same or the next one.
class OptionReader {
public:
    OptionReader(const std::vector<std::string>& args, Options& options, SeenOptions& seen, std::string& error)
        : args_(args), options_(options), seen_(seen), error_(error) {}

    bool run(std::vector<std::string>& operands) {
        bool options_ended = false;
        // The index is a member rather than a local because next_value() advances it from inside
        // the handlers.
        for (index_ = 0; index_ < args_.size(); ++index_) {
            const std::string& arg = args_[index_];
            // A lone "-" and an empty argument are shorter than two characters and so count as
            // operands. After the first "--" everything does, a second "--" included.
            if (options_ended || arg.size() < 2 || arg[0] != '-') {
                operands.push_back(arg);
            } else if (arg == "--") {
                options_ended = true;
            } else if (arg.compare(0, 2, "--") == 0) {
                if (!long_option(arg)) return false;
            } else if (!short_options(arg)) {
                return false;
            }
        }
        return true;
    }

private:
    bool long_option(const std::string& arg) {
        // Only the first '=' splits, so "--like=a=b" has the value "a=b". Without one, find()
        // gives npos and substr() takes the whole argument as the name.
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const bool has_inline = equals != std::string::npos;
        const std::string inline_value = has_inline ? arg.substr(equals + 1) : std::string();
        // Whether '=' was present decides, not whether the text after it is empty: "--like="
        // yields an empty value, which nonempty() then refuses, instead of taking the next
        // argument.
        auto value = [&](std::string& out) {
            if (has_inline) {
                out = inline_value;
                return true;
            }
            return next_value(name, out);
        };
        auto flag = [&](bool& out) {
            if (has_inline) return fail("option " + name + " takes no value");
            out = true;
            return true;
        };
        // The pair holds the long name first and the spelling given second; here they are the
        // same, while -j is recorded as "--jobs" with "-j".
        seen_.used.emplace_back(name, name);
        if (name == "--in-place") return set_in_place(has_inline, name);
        if (name == "--output-dir") {
            // The last spelling decides: "-o a --output-dir b" ends with output_short false and
            // the output "b".
            seen_.output_short = false;
            return value(options_.output) && note_output_folder();
        }
        if (name == "--recursive") return flag(options_.recursive);
        if (name == "--stdout") return flag(seen_.standard_output);
        if (name == "--force") return flag(options_.force);
        if (name == "--dry-run") return flag(options_.dry_run);
        if (name == "--follow-symlinks") return flag(options_.follow_symlinks);
        if (name == "--break-hard-links") return flag(options_.break_hard_links);
        if (name == "--multiline-values") return flag(options_.multiline_values);
        if (name == "--strict") return flag(options_.strict);
        if (name == "--like") return value(options_.like) && nonempty(options_.like, name);
        if (name == "--lf") return flag(options_.lf_line_ends);
        if (name == "--json") return flag(options_.json);
        if (name == "--no-sync") {
            // flag() can only set true, so a local takes its result and the real setting is then
            // turned off.
            bool no_sync = false;
            if (!flag(no_sync)) return false;
            options_.sync = false;
            return true;
        }
        if (name == "--help") return flag(options_.show_help);
        if (name == "--version") return flag(options_.show_version);
        if (name == "--quiet" || name == "--verbose") {
            if (has_inline) return fail("option " + name + " takes no value");
            // The two options share one field, so the later of --quiet and --verbose wins.
            options_.verbosity = name == "--quiet" ? Verbosity::quiet : Verbosity::verbose;
            return true;
        }
        if (name == "--library") return value(options_.library_path) && nonempty(options_.library_path, name);
        if (name == "--jobs") {
            std::string text;
            return value(text) && jobs(text);
        }
        if (name == "--editor") return value(options_.editor) && nonempty(options_.editor, name);
        if (name == "--ini") return flag(options_.test_text);
        if (name == "--index") {
            std::string text;
            return value(text) && value_index(text);
        }
        if (name == "--type") return flag(options_.show_types);
        if (name == "--all") return flag(options_.all_matches);
        return fail("unknown option " + name);
    }

    // Walks a cluster letter by letter, so "-rf" equals "-r -f". A letter that takes a value ends
    // the cluster: in "-rj8", r is set and "8" goes to jobs().
    bool short_options(const std::string& arg) {
        for (std::size_t at = 1; at < arg.size(); ++at) {
            const char letter = arg[at];
            const std::string name = std::string("-") + letter;
            // An unknown letter has no long name either, so nothing is recorded for it before the
            // switch refuses it.
            if (const char* long_name = long_name_of(letter)) seen_.used.emplace_back(long_name, name);
            if (letter == 'o' || letter == 'j') {
                std::string text = arg.substr(at + 1);
                // With nothing left in the cluster, the value is the next argument, as in "-j 8".
                if (text.empty() && !next_value(name, text)) return false;
                if (letter == 'o') {
                    options_.output = text;
                    seen_.output_short = true;
                    return note_output_folder();
                }
                return jobs(text);
            }
            switch (letter) {
                case 'i':
                    seen_.in_place = true;
                    break;
                case 'r':
                    options_.recursive = true;
                    break;
                case 'c':
                    seen_.standard_output = true;
                    break;
                case 'f':
                    options_.force = true;
                    break;
                case 'n':
                    options_.dry_run = true;
                    break;
                case 'q':
                    options_.verbosity = Verbosity::quiet;
                    break;
                case 'v':
                    options_.verbosity = Verbosity::verbose;
                    break;
                case 'h':
                    options_.show_help = true;
                    break;
                case 'V':
                    options_.show_version = true;
                    break;
                case 't':
                    seen_.test_short = true;
                    break;
                default:
                    return fail("unknown option " + name);
            }
        }
        return true;
    }

    // The long name of a short option; null for -t, which names a verb.
    static const char* long_name_of(char letter) {
        switch (letter) {
            case 'o':
                return "--output-dir";
            case 'j':
                return "--jobs";
            case 'i':
                return "--in-place";
            case 'r':
                return "--recursive";
            case 'c':
                return "--stdout";
            case 'f':
                return "--force";
            case 'n':
                return "--dry-run";
            case 'q':
                return "--quiet";
            case 'v':
                return "--verbose";
            case 'h':
                return "--help";
            case 'V':
                return "--version";
            default:
                break;
        }
        return nullptr;
    }

    bool value_index(const std::string& text) {
        const bool digits =
            !text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos;
        // The digit test comes first, so std::stoul never sees text it would throw on.
        if (!digits || std::stoul(text) < 1 || std::stoul(text) > kMaxValuesPerEntry) {
            return fail("--index needs a whole number from 1 to " + std::to_string(kMaxValuesPerEntry) + ", not '" +
                        text + "'");
        }
        options_.value_index = std::stoul(text);
        return true;
    }

    bool set_in_place(bool has_inline, const std::string& name) {
        if (has_inline) return fail("option " + name + " takes no value");
        seen_.in_place = true;
        return true;
    }

    bool note_output_folder() {
        // Shared by both spellings of the option, after the value is stored.
        seen_.output_folder = true;
        return nonempty(options_.output, "-o");
    }

    bool jobs(const std::string& text) {
        if (!parse_jobs(text, options_.jobs)) {
            return fail("-j needs a whole number from 1 to " + std::to_string(kMaxJobs) + ", not '" + text + "'");
        }
        // Set only after a valid number, so an explicit count can be told from the default in
        // Options.
        seen_.jobs = true;
        return true;
    }

    // Takes the next argument whatever it looks like, even "--" or another option. With "-j", "4",
    // "a", the index moves from 0 to 1 and the loop goes on at 2.
    bool next_value(const std::string& name, std::string& out) {
        if (index_ + 1 >= args_.size()) return fail("option " + name + " needs a value");
        out = args_[++index_];
        return true;
    }

    bool nonempty(const std::string& value, const std::string& name) {
        return !value.empty() || fail("option " + name + " needs a non-empty value");
    }

    // Returns false in every case, so a handler can store the message and leave in one statement.
    bool fail(const std::string& message) {
        error_ = message;
        return false;
    }

    // The reader owns only its index; the caller's objects must outlive it.
    const std::vector<std::string>& args_;
    Options& options_;
    SeenOptions& seen_;
    std::string& error_;
    std::size_t index_ = 0;
};

}  // namespace

bool read_options(const std::vector<std::string>& args, Options& options, SeenOptions& seen,
                  std::vector<std::string>& operands, std::string& error) {
    // A temporary reader suffices, since all results go to the caller's objects.
    return OptionReader(args, options, seen, error).run(operands);
}

}  // namespace inicodec_cli
