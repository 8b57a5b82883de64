// Terminal questions: isatty and a line read from standard input, where
// Ctrl-C ends the read rather than the tool.
#include "os/terminal.h"

#include "os/standard_streams.h"

#include <cctype>
#include <cstdio>

#ifndef _WIN32
#include <unistd.h>
#include <cerrno>
#include <csignal>
#endif

namespace inicodec_cli {
namespace {

enum class Read { line, end, interrupted };

#ifdef _WIN32

Read read_line(std::string& line) {
    line.clear();
    for (int c; (c = std::getchar()) != EOF;) {
        if (c == '\n') return Read::line;
        if (c != '\r') line += static_cast<char>(c);
    }
    return Read::end;
}

#else

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void note_interrupt(int) { g_interrupted = 1; }

// Byte by byte from the descriptor, so that nothing after the line is taken
// from the editor that may run next. Ctrl-C interrupts the read (the
// handler is installed without SA_RESTART) and is told as such.
Read read_line(std::string& line) {
    line.clear();
    struct sigaction catching {};
    catching.sa_handler = note_interrupt;
    sigemptyset(&catching.sa_mask);
    struct sigaction old {};
    g_interrupted = 0;
    sigaction(SIGINT, &catching, &old);
    Read result = Read::end;
    for (;;) {
        char c = 0;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (g_interrupted != 0) {
            result = Read::interrupted;
            break;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (c == '\n') {
            result = Read::line;
            break;
        }
        line += c;
    }
    sigaction(SIGINT, &old, nullptr);
    return result;
}

#endif

std::string lower_trimmed(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace

bool can_ask() { return is_terminal(kStandardInput) && is_terminal(kStandardError); }

Answer ask_yes_no(const std::string& question) {
    for (;;) {
        std::fputs(question.c_str(), stderr);
        std::fflush(stderr);
        std::string line;
        const Read read = read_line(line);
        if (read != Read::line) {
            std::fputc('\n', stderr);  // the cursor leaves the question's line
            return read == Read::end ? Answer::no : Answer::interrupted;
        }
        const std::string answer = lower_trimmed(line);
        if (answer.empty() || answer == "y" || answer == "yes") return Answer::yes;
        if (answer == "n" || answer == "no") return Answer::no;
    }
}

}  // namespace inicodec_cli
