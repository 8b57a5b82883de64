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
