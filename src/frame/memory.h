// Heap memory that reports failure by value. The library is built without
// exceptions and never calls the C++ runtime's operator new: a throwing
// allocation, even one caught at once, makes the runtime set up thread-local
// data of its own, and where that fails too the process is aborted. Every
// allocation here is a malloc that may return null, checked by its caller.
#ifndef INICODEC_FRAME_MEMORY_H
#define INICODEC_FRAME_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
