// The write-behind ring: one lock, one condition, one writing thread.
#include "write_behind.h"

#include "big_buffer.h"
#include "threads.h"

#include <atomic>

namespace inicodec {

namespace {
// Blocks queued before the writing thread is woken: at most kBlocks, so that
// a filling thread waiting for a free block always has the writer awake.
constexpr std::size_t kWakeAt = 2;
static_assert(kWakeAt <= WriteBehind::kBlocks, "the writer wakes before the ring is full");
}  // namespace

struct WriteBehind::State {
    State(ByteSink& target, std::size_t block_stride)
        : sink(target), storage(kBlocks * block_stride), stride(block_stride) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    std::uint8_t* block(std::size_t index) const { return storage.data() + index * stride; }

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
    const BigBuffer storage;  // kBlocks blocks of `stride` bytes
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

HeapObject<WriteBehind> WriteBehind::start(ByteSink& sink, std::size_t block_size, std::size_t slack) {
    const std::size_t stride = block_size + slack;
    HeapObject<State> state = make_object<State>(sink, stride);
    if (!state || state->storage.data() == nullptr) return nullptr;
    State& started = *state;
    HeapObject<WriteBehind> behind = make_object<WriteBehind>(std::move(state));
    if (!behind) return nullptr;
    if (!started.thread.start(write_behind_main, &started)) return nullptr;
    return behind;
}

WriteBehind::WriteBehind(HeapObject<State> state) : state_(std::move(state)) {}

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
    // The writer is woken for two blocks at a time, not for each: every
    // wake-up is a pair of context switches, which cost more than the wait.
    if (s.queued >= kWakeAt) s.monitor.notify();
    s.current = (s.current + 1) % kBlocks;
    // The queue runs from `head` to the block just handed over; the next
    // one is free unless the queue has wrapped all the way round.
    while (s.queued == kBlocks) s.monitor.wait();
}

bool WriteBehind::drain() {
    State& s = *state_;
    Locked locked(s.monitor);
    s.monitor.notify();  // a lone block may not have woken the writer
    while (s.queued != 0) s.monitor.wait();
    return !s.failed.load(std::memory_order_relaxed);
}

bool WriteBehind::failed() const { return state_->failed.load(std::memory_order_relaxed); }

}  // namespace inicodec
