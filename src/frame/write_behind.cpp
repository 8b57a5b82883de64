// The write-behind ring: one lock, one condition, one writing thread.
#include "write_behind.h"

#include "threads.h"

#include <atomic>
#include <new>

namespace inicodec {

struct WriteBehind::State {
    State(ByteSink& target, std::uint8_t* blocks, std::size_t block_stride)
        : sink(target), storage(blocks), stride(block_stride) {}
    ~State() { delete[] storage; }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    std::uint8_t* block(std::size_t index) const { return storage + index * stride; }

    // The writing thread: oldest block first, until stopped with none left.
    void run() {
        Locked locked(monitor);
        for (;;) {
            while (queued == 0 && !stopping) monitor.wait();
            if (queued == 0) return;
            const std::size_t index = head;
            monitor.unlock();
            // A block is only ever written or dropped outside the lock; the
            // filling thread does not touch it until `queued` says so.
            if (!failed.load(std::memory_order_relaxed) && !sink.write(block(index), sizes[index])) {
                failed.store(true, std::memory_order_relaxed);
            }
            monitor.lock();
            head = (head + 1) % kBlocks;
            --queued;
            monitor.notify();
        }
    }

    ByteSink& sink;
    std::uint8_t* const storage;  // kBlocks blocks of `stride` bytes
    const std::size_t stride;
    Monitor monitor;
    std::size_t sizes[kBlocks] = {};
    std::size_t head = 0;     // the oldest block handed over
    std::size_t queued = 0;   // blocks handed over and not yet written
    std::size_t current = 0;  // the block being filled
    bool stopping = false;
    std::atomic<bool> failed{false};
    Thread thread;
};

namespace {
// The writing thread's body (named for profilers).
void write_behind_main(void* state) { static_cast<WriteBehind::State*>(state)->run(); }
}  // namespace

std::unique_ptr<WriteBehind> WriteBehind::start(ByteSink& sink, std::size_t block_size, std::size_t slack) {
    const std::size_t stride = block_size + slack;
    auto* blocks = new (std::nothrow) std::uint8_t[kBlocks * stride];
    if (blocks == nullptr) return nullptr;
    std::unique_ptr<State> state(new (std::nothrow) State(sink, blocks, stride));
    if (!state) {
        delete[] blocks;
        return nullptr;
    }
    State& started = *state;
    std::unique_ptr<WriteBehind> behind(new (std::nothrow) WriteBehind(std::move(state)));
    if (!behind) return nullptr;
    if (!started.thread.start(write_behind_main, &started)) return nullptr;
    return behind;
}

WriteBehind::WriteBehind(std::unique_ptr<State> state) : state_(std::move(state)) {}

WriteBehind::~WriteBehind() {
    if (!state_->thread.started()) return;
    {
        Locked locked(state_->monitor);
        state_->stopping = true;
        state_->monitor.notify();
    }
    state_->thread.join();
}

std::uint8_t* WriteBehind::current() const { return state_->block(state_->current); }

void WriteBehind::hand_over(std::size_t size) {
    State& s = *state_;
    Locked locked(s.monitor);
    s.sizes[s.current] = size;
    ++s.queued;
    s.monitor.notify();
    s.current = (s.current + 1) % kBlocks;
    // The queue runs from `head` to the block just handed over; the next
    // one is free unless the queue has wrapped all the way round.
    while (s.queued == kBlocks) s.monitor.wait();
}

bool WriteBehind::drain() {
    State& s = *state_;
    Locked locked(s.monitor);
    while (s.queued != 0) s.monitor.wait();
    return !s.failed.load(std::memory_order_relaxed);
}

bool WriteBehind::failed() const { return state_->failed.load(std::memory_order_relaxed); }

}  // namespace inicodec
