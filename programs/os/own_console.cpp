// The console window of this run alone, and the key it waits for.
#include "os/own_console.h"

#include "os/windows_api.h"

#include <cstdio>

namespace inicodec_cli {

#ifdef _WIN32

bool console_is_own() {
    // Started from Explorer, Windows opens a console for the program, and
    // no other process (no cmd.exe, no shell) is attached to it. A console
    // without a window (CREATE_NO_WINDOW, a service) shows nothing to read.
    DWORD processes[2];
    return GetConsoleWindow() != nullptr && GetConsoleProcessList(processes, 2) == 1;
}

void wait_for_a_key(const char* prompt) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE || GetConsoleMode(input, &mode) == 0) return;
    std::fflush(stdout);
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    // Only keys pressed from now on.
    FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record;
        DWORD read = 0;
        if (ReadConsoleInputW(input, &record, 1, &read) == 0 || read == 0) return;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
}

#else

bool console_is_own() { return false; }

void wait_for_a_key(const char*) {}

#endif

}  // namespace inicodec_cli
