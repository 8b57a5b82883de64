// The write-behind ring, over the platform's own threads and locks: the
// MinGW runtimes this library is built with for Windows have no std::thread.
#include "write_behind.h"

#include <atomic>
#include <new>

#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
#  include <pthread.h>
#endif

namespace inicodec {

namespace {

// One lock and one condition: only two threads ever wait, each for the
// other, so every change wakes whoever waits.
#ifdef _WIN32
class Monitor {
public:
    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }
    void wait() { SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0); }
    void notify() { WakeAllConditionVariable(&changed_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE changed_ = CONDITION_VARIABLE_INIT;
};
#else
class Monitor {
public:
    Monitor() = default;
    ~Monitor() {
        pthread_cond_destroy(&changed_);
        pthread_mutex_destroy(&lock_);
    }
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;
    void lock() { pthread_mutex_lock(&lock_); }
    void unlock() { pthread_mutex_unlock(&lock_); }
    void wait() { pthread_cond_wait(&changed_, &lock_); }
    void notify() { pthread_cond_broadcast(&changed_); }

private:
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
};
#endif

class Locked {
public:
    explicit Locked(Monitor& monitor) : monitor_(monitor) { monitor_.lock(); }
    ~Locked() { monitor_.unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    Monitor& monitor_;
};

// The writing thread needs little stack: it only calls the sink.
constexpr std::size_t kThreadStack = std::size_t{256} << 10;

}  // namespace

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
    bool running = false;  // the thread was started and must be joined
    std::atomic<bool> failed{false};
#ifdef _WIN32
    HANDLE thread = nullptr;
#else
    pthread_t thread{};
#endif
};

namespace {

#ifdef _WIN32
DWORD WINAPI write_behind_main(void* state) {
    static_cast<WriteBehind::State*>(state)->run();
    return 0;
}

bool start_thread(WriteBehind::State& state) {
    state.thread = CreateThread(nullptr, kThreadStack, write_behind_main, &state, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                nullptr);
    return state.thread != nullptr;
}

void join_thread(WriteBehind::State& state) {
    WaitForSingleObject(state.thread, INFINITE);
    CloseHandle(state.thread);
}
#else
extern "C" void* write_behind_main(void* state) {
    static_cast<WriteBehind::State*>(state)->run();
    return nullptr;
}

bool start_thread(WriteBehind::State& state) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setstacksize(&attributes, kThreadStack);  // a hint; the default also works
    const bool started = pthread_create(&state.thread, &attributes, write_behind_main, &state) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

void join_thread(WriteBehind::State& state) { pthread_join(state.thread, nullptr); }
#endif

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
    started.running = start_thread(started);
    if (!started.running) return nullptr;
    return behind;
}

WriteBehind::WriteBehind(std::unique_ptr<State> state) : state_(std::move(state)) {}

WriteBehind::~WriteBehind() {
    if (!state_->running) return;
    {
        Locked locked(state_->monitor);
        state_->stopping = true;
        state_->monitor.notify();
    }
    join_thread(*state_);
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
