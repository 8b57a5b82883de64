// The progress line: drawn with a carriage return, cleared with an erase to
// the end of the line, so the messages and the summary print as without it.
#include "convert/progress.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace inicodec_cli {
namespace {

// A run shorter than this shows nothing; after it the line is redrawn at
// most this often.
constexpr auto kFirstShown = std::chrono::milliseconds(1000);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

bool standard_error_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace

ProgressLine::ProgressLine(std::size_t total, bool wanted)
    : enabled_(wanted && total > 1 && standard_error_is_terminal()),
      total_(total),
      start_(Clock::now()),
      last_drawn_(start_) {}

void ProgressLine::file_done() {
    ++done_;
    if (!enabled_ || done_ >= total_) return;
    const Clock::time_point now = Clock::now();
    if (now - start_ < kFirstShown || (shown_ && now - last_drawn_ < kRedrawEvery)) return;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::fflush(stdout);
    std::fprintf(stderr, "\r\033[Kinicodec: %zu/%zu files, %.1f files/s", done_, total_,
                 static_cast<double>(done_) / seconds);
    std::fflush(stderr);
    shown_ = true;
    last_drawn_ = now;
}

void ProgressLine::clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace inicodec_cli
