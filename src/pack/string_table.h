// The packer's distinct strings: each once, with its place in the string
// block, found again by a hash of its bytes.
#ifndef INICODEC_PACK_STRING_TABLE_H
#define INICODEC_PACK_STRING_TABLE_H

#include "frame/little_endian.h"
#include "frame/memory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inicodec {
namespace packing {

constexpr std::uint32_t kNoOffset = 0xFFFFFFFFu;

// Hashes a string: its first 16 bytes zero-padded, then the bytes after them.
// The low bits choose a slot, the top bits tell strings apart within one.
inline std::uint64_t hash_string(const std::uint8_t* text, std::size_t size, std::uint64_t seed) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
    std::uint8_t head[16] = {};
    if (size != 0) std::memcpy(head, text, size < 16 ? size : 16);
    std::uint64_t h = (seed ^ size) * kMultiplier;
    h = (h ^ load_u64(head)) * kMultiplier;
    h ^= h >> 32;
    h = (h ^ load_u64(head + 8)) * kMultiplier;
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
    return h ^ (h >> 32);
}

// Each distinct string once, numbered in the order first seen, with where it
// goes in the string block. A lookup usually costs two cache misses: the
// slot, then the string's header and bytes, which lie together in one arena.
// (On large texts with many distinct strings, these misses are most of the
// packer's time.) Open addressing; a slot holds the top of the hash beside
// the string's place in the arena, so probes past other strings read only
// slots.
class StringTable {
public:
    // The hash is seeded from where the table and the stack lie, which
    // differs from run to run: a text made to collide for one run's hash
    // (to make every probe long) does not collide for the next. The output
    // never depends on the hash.
    StringTable() {
        arena_.prefer_large_pages();
        const std::uint8_t local = 0;
        seed_ = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this)) * 0x9E3779B97F4A7C15u ^
                static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&local));
    }

    // A string as a lookup finds it.
    struct Found {
        std::uint32_t index;   // its number, in the order first seen
        bool added;            // new with this lookup
        bool name;             // placed among the names
        std::uint32_t offset;  // in the string block; kNoOffset until placed
    };

    // The hash this table files `text` under.
    std::uint64_t hash(const std::uint8_t* text, std::size_t size) const { return hash_string(text, size, seed_); }

    // The same hash, as a value that another thread may keep and use while
    // the table changes.
    struct Hasher {
        std::uint64_t seed;
        std::uint64_t operator()(const std::uint8_t* text, std::size_t size) const {
            return hash_string(text, size, seed);
        }
    };
    Hasher hasher() const { return Hasher{seed_}; }

    // The string, added where new; false without memory.
    bool find_or_add(const std::uint8_t* text, std::size_t size, std::uint64_t line, Found& found) {
        return find_or_add(text, size, hash(text, size), line, found);
    }

    // The same, with the string's hash(), worked out ahead.
    bool find_or_add(const std::uint8_t* text, std::size_t size, std::uint64_t hash, std::uint64_t line,
                     Found& found) {
        std::size_t slot = 0;
        if (find(text, size, hash, slot, found)) return true;
        if ((count() + 1) * 2 > slot_count_) {
            if (!grow()) return false;
            find(text, size, hash, slot, found);
        }
        if (count() >= kNoOffset - 1) return false;
        const std::uint64_t at = arena_.size();
        const std::uint64_t words = size / 8 + (size % 8 != 0);
        const std::uint64_t end = at + kHeaderWords + words;
        if (end > kMaxArenaWords || end > SIZE_MAX / sizeof end) return false;
        if (!arena_.reserve(static_cast<std::size_t>(end)) || !positions_.reserve(count() + 1) ||
            !offsets_.reserve(count() + 1) || !first_lines_.reserve(count() + 1)) {
            return false;
        }
        // Room was made above: these appends cannot fail.
        const auto index = static_cast<std::uint32_t>(count());
        const std::uint64_t header[kHeaderWords] = {size, std::uint64_t{kNoOffset} << 32 | index};
        arena_.append(header, kHeaderWords);
        arena_.append_zeros(static_cast<std::size_t>(words));  // the padding after the bytes stays 0
        if (size != 0) std::memcpy(arena_.data() + at + kHeaderWords, text, size);
        positions_.push(at);
        offsets_.push(kNoOffset);
        first_lines_.push(line);
        slots_[slot] = (hash >> kPlaceBits) << kPlaceBits | (at + 1);
        found = {index, true, false, kNoOffset};
        return true;
    }

    // A string the first pass added; false when it did not.
    bool find(const std::uint8_t* text, std::size_t size, Found& found) const {
        std::size_t slot = 0;
        return find(text, size, hash(text, size), slot, found);
    }
    bool find_hashed(const std::uint8_t* text, std::size_t size, std::uint64_t hash, Found& found) const {
        std::size_t slot = 0;
        return find(text, size, hash, slot, found);
    }

    // Starts fetching the slot where a lookup of `hash` begins, for a
    // lookup a little later: lookups of strings in a large table wait for
    // memory otherwise.
    void prefetch(std::uint64_t hash) const {
        if (slot_count_ != 0) prefetch_line(&slots_[static_cast<std::size_t>(hash) & (slot_count_ - 1)]);
    }

    // Then, once the slot is near, starts fetching the string it leads to
    // (the first few slots of the probe are looked at): the lookup then
    // finds both in the cache.
    void prefetch_string(std::uint64_t hash) const {
        if (slot_count_ == 0) return;
        const std::size_t mask = slot_count_ - 1;
        const std::uint64_t tag = hash >> kPlaceBits;
        std::size_t slot = static_cast<std::size_t>(hash) & mask;
        for (int probe = 0; probe < 4 && slots_[slot] != 0; ++probe, slot = (slot + 1) & mask) {
            if (slots_[slot] >> kPlaceBits == tag) {
                prefetch_line(header_in(slots_[slot]));
                return;
            }
        }
    }

    void clear() {
        arena_.clear();
        positions_.clear();
        offsets_.clear();
        first_lines_.clear();
        if (slot_count_ != 0) std::memset(slots_.get(), 0, slot_count_ * sizeof(std::uint64_t));
    }

    std::size_t count() const { return positions_.size(); }
    std::uint64_t size(std::uint32_t index) const { return header(index)[0] & kSizeMask; }
    const std::uint8_t* bytes(std::uint32_t index) const {
        return reinterpret_cast<const std::uint8_t*>(header(index) + kHeaderWords);
    }
    // Where the string starts in the string block; kNoOffset until placed.
    std::uint32_t offset(std::uint32_t index) const { return offsets_[index]; }
    // Whether the string is placed among the names.
    bool is_name(std::uint32_t index) const { return (header(index)[0] & kNameBit) != 0; }
    void place(std::uint32_t index, std::uint32_t offset, bool name) {
        std::uint64_t* const placed = arena_.data() + static_cast<std::size_t>(positions_[index]);
        placed[0] = (placed[0] & kSizeMask) | (name ? kNameBit : 0);
        placed[1] = std::uint64_t{offset} << 32 | index;
        offsets_[index] = offset;
    }
    // The line where the string was first used.
    std::uint64_t first_line(std::uint32_t index) const { return first_lines_[index]; }

