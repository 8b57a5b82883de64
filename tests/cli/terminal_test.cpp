// Standard streams on a terminal: with no file named, standard input is read
// only when it is no terminal, and BINI or scrambled data is written to a
// terminal only with -f.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using inicodec_test::CliTest;
using inicodec_test::Content;
using inicodec_test::content_of;
using inicodec_test::read_file;
using inicodec_test::usage;
using inicodec_test::write_file;

// The defaults double as the failure result: status also stays -1 when no pseudo-terminal can be
// set up or a signal ends the tool, and no case expects that value.
struct TerminalRun {
    int status = -1;       // -1: killed after the time limit
    std::string terminal;  // what the tool wrote to the terminal
    std::string err;
};

// Runs the tool in `folder` with standard input, output or both on a new
// pseudo-terminal in raw mode (bytes pass as they are); standard input
// otherwise reads `input_file`, standard output otherwise goes to the null
// device, standard error to `err_file`.
TerminalRun run_on_terminal(const fs::path& folder, const std::vector<std::string>& args, bool input_on_terminal,
                            bool output_on_terminal, const std::string& input_file, const std::string& err_file) {
    TerminalRun run;
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process
    // itself.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return run;
    }
    const std::string terminal_name = ptsname(master);
    // Built before the fork; the pointers borrow from `args`, which must stay unchanged until
    // execv, and the null entry ends the list.
    std::vector<const char*> argv = {"inicodec"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(master);
        // A session of its own detaches the child from whatever terminal the tests were started
        // on.
        setsid();
        const int terminal = open(terminal_name.c_str(), O_RDWR);
        if (terminal < 0 || chdir(folder.c_str()) != 0) _exit(126);
        // Raw mode has to be set before the tool starts: otherwise the terminal would turn each
        // "\n" written into "\r\n", and the comparison with the expected text would fail.
        termios mode{};
        tcgetattr(terminal, &mode);
        cfmakeraw(&mode);
        tcsetattr(terminal, TCSANOW, &mode);
        // These opens come after chdir, so a relative path would be looked up in `folder`.
        const int input = input_on_terminal ? terminal : open(input_file.c_str(), O_RDONLY);
        const int output = output_on_terminal ? terminal : open("/dev/null", O_WRONLY);
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (input < 0 || output < 0 || err < 0) _exit(126);
        dup2(input, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execv(INICODEC_CLI, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    // What the tool writes is read as it comes, so that it never blocks on a full terminal.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int raw = 0;
    bool ended = false;
    // Each pass takes at most one chunk of output, and looks at the child only when nothing was
    // read. Once the child has ended, further passes collect what the terminal still holds.
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        // While the tool runs, the 20 ms limit sets how often its end is checked for; afterwards 0
        // takes only what is already there.
        const int polled = poll(&ready, 1, ended ? 0 : 20);
        if (polled > 0 && (ready.revents & POLLIN) != 0) {
            char buffer[4096];
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) {
                run.terminal.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
        } else if (polled > 0 && !ended) {
            // A hangup makes poll return at once, so without this pause the loop would spin until
            // the child is reaped.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // hung up: nothing to wait on
        }
        if (ended) break;
        if (waitpid(child, &raw, WNOHANG) == child) {
            ended = true;
        } else if (std::chrono::steady_clock::now() > give_up) {
            kill(child, SIGKILL);
            // Reaps the killed child; `ended` stays false, so this raw status is not taken for an
            // exit status.
            waitpid(child, &raw, 0);
            break;
        }
    }
    close(master);
    if (ended && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    run.err = read_file(err_file);
    return run;
}

TEST_F(CliTest, TerminalsAreNotReadOrGarbled) {
    write_file(dir_ / "w.bini", content_of(Content::window_bini));
    write_file(dir_ / "w.ini", content_of(Content::window_ini));
    write_file(dir_ / "readme.txt", content_of(Content::readme));
    const std::string binary =
        "inicodec: standard output is a terminal, and BINI files are binary (add -f to write "
        "them there all the same)\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool input_on_terminal;
        bool output_on_terminal;
        // A path starting with "/" is used as it is, another is taken from the test's folder; ""
        // goes with input on the terminal, where it is never opened.
        const char* input_file;
        int status;
        std::string err;
        std::string terminal_starts;  // what the terminal shows first ("" for nothing)
    };
    const Case cases[] = {
        {"NoFileAndInputATerminal", {"decode"}, true, false, "", 2, usage("no input given"), ""},
        {"NoFileAndInputATerminalToAFile",
         {"decode", "-o", "out.ini"},
         true,
         false,
         "",
         2,
         usage("no input given"),
         ""},
        {"PackToTerminal", {"ini2bini", "-c", "w.ini"}, false, true, "/dev/null", 1, binary, ""},
        {"PackToDashOnTerminal", {"ini2bini", "w.ini", "-"}, false, true, "/dev/null", 1, binary, ""},
        {"PackStandardInputToTerminal", {"ini2bini"}, false, true, "w.ini", 1, binary, ""},
        {"ScrambleToTerminal",
         {"scramble", "-c", "readme.txt"},
         false,
         true,
         "/dev/null",
         1,
         "inicodec: standard output is a terminal, and scrambled files are binary (add -f to write them there all the "
         "same)\n",
         ""},
        {"ForcedPackToTerminal", {"ini2bini", "-cf", "w.ini"}, false, true, "/dev/null", 0, "", "BINI"},
        {"TextToTerminal",
         {"decode", "-c", "w.bini"},
         false,
         true,
         "/dev/null",
         0,
         "",
         content_of(Content::window_ini)},
        {"PackToAFileBesideATerminal", {"ini2bini", "w.ini", "out.bini"}, true, true, "", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before each case, so the check after the loop sees only what the last case
        // wrote: PackToAFileBesideATerminal must stay last in the table.
        fs::remove(dir_ / "out.bini");
        const TerminalRun run = run_on_terminal(dir_, c.args, c.input_on_terminal, c.output_on_terminal,
                                                c.input_file[0] == '/' ? c.input_file : (dir_ / c.input_file).string(),
                                                dir_.string() + ".err");
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        // Every string starts with "", so the prefix comparison below would accept any output;
        // silence needs this exact check.
        if (c.terminal_starts.empty()) {
            EXPECT_EQ(run.terminal, "");
        } else {
            // Only the start is compared: for "BINI" the first four bytes, whatever follows.
            // Output shorter than the expected start fails too, as substr then returns just what
            // there is.
            EXPECT_EQ(run.terminal.substr(0, c.terminal_starts.size()), c.terminal_starts);
        }
    }
    EXPECT_TRUE(fs::is_regular_file(dir_ / "out.bini"));
}

}  // namespace
