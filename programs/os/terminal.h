// Questions to the user at a terminal, asked only where one answers.
#ifndef INICODEC_PROGRAMS_OS_TERMINAL_H
#define INICODEC_PROGRAMS_OS_TERMINAL_H

#include <string>

namespace inicodec_cli {

// Whether a question can be asked: standard input and standard error are
// both terminals (a script's pipe or file never gets one).
bool can_ask();

enum class Answer { yes, no, interrupted };

// Writes `question` on standard error and reads a line from standard input,
// asking again after anything but an empty line (the default, yes), y, yes,
// n or no, in any case. The end of input is no; Ctrl-C is `interrupted`.
Answer ask_yes_no(const std::string& question);

}  // namespace inicodec_cli

#endif
