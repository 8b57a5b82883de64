// The packer's distinct strings: each once, with its place in the string
// block, found again by a hash of its bytes.
#ifndef INICODEC_BINI_STRING_TABLE_H
#define INICODEC_BINI_STRING_TABLE_H

#include "frame/little_endian.h"
#include "frame/memory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inicodec {
namespace packing {

constexpr std::uint32_t kNoOffset = 0xFFFFFFFFu;

// The first 16 bytes of a string, zero-padded: most names and many values
// are compared whole from these, without reaching the arena.
struct StringHead {
    std::uint64_t low;
    std::uint64_t high;
};

inline StringHead string_head(const std::uint8_t* text, std::size_t size) {
    std::uint8_t bytes[16] = {};
    if (size != 0) std::memcpy(bytes, text, size < 16 ? size : 16);
    return {load_u64(bytes), load_u64(bytes + 8)};
}

struct StringInfo {
    std::uint64_t at;          // in the arena
    std::uint64_t size;        // without the NUL
    StringHead head;
    std::uint64_t first_line;  // where it is first used
    std::uint32_t offset;      // in the string block; kNoOffset until placed
    bool name;
};

// Hashes a string from its head and the bytes after it.
inline std::uint32_t hash_string(const std::uint8_t* text, std::size_t size, const StringHead& head,
                                 std::uint64_t seed) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
    std::uint64_t h = (seed ^ size) * kMultiplier;
    h = (h ^ head.low) * kMultiplier;
    h ^= h >> 32;
    h = (h ^ head.high) * kMultiplier;
    if (size > 16) {
        const std::uint8_t* p = text + 16;
        std::size_t left = size - 16;
        for (; left >= 8; p += 8, left -= 8) {
            h ^= h >> 32;
            h = (h ^ load_u64(p)) * kMultiplier;
        }
        if (left != 0) {
            // The last eight bytes of the string, some hashed twice.
            h ^= h >> 32;
            h = (h ^ load_u64(text + size - 8)) * kMultiplier;
        }
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9u;
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// Each distinct string once, with where it goes in the string block. Open
// addressing; a slot holds the hash beside the index, so probes past other
// strings read only the slots.
class StringTable {
public:
    // The hash is seeded from where the table and the stack lie, which
    // differs from run to run: a text made to collide for one run's hash
    // (to make every probe long) does not collide for the next. The output
    // never depends on the hash.
    StringTable() {
        const std::uint8_t local = 0;
        seed_ = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this)) * 0x9E3779B97F4A7C15u ^
                static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&local));
    }

    // The index of the string, added where new; false without memory.
    bool find_or_add(const std::uint8_t* text, std::size_t size, std::uint64_t line, std::uint32_t& index,
                     bool& added) {
        const StringHead head = string_head(text, size);
        const std::uint32_t hash = hash_string(text, size, head, seed_);
        added = false;
        std::size_t slot = 0;
        if (find(text, size, hash, head, slot, index)) return true;
        if ((strings_.size() + 1) * 2 > slot_count_) {
            if (!grow()) return false;
            find(text, size, hash, head, slot, index);
        }
        if (strings_.size() >= kNoOffset - 1) return false;
        const StringInfo info{arena_.size(), size, head, line, kNoOffset, false};
        if (!arena_.append(text, size) || !strings_.push(info)) return false;
        index = static_cast<std::uint32_t>(strings_.size() - 1);
        slots_[slot] = std::uint64_t{hash} << 32 | (index + 1);
        added = true;
        return true;
    }

    // The index of a string the first pass added; false when it did not.
    bool find(const std::uint8_t* text, std::size_t size, std::uint32_t& index) const {
        std::size_t slot = 0;
        const StringHead head = string_head(text, size);
        return find(text, size, hash_string(text, size, head, seed_), head, slot, index);
    }

    void clear() {
        arena_.clear();
        strings_.clear();
        if (slot_count_ != 0) std::memset(slots_.get(), 0, slot_count_ * sizeof(std::uint64_t));
    }

    StringInfo& operator[](std::uint32_t index) { return strings_[index]; }
    const std::uint8_t* bytes(const StringInfo& info) const { return arena_.data() + info.at; }

private:
    // The string's index, or the empty slot where it would go.
    bool find(const std::uint8_t* text, std::size_t size, std::uint32_t hash, const StringHead& head,
              std::size_t& slot, std::uint32_t& index) const {
        if (slot_count_ == 0) return false;
        const std::size_t mask = slot_count_ - 1;
        for (slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
            if (slots_[slot] >> 32 != hash) continue;
            const auto candidate = static_cast<std::uint32_t>(slots_[slot]) - 1;
            const StringInfo& info = strings_[candidate];
            if (info.size == size && info.head.low == head.low && info.head.high == head.high &&
                (size <= 16 || std::memcmp(arena_.data() + info.at + 16, text + 16, size - 16) == 0)) {
                index = candidate;
                return true;
            }
        }
        return false;
    }

    bool grow() {
        const std::size_t count = slot_count_ == 0 ? 1024 : slot_count_ * 2;
        HeapArray<std::uint64_t> slots = allocate_array<std::uint64_t>(count);
        if (slots == nullptr) return false;
        std::memset(slots.get(), 0, count * sizeof(std::uint64_t));
        for (std::size_t i = 0; i < slot_count_; ++i) {
            if (slots_[i] == 0) continue;
            std::size_t slot = (slots_[i] >> 32) & (count - 1);
            while (slots[slot] != 0) slot = (slot + 1) & (count - 1);
            slots[slot] = slots_[i];
        }
        slots_ = static_cast<HeapArray<std::uint64_t>&&>(slots);
        slot_count_ = count;
        return true;
    }

    PlainArray<std::uint8_t> arena_;
    PlainArray<StringInfo> strings_;
    HeapArray<std::uint64_t> slots_;  // hash << 32 | (index + 1); 0 is empty
    std::size_t slot_count_ = 0;      // a power of two
    std::uint64_t seed_ = 0;
};

}  // namespace packing
}  // namespace inicodec

#endif
