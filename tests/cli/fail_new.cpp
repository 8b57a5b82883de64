// Preloaded into the tool by the CLI tests: every Nth allocation through
// operator new on a thread other than the main one fails with
// std::bad_alloc (N from INICODEC_TEST_FAIL_NEW_EVERY), as it would when
// memory runs out in the middle of a run.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

long every() {
    static const long value = [] {
        const char* text = std::getenv("INICODEC_TEST_FAIL_NEW_EVERY");
        return text != nullptr ? std::atol(text) : 0L;
    }();
    return value;
}

std::atomic<long> g_calls{0};

}  // namespace

void* operator new(std::size_t size) {
    const bool main_thread = syscall(SYS_gettid) == getpid();
    if (!main_thread && every() > 0 && g_calls.fetch_add(1) % every() == every() - 1) throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
