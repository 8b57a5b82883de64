// Stop requests (Ctrl-C, SIGTERM) handed to the run, which decides what to
// do with them.
#ifndef INICODEC_PROGRAMS_OS_STOP_REQUESTS_H
#define INICODEC_PROGRAMS_OS_STOP_REQUESTS_H

#include <functional>
#include <thread>

namespace inicodec_cli {

// Delivers SIGINT and SIGTERM (Ctrl-C and Ctrl-Break on Windows) to
// `on_request`, on a thread of its own, from construction to destruction.
// Threads started afterwards never see these signals, so a thread blocked
// in a system call stays blocked and the run decides what to do. A second
// request ends the process at once, as the signal does by default.
class StopRequests {
public:
    explicit StopRequests(std::function<void()> on_request);
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

private:
    std::thread watcher_;
};

}  // namespace inicodec_cli

#endif
