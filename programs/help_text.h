// The help text of the tool: its forms, verbs, options and examples.
#ifndef INICODEC_PROGRAMS_HELP_TEXT_H
#define INICODEC_PROGRAMS_HELP_TEXT_H

#include <string>

namespace inicodec_cli {

// What --help prints, as it is printed.
std::string help_text();

}  // namespace inicodec_cli

#endif
