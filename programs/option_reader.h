// The arguments walked: each option into Options (or SeenOptions), the
// operands kept aside in order.
#ifndef INICODEC_PROGRAMS_OPTION_READER_H
#define INICODEC_PROGRAMS_OPTION_READER_H

#include "convert/options.h"

#include <string>
#include <utility>
#include <vector>

namespace inicodec_cli {

// What was asked for, beyond the fields of Options.
struct SeenOptions {
    bool in_place = false;
    bool output_folder = false;
    bool output_short = false;  // given as -o, which may name a file rather than a folder
    bool jobs = false;
    bool standard_output = false;
    bool test_short = false;  // -t: the verb test, every operand a file
    // Each option as given, with its long name, for the verbs that take
    // only some.
    std::vector<std::pair<std::string, std::string>> used;
};

// Reads the arguments after the program name: each option, its value from
// the same argument or the next, into `options` and `seen`; every other
// argument, and each one after "--", into `operands`. False at the first
// option that cannot be read, with the reason in `error`.
bool read_options(const std::vector<std::string>& args, Options& options, SeenOptions& seen,
                  std::vector<std::string>& operands, std::string& error);

}  // namespace inicodec_cli

#endif
