// The user's text editor, chosen as git chooses it and run on one file
// through the shell, so that a command with arguments ("code --wait") works.
#ifndef INICODEC_PROGRAMS_OS_EDITOR_PROCESS_H
#define INICODEC_PROGRAMS_OS_EDITOR_PROCESS_H

#include <string>

namespace inicodec_cli {

// The editor's command: `chosen` (--editor) when it is not empty, else
// $VISUAL, else $EDITOR (an empty variable counts as unset), else the
// system's own: vi, or notepad on Windows.
std::string editor_command(const std::string& chosen);

// How the editor ended.
struct EditorExit {
    bool started = false;  // false: not even the shell could be started
    int status = 0;        // its exit status, when it exited
    int signal = 0;        // the signal that ended it (POSIX), else 0
    bool ok() const { return started && status == 0 && signal == 0; }
};

// Runs `command` with `path` after it, as git runs $EDITOR: through
// `sh -c 'COMMAND "$@"' editor PATH` (on Windows through cmd), on the tool's
// own terminal and standard streams, and waits for it to end. Meanwhile
// Ctrl-C and Ctrl-\ are the editor's alone: the tool lets them pass.
EditorExit run_editor(const std::string& command, const std::string& path);

}  // namespace inicodec_cli

#endif
