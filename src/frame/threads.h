// The few thread primitives the library needs, over the platform's own API:
// the MinGW runtimes the Windows builds use have no std::thread or
// std::mutex. Each thread a call starts is joined before the call returns.
#ifndef INICODEC_FRAME_THREADS_H
#define INICODEC_FRAME_THREADS_H

#include <cstdint>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace inicodec {

// Put between the members that one thread writes and those another thread
// uses: a cache line written by one thread is taken from every other core
// that holds it, so neighbours on one line slow both threads down.
struct CacheLineGap {
    unsigned char bytes[64];
};

// A lock with one condition. Where only two threads ever wait, each for the
// other, notify() wakes whoever waits.
class Monitor {
public:
    Monitor() = default;
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    void lock();
    void unlock();
    void wait();  // releases the lock while waiting; holds it again after
    void notify();

private:
#ifdef _WIN32
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE changed_ = CONDITION_VARIABLE_INIT;
#else
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
#endif
};

// Holds a monitor's lock for a scope.
class Locked {
public:
    explicit Locked(Monitor& monitor) : monitor_(monitor) { monitor_.lock(); }
    ~Locked() { monitor_.unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    Monitor& monitor_;
};

// One thread running `body(argument)`. The owner must join() a started
// thread before it and what the body uses go away.
class Thread {
public:
    Thread() = default;
    ~Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False when the system will not start another thread.
    bool start(void (*body)(void*), void* argument);
    bool started() const { return started_; }
    void join();

private:
    void (*body_)(void*) = nullptr;
    void* argument_ = nullptr;
    bool started_ = false;
#ifdef _WIN32
    HANDLE handle_ = nullptr;
    static DWORD WINAPI entry(void* self);
#else
    pthread_t handle_{};
    static void* entry(void* self);
#endif
};

}  // namespace inicodec

#endif
