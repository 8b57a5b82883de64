// Large buffers that are cheap to touch for the first time.
//
// Every fresh 4 KiB page costs a page fault on first touch, and on virtual
// machines a fault can cost more than copying the page's bytes many times
// over. On Linux a buffer of 2 MiB or more is therefore mapped on its own,
// aligned to 2 MiB and marked for the kernel's 2 MiB pages where it offers
// them: one fault per 2 MiB instead of one per 4 KiB, and the rest is made
// resident in one call. So it suits buffers that are used in full. Its end
// stays where the size says, so it counts against the process's memory no
// more than an ordinary buffer used in full. Elsewhere, and for smaller
// sizes, it is an ordinary allocation.
#ifndef INICODEC_FRAME_BIG_BUFFER_H
#define INICODEC_FRAME_BIG_BUFFER_H

#include <cstddef>
#include <cstdint>

namespace inicodec {

class BigBuffer {
public:
    // `data()` is null when there is no memory for `size` bytes.
    explicit BigBuffer(std::size_t size);
    ~BigBuffer();
    BigBuffer(const BigBuffer&) = delete;
    BigBuffer& operator=(const BigBuffer&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    // The length of its own mapping, or 0 when allocated with malloc (always,
    // where buffers are not mapped).
    [[maybe_unused]] std::size_t mapped_ = 0;
};

// Asks the kernel for 2 MiB pages over the whole 2 MiB blocks of a heap
// block that will be touched all over as it fills (a table, a growing
// array): one fault per 2 MiB, and fewer misses of the address cache. Does
// nothing for a block under 4 MiB, or where the kernel has no such pages.
void prefer_large_pages(void* data, std::size_t size);

}  // namespace inicodec

#endif
