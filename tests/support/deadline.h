// A guard against calls that never return: the call runs on a thread of its
// own, and one still running after a generous deadline fails the test
// program instead of hanging it. A hang guard, not a speed test: the
// deadline is far beyond any reasonable run, under sanitizers and emulators
// too. POSIX only (the Windows builds' C++ runtime has no std::thread).
#ifndef INICODEC_TESTS_SUPPORT_DEADLINE_H
#define INICODEC_TESTS_SUPPORT_DEADLINE_H

#ifndef _WIN32
#define INICODEC_TEST_HAS_DEADLINE 1

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace inicodec_test {

constexpr std::chrono::seconds kHangDeadline{60};

// Returns what `call()` returns. A call that is still running at the
// deadline cannot be stopped, so the program reports `what` and ends at
// once with a failure status.
template <typename Call>
auto returns_within_deadline(const std::string& what, Call call) -> decltype(call()) {
    using Result = decltype(call());
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    Result result{};
    std::thread runner([&] {
        Result got = call();
        const std::lock_guard<std::mutex> held(lock);
        result = got;
        done = true;
        finished.notify_one();
    });
    std::unique_lock<std::mutex> held(lock);
    if (!finished.wait_for(held, kHangDeadline, [&] { return done; })) {
        std::fprintf(stderr, "HANG: %s did not return within %lld s\n", what.c_str(),
                     static_cast<long long>(kHangDeadline.count()));
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    held.unlock();
    runner.join();
    return result;
}

}  // namespace inicodec_test

#endif  // _WIN32
#endif
