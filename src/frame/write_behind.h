// Write-behind for large outputs: a second thread writes each full buffer
// while the caller converts into the next, so the kernel's copy of the output
// overlaps the conversion instead of following it.
#ifndef INICODEC_FRAME_WRITE_BEHIND_H
#define INICODEC_FRAME_WRITE_BEHIND_H

#include "byte_io.h"
#include "memory.h"

#include <cstddef>
#include <cstdint>

namespace inicodec {

// A ring of blocks between one filling thread (the caller) and one writing
// thread. Blocks are written in the order handed over. The thread lives as
// long as this object; the destructor writes what is queued and joins it.
class WriteBehind {
public:
    static constexpr std::size_t kBlocks = 4;

    // Null when no thread can be started (the caller then writes itself).
    // Each block holds `block_size` bytes plus `slack` bytes of scratch.
    static HeapObject<WriteBehind> start(ByteSink& sink, std::size_t block_size, std::size_t slack);
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // The block the caller fills now.
    std::uint8_t* current() const;
    // Queues the current block's first `size` bytes and makes the next
    // block current, waiting while every block is still queued.
    void hand_over(std::size_t size);
    // Waits until everything handed over is written; false once any write
    // has failed (later blocks are then dropped, not written).
    bool drain();
    // Whether a write has failed so far; does not wait.
    bool failed() const;

    struct State;  // the blocks, the lock and the thread, per platform

    explicit WriteBehind(HeapObject<State> state);  // for start() alone

private:
    HeapObject<State> state_;
};

}  // namespace inicodec

#endif
