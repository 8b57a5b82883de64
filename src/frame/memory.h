// Heap memory that reports failure by value. The library is built without
// exceptions and never calls the C++ runtime's operator new: a throwing
// allocation, even one caught at once, makes the runtime set up thread-local
// data of its own, and where that fails too the process is aborted. Every
// allocation here is a malloc that may return null, checked by its caller.
#ifndef INICODEC_FRAME_MEMORY_H
#define INICODEC_FRAME_MEMORY_H

#include "frame/big_buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace inicodec {

struct FreeMemory {
    void operator()(void* memory) const { std::free(memory); }
};

// An owned array of plain bytes (or other trivial values).
template <typename T>
using HeapArray = std::unique_ptr<T[], FreeMemory>;

// `count` values, uninitialised; null when there is no memory for them.
template <typename T>
HeapArray<T> allocate_array(std::size_t count) {
    if (count > SIZE_MAX / sizeof(T)) return HeapArray<T>();
    return HeapArray<T>(static_cast<T*>(std::malloc(count != 0 ? count * sizeof(T) : 1)));
}

// A growing array of plain values (trivially copyable); every growth is a
// checked malloc, and `push` and `append` fail by value.
template <typename T>
class PlainArray {
public:
    PlainArray() = default;
    PlainArray(const PlainArray&) = delete;
    PlainArray& operator=(const PlainArray&) = delete;
    ~PlainArray() { std::free(data_); }

    bool push(const T& value) {
        if (size_ == capacity_ && !reserve(size_ + 1)) return false;
        data_[size_++] = value;
        return true;
    }
    // Appends `count` values; false, with nothing appended, without memory.
    bool append(const T* values, std::size_t count) {
        if (count > capacity_ - size_ && !reserve(size_ + count)) return false;
        if (count != 0) std::memcpy(data_ + size_, values, count * sizeof(T));
        size_ += count;
        return true;
    }
    // Appends `count` zero values; false, with nothing appended, without memory.
    bool append_zeros(std::size_t count) {
        if (count > capacity_ - size_ && !reserve(size_ + count)) return false;
        if (count != 0) std::memset(data_ + size_, 0, count * sizeof(T));
        size_ += count;
        return true;
    }
    // Room for `wanted` values, doubling; false, unchanged, without memory.
    bool reserve(std::size_t wanted) {
        if (wanted <= capacity_) return true;
        std::size_t capacity = capacity_ < 16 ? 16 : capacity_;
        while (capacity < wanted) {
            if (capacity > SIZE_MAX / 2 / sizeof(T)) return false;
            capacity *= 2;
        }
        T* grown = static_cast<T*>(std::malloc(capacity * sizeof(T)));
        if (grown == nullptr) return false;
        if (large_pages_) inicodec::prefer_large_pages(grown, capacity * sizeof(T));
        if (size_ != 0) std::memcpy(grown, data_, size_ * sizeof(T));
        std::free(data_);
        data_ = grown;
        capacity_ = capacity;
        return true;
    }
    void clear() { size_ = 0; }
    // For an array that may grow large and is touched all over: its blocks
    // from 4 MiB up get 2 MiB pages where the kernel has them.
    void prefer_large_pages() { large_pages_ = true; }
    // Empties the array and gives its memory back.
    void release() {
        std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool large_pages_ = false;
};

// A growing array of plain values in blocks of 2^kShift values each: once
// the first block is full, growing copies nothing and leaves at most one
// block unused, where a doubling array would copy everything and hold up to
// twice its size (three times while it copies). For arrays that may grow to
// hundreds of megabytes: full blocks (of several MiB) get 2 MiB pages where
// the kernel has them. Small ones live in the first block, which grows by
// doubling up to its full size.
template <typename T, unsigned kShift = 20>
class ChunkedArray {
public:
    ChunkedArray() = default;
    ChunkedArray(const ChunkedArray&) = delete;
    ChunkedArray& operator=(const ChunkedArray&) = delete;
    ~ChunkedArray() {
        for (std::size_t i = 0; i < blocks_.size(); ++i) std::free(blocks_[i]);
    }

    // Room for `count` more values, so that as many pushes cannot fail;
    // false, unchanged, without memory.
    bool make_room(std::size_t count) {
        while (capacity_ - size_ < count) {
            if (!grow()) return false;
        }
        return true;
    }
    bool push(const T& value) {
        if (size_ == capacity_ && !grow()) return false;
        (*this)[size_++] = value;
        return true;
    }
    // Empties the array; the first block is kept, the others given back.
    void clear() {
        for (std::size_t i = 1; i < blocks_.size(); ++i) std::free(blocks_[i]);
        if (blocks_.size() > 1) {
            capacity_ = kBlock;
            blocks_.clear();
            blocks_.push(first_);  // cannot fail: the array had room for more
        }
        size_ = 0;
    }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return blocks_[i >> kShift][i & (kBlock - 1)]; }
    const T& operator[](std::size_t i) const { return blocks_[i >> kShift][i & (kBlock - 1)]; }

private:
    static constexpr std::size_t kBlock = std::size_t{1} << kShift;

    bool grow() {
        if (capacity_ < kBlock) {
            const std::size_t capacity = capacity_ == 0 ? 16 : capacity_ * 2;
            T* grown = static_cast<T*>(std::malloc(capacity * sizeof(T)));
            if (grown == nullptr || (blocks_.size() == 0 && !blocks_.push(grown))) {
                std::free(grown);
                return false;
            }
            if (size_ != 0) std::memcpy(grown, first_, size_ * sizeof(T));
            if (first_ != grown) std::free(first_);
            first_ = blocks_[0] = grown;
            capacity_ = capacity;
            if (capacity == kBlock) inicodec::prefer_large_pages(grown, kBlock * sizeof(T));
            return true;
        }
        T* block = static_cast<T*>(std::malloc(kBlock * sizeof(T)));
        if (block == nullptr || !blocks_.push(block)) {
            std::free(block);
            return false;
        }
        inicodec::prefer_large_pages(block, kBlock * sizeof(T));
        capacity_ += kBlock;
        return true;
    }

    PlainArray<T*> blocks_;
    T* first_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

template <typename T>
struct DestroyObject {
    void operator()(T* object) const {
        object->~T();
        std::free(object);
    }
};

// An owned object on the heap.
template <typename T>
using HeapObject = std::unique_ptr<T, DestroyObject<T>>;

// A new T made from `arguments`; null when there is no memory for it.
template <typename T, typename... Arguments>
HeapObject<T> make_object(Arguments&&... arguments) {
    static_assert(alignof(T) <= alignof(std::max_align_t), "malloc aligns for every object here");
    void* const memory = std::malloc(sizeof(T));
    if (memory == nullptr) return HeapObject<T>();
    return HeapObject<T>(::new (memory) T(std::forward<Arguments>(arguments)...));
}

}  // namespace inicodec

#endif
