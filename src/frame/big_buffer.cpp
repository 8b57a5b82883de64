// Large buffers: on Linux, those of 2 MiB and more are mapped on a 2 MiB boundary, asked for in
// large pages and populated at once; elsewhere, and below that, plain malloc.
#include "big_buffer.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace inicodec {

namespace {

#if defined(__linux__)
constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t system_page_size() {
    const long page_size = sysconf(_SC_PAGESIZE);
    return page_size > 0 ? static_cast<std::size_t>(page_size) : 4096;
}

// A mapping of `size` bytes (a whole number of pages) starting on a 2 MiB
// boundary, or null. Maps 2 MiB more than asked and gives back what lies
// outside the aligned range.
std::uint8_t* map_aligned(std::size_t size) {
    void* const mapped = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto* const start = static_cast<std::uint8_t*>(mapped);
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(start) % kLargePage;
    const std::size_t head = misalignment == 0 ? 0 : kLargePage - misalignment;
    if (head != 0) munmap(start, head);
    munmap(start + head + size, kLargePage - head);
    return start + head;
}
#endif

}  // namespace

BigBuffer::BigBuffer(std::size_t size) : size_(size) {
#if defined(__linux__)
    if (size >= kLargePage && size <= SIZE_MAX / 2) {
        const std::size_t page = system_page_size();
        const std::size_t length = (size + page - 1) / page * page;
        data_ = map_aligned(length);
        if (data_ != nullptr) {
            mapped_ = length;
            // Hints both: a kernel without them leaves 4 KiB pages, touched
            // one by one. Populating takes every page in one call instead of
            // a fault each (the callers use their buffers in full).
            madvise(data_, length, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
            madvise(data_, length, MADV_POPULATE_WRITE);
#endif
            return;
        }
    }
#endif
    data_ = static_cast<std::uint8_t*>(std::malloc(size != 0 ? size : 1));
    if (data_ == nullptr) size_ = 0;
}

void prefer_large_pages(void* data, std::size_t size) {
#if defined(__linux__)
    if (data == nullptr || size < 2 * kLargePage) return;
    // madvise wants a page-aligned start; the kernel itself keeps to the
    // whole 2 MiB blocks within the range.
    const std::size_t page = system_page_size();
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t aligned = (start + page - 1) / page * page;
    madvise(reinterpret_cast<void*>(aligned), (start + size - aligned) / page * page, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

BigBuffer::~BigBuffer() {
#if defined(__linux__)
    if (mapped_ != 0) {
        munmap(data_, mapped_);
        return;
    }
#endif
    std::free(data_);
}

}  // namespace inicodec
