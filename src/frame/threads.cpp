// Monitor and Thread over Win32 or POSIX threads.
#include "threads.h"

#include "cpu.h"

#include <cstddef>

namespace inicodec {

namespace {
// The library's threads only convert or call the file API: little stack.
constexpr std::size_t kThreadStack = std::size_t{256} << 10;
}  // namespace

#ifdef _WIN32

Monitor::~Monitor() = default;  // SRW locks and condition variables need no cleanup
void Monitor::lock() { AcquireSRWLockExclusive(&lock_); }
void Monitor::unlock() { ReleaseSRWLockExclusive(&lock_); }
// Releases the lock while asleep and holds it again on return. It can wake without a notify, so
// the caller must hold the lock and test its condition in a loop.
void Monitor::wait() { SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0); }
void Monitor::notify() { WakeAllConditionVariable(&changed_); }

INICODEC_ENTRY_POINT DWORD WINAPI Thread::entry(void* self) {
    auto* thread = static_cast<Thread*>(self);
    thread->body_(thread->argument_);
    return 0;
}

bool Thread::start(void (*body)(void*), void* argument) {
    body_ = body;
    argument_ = argument;
    // Both fields are set before this call because the new thread may run at once. The flag makes
    // kThreadStack the reserved size; without it, it would be the initial commit.
    handle_ = CreateThread(nullptr, kThreadStack, entry, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    started_ = handle_ != nullptr;
    return started_;
}

void Thread::join() {
    if (!started_) return;
    WaitForSingleObject(handle_, INFINITE);
    // Closing the handle would not stop or await the thread, so the wait comes first.
    CloseHandle(handle_);
    started_ = false;
}

#else

// Nobody may be waiting or hold the lock by now.
Monitor::~Monitor() {
    pthread_cond_destroy(&changed_);
    pthread_mutex_destroy(&lock_);
}
void Monitor::lock() { pthread_mutex_lock(&lock_); }
void Monitor::unlock() { pthread_mutex_unlock(&lock_); }
void Monitor::wait() { pthread_cond_wait(&changed_, &lock_); }
void Monitor::notify() { pthread_cond_broadcast(&changed_); }

INICODEC_ENTRY_POINT void* Thread::entry(void* self) {
    auto* thread = static_cast<Thread*>(self);
    thread->body_(thread->argument_);
    return nullptr;
}

// WebAssembly without shared memory runs one thread: each call there does
// its work itself, as it does where the system will start no more threads.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kThreadsAvailable = false;
#else
constexpr bool kThreadsAvailable = true;
#endif

bool Thread::start(void (*body)(void*), void* argument) {
    if (!kThreadsAvailable) return false;
    body_ = body;
    argument_ = argument;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setstacksize(&attributes, kThreadStack);  // a hint; the default also works
    started_ = pthread_create(&handle_, &attributes, entry, this) == 0;
    pthread_attr_destroy(&attributes);
    return started_;
}

void Thread::join() {
    // Makes join() harmless after a failed start or an earlier join; joining a POSIX thread twice
    // is undefined.
    if (!started_) return;
    pthread_join(handle_, nullptr);
    started_ = false;
}

#endif

}  // namespace inicodec
