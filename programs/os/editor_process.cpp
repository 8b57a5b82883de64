// Starting the editor and waiting for it: fork and the shell on POSIX
// systems, cmd on Windows.
#include "os/editor_process.h"

#include <cstdlib>

#ifndef _WIN32
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#endif

namespace inicodec_cli {

std::string editor_command(const std::string& chosen) {
    if (!chosen.empty()) return chosen;
    for (const char* variable : {"VISUAL", "EDITOR"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
#ifdef _WIN32
    return "notepad";
#else
    return "vi";
#endif
}

#ifdef _WIN32

EditorExit run_editor(const std::string& command, const std::string& path) {
    // cmd /c takes the quotes off a line that starts with one and holds
    // more: the whole line goes in one more pair, so that the command's own
    // quotes and the path's stay.
    const std::string line = "\"" + command + " \"" + path + "\"\"";
    EditorExit exit;
    const int status = std::system(line.c_str());
    exit.started = status != -1;
    exit.status = status;
    return exit;
}

#else

EditorExit run_editor(const std::string& command, const std::string& path) {
    EditorExit exit;
    const std::string script = command + " \"$@\"";
    // Ignored before the fork, so that no Ctrl-C can end the tool between
    // the fork and the wait; the editor gets the usual handling back.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old_interrupt {};
    struct sigaction old_quit {};
    sigaction(SIGINT, &ignore, &old_interrupt);
    sigaction(SIGQUIT, &ignore, &old_quit);
    const pid_t child = fork();
    if (child == 0) {
        sigaction(SIGINT, &old_interrupt, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
        execl("/bin/sh", "sh", "-c", script.c_str(), "editor", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int raw = 0;
    pid_t waited = -1;
    if (child > 0) {
        do { waited = waitpid(child, &raw, 0); } while (waited < 0 && errno == EINTR);
    }
    sigaction(SIGINT, &old_interrupt, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    if (waited != child) return exit;
    exit.started = true;
    if (WIFEXITED(raw)) exit.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) exit.signal = WTERMSIG(raw);
    return exit;
}

#endif

}  // namespace inicodec_cli
