// Stop requests: a console control handler on Windows; on POSIX systems
// SIGINT and SIGTERM blocked in every thread and taken by sigwait() on one.
#include "os/stop_requests.h"

#include "os/windows_api.h"

#include <atomic>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <pthread.h>
#include <unistd.h>
#include <csignal>
#endif

namespace inicodec_cli {

#ifdef _WIN32

namespace {
std::function<void()> g_on_request;
std::atomic<int> g_requests{0};

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (g_requests.fetch_add(1) != 0) return FALSE;  // the second: the default, ending the process
    g_on_request();
    return TRUE;
}
}  // namespace

StopRequests::StopRequests(std::function<void()> on_request) {
    g_on_request = std::move(on_request);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopRequests::~StopRequests() { SetConsoleCtrlHandler(on_console_event, FALSE); }

#else

namespace {
std::atomic<bool> g_watch_over{false};

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
}  // namespace

StopRequests::StopRequests(std::function<void()> on_request) {
    const sigset_t set = stop_signals();
    // Blocked here, before any other thread starts, so that every thread
    // inherits the mask and only the watcher receives them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    try {
        watcher_ = std::thread([set, on_request] {
            int requests = 0;
            for (;;) {
                int signal_number = 0;
                if (sigwait(&set, &signal_number) != 0) continue;
                if (g_watch_over.load()) return;
                if (++requests == 1) {
                    on_request();
                    continue;
                }
                // A second request: end at once, as the signal does by default.
                std::signal(signal_number, SIG_DFL);
                pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
                raise(signal_number);
                _exit(128 + signal_number);
            }
        });
    } catch (const std::system_error&) {
        // No watcher: the signals keep their default action and end the run.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}

StopRequests::~StopRequests() {
    if (!watcher_.joinable()) return;
    g_watch_over.store(true);
    pthread_kill(watcher_.native_handle(), SIGTERM);
    watcher_.join();
    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

#endif

}  // namespace inicodec_cli
