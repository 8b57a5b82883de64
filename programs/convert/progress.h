// A progress line on standard error, for runs long enough to wonder about.
#ifndef INICODEC_PROGRAMS_CONVERT_PROGRESS_H
#define INICODEC_PROGRAMS_CONVERT_PROGRESS_H

#include <chrono>
#include <cstddef>

namespace inicodec_cli {

// Shows "N/TOTAL files, R files/s" on one line of standard error, redrawn
// in place, once a run has lasted more than a moment. It is shown only
// where standard error is a terminal, and never when `wanted` is false
// (-q, or text on standard output). The caller serialises the calls.
class ProgressLine {
public:
    ProgressLine(std::size_t total, bool wanted);

    // One more file is done.
    void file_done();
    // Takes the line away, before anything else is printed, or at the end.
    void clear();

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    std::size_t total_;
    std::size_t done_ = 0;
    Clock::time_point start_;
    Clock::time_point last_drawn_;
};

}  // namespace inicodec_cli

#endif
