// A console window that opened for this run alone (files dropped on the
// program, a double click) closes as the run ends: the run waits for a key
// first, so that its report can be read.
#ifndef INICODEC_PROGRAMS_OS_OWN_CONSOLE_H
#define INICODEC_PROGRAMS_OS_OWN_CONSOLE_H

namespace inicodec_cli {

// Whether this process is the only one attached to a console window that
// shows, and so the window closes when it ends. Always false on POSIX
// systems, where the terminal belongs to the shell.
bool console_is_own();

// Writes `prompt` (a line) on standard error and waits for a key, when
// standard input is the console; returns at once otherwise (input
// redirected, or no console).
void wait_for_a_key(const char* prompt);

}  // namespace inicodec_cli

#endif
