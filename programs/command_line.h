// The command line: its arguments read into Options (the help text is help_text.h).
#ifndef INICODEC_PROGRAMS_COMMAND_LINE_H
#define INICODEC_PROGRAMS_COMMAND_LINE_H

#include "convert/options.h"

#include <string>
#include <vector>

namespace inicodec_cli {

// Reads the arguments after the program name. False on a usage error, with
// the reason in `error`.
bool parse_options(const std::vector<std::string>& args, Options& options, std::string& error);

}  // namespace inicodec_cli

#endif