private:
    static void prefetch_line(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(address);
#else
        (void)address;
#endif
    }

    // Per string in the arena: its size (the top bit set for a name), its
    // offset and number, then its bytes, padded to whole words. A lookup
    // reads all it tells from there.
    static constexpr std::size_t kHeaderWords = 2;
    static constexpr std::uint64_t kNameBit = std::uint64_t{1} << 63;
    static constexpr std::uint64_t kSizeMask = kNameBit - 1;
    // A slot: the top 24 bits of the hash, then the arena word where the
    // string starts, plus one (0 is an empty slot).
    static constexpr unsigned kPlaceBits = 40;
    static constexpr std::uint64_t kMaxArenaWords = (std::uint64_t{1} << kPlaceBits) - 2;

    // The header of the string a full slot holds, its bytes after it.
    const std::uint64_t* header_in(std::uint64_t slot) const {
        return arena_.data() + (slot & ((std::uint64_t{1} << kPlaceBits) - 1)) - 1;
    }
    const std::uint64_t* header(std::uint32_t index) const {
        return arena_.data() + static_cast<std::size_t>(positions_[index]);
    }

    // The string, or the empty slot where it would go.
    bool find(const std::uint8_t* text, std::size_t size, std::uint64_t hash, std::size_t& slot, Found& found) const {
        if (slot_count_ == 0) return false;
        const std::size_t mask = slot_count_ - 1;
        const std::uint64_t tag = hash >> kPlaceBits;
        for (slot = static_cast<std::size_t>(hash) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
            if (slots_[slot] >> kPlaceBits != tag) continue;
            const std::uint64_t* const candidate = header_in(slots_[slot]);
            if ((candidate[0] & kSizeMask) == size &&
                (size == 0 || std::memcmp(candidate + kHeaderWords, text, size) == 0)) {
                found = {static_cast<std::uint32_t>(candidate[1]), false, (candidate[0] & kNameBit) != 0,
                         static_cast<std::uint32_t>(candidate[1] >> 32)};
                return true;
            }
        }
        return false;
    }

    bool grow() {
        const std::size_t count = slot_count_ == 0 ? 1024 : slot_count_ * 2;
        HeapArray<std::uint64_t> slots = allocate_array<std::uint64_t>(count);
        if (slots == nullptr) return false;
        inicodec::prefer_large_pages(slots.get(), count * sizeof(std::uint64_t));
        std::memset(slots.get(), 0, count * sizeof(std::uint64_t));
        // A slot keeps no full hash: each string is hashed again from its bytes.
        for (std::size_t i = 0; i < slot_count_; ++i) {
            if (slots_[i] == 0) continue;
            const std::uint64_t* const header = header_in(slots_[i]);
            const std::uint64_t hash = hash_string(reinterpret_cast<const std::uint8_t*>(header + kHeaderWords),
                                                   static_cast<std::size_t>(header[0] & kSizeMask), seed_);
            std::size_t slot = static_cast<std::size_t>(hash) & (count - 1);
            while (slots[slot] != 0) slot = (slot + 1) & (count - 1);
            slots[slot] = slots_[i];
        }
        slots_ = static_cast<HeapArray<std::uint64_t>&&>(slots);
        slot_count_ = count;
        return true;
    }

    PlainArray<std::uint64_t> arena_;        // each string: header, bytes
    PlainArray<std::uint64_t> positions_;    // by number: the arena word where the string starts
    // By number, as the headers hold them: a compact copy for the second
    // pass, which reads one per string value of the kept records.
    PlainArray<std::uint32_t> offsets_;
    PlainArray<std::uint64_t> first_lines_;  // by number
    HeapArray<std::uint64_t> slots_;
    std::size_t slot_count_ = 0;  // a power of two
    std::uint64_t seed_ = 0;
};

}  // namespace packing
}  // namespace inicodec

#endif
