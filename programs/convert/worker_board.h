// What the workers of a run are doing, for the thread that waits for the run
// to end, and the marks a worker puts on its waits that may not end.
#ifndef INICODEC_PROGRAMS_CONVERT_WORKER_BOARD_H
#define INICODEC_PROGRAMS_CONVERT_WORKER_BOARD_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace inicodec_cli {

// A stopped run ends once every worker has finished its file, except those
// blocked where nothing of theirs is at stake: waiting for another run's
// lock, or writing to a pipe that no one reads. Those are left behind.
class Board {
public:
    explicit Board(std::size_t workers) : running_(workers) {}

    bool stopped() const { return stop_.load(); }

    void stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true);
        changed_.notify_all();
    }

    void enter_wait() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++waiting_;
        changed_.notify_all();
    }

    // A worker left behind by a stopped run never comes back from here.
    void leave_wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (abandoned_) changed_.wait(lock);
        --waiting_;
    }

    void worker_done() {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        changed_.notify_all();
    }

    // False when the run was stopped and workers were left behind.
    bool wait_for_end() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return running_ == 0 || (stop_.load() && running_ == waiting_); });
        abandoned_ = running_ != 0;
        return !abandoned_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> stop_{false};
    std::size_t running_;
    std::size_t waiting_ = 0;
    bool abandoned_ = false;
};

// Marks a wait that may not end.
class Waiting {
public:
    explicit Waiting(Board& board) : board_(board) { board_.enter_wait(); }
    ~Waiting() { board_.leave_wait(); }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

private:
    Board& board_;
};

}  // namespace inicodec_cli

#endif
