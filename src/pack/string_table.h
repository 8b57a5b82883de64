// The packers' distinct strings: each once, with its place in the string
// block, found again by a hash of its bytes (string_block.h places and
// writes the block they make).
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

// Hashes a string. Up to 16 bytes, its first and last words (overlapping,
// and with the size they tell every string apart) are read as they lie:
// names and values are mostly short, and copying them to a padded buffer
// first cost more than the mixing. The low bits choose a slot, the top bits
// tell strings apart within one.
inline std::uint64_t hash_string(const std::uint8_t* text, std::size_t size, std::uint64_t seed) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
    std::uint64_t h = (seed ^ size) * kMultiplier;
    if (size <= 16) {
        std::uint64_t first = 0, last = 0;
        if (size >= 8) {
            first = load_u64(text);
            last = load_u64(text + size - 8);
        } else if (size >= 4) {
            first = load_u32(text);
            last = load_u32(text + size - 4);
        } else if (size != 0) {
            first = std::uint64_t{text[0]} | std::uint64_t{text[size / 2]} << 8 | std::uint64_t{text[size - 1]} << 16;
        }
        h = (h ^ first) * kMultiplier;
        h ^= h >> 32;
        h = (h ^ last) * kMultiplier;
    } else {
        h = (h ^ load_u64(text)) * kMultiplier;
        h ^= h >> 32;
        h = (h ^ load_u64(text + 8)) * kMultiplier;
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

// Whether two strings of `size` bytes are the same. Up to 16 bytes, as
// most are, by their first and last words as they lie (overlapping): a call
// to memcmp cost more than the comparing.
inline bool same_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
    if (size > 16) return std::memcmp(a, b, size) == 0;
    if (size >= 8) return load_u64(a) == load_u64(b) && load_u64(a + size - 8) == load_u64(b + size - 8);
    if (size >= 4) return load_u32(a) == load_u32(b) && load_u32(a + size - 4) == load_u32(b + size - 4);
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Where the strings' bytes lie: blocks of 8 MiB, filled in turn, each
// string with a small header before its bytes; a string larger than a block
// gets a block of its own. Nothing moves once a block is full, so growing
// copies nothing and wastes at most the end of each block. The first block
// grows by doubling up to its full size, so a small text takes little.
class StringArena {
public:
    static constexpr unsigned kBlockBits = 23;
    static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;

    StringArena() = default;
    StringArena(const StringArena&) = delete;
    StringArena& operator=(const StringArena&) = delete;
    ~StringArena() {
        for (std::size_t i = 0; i < blocks_.size(); ++i) std::free(blocks_[i]);
    }

    // Room for `size` bytes (a multiple of 4); false without memory.
    // `position` (the block, then the place in it) finds them again.
    bool allocate(std::size_t size, std::uint64_t& position) {
        if (size > kBlockSize / 2) return own_block(size, position);  // the current block goes on filling
        if (size > capacity_ - used_) {
            // The first block holds at most half a block when it doubles.
            const bool first_grows = current_ == 0 && capacity_ < kBlockSize;
            if (first_grows ? !grow_first(used_ + size) : !new_block()) return false;
        }
        position = std::uint64_t{current_} << kBlockBits | used_;
        used_ += size;
        return true;
    }

    std::uint8_t* at(std::uint64_t position) {
        return blocks_[static_cast<std::size_t>(position >> kBlockBits)] + (position & (kBlockSize - 1));
    }
    const std::uint8_t* at(std::uint64_t position) const {
        return blocks_[static_cast<std::size_t>(position >> kBlockBits)] + (position & (kBlockSize - 1));
    }

    // Empties the arena; the first block is kept.
    void clear() {
        for (std::size_t i = 1; i < blocks_.size(); ++i) std::free(blocks_[i]);
        if (blocks_.size() > 1) {
            blocks_.clear();
            blocks_.push(first_);  // cannot fail: the list had room for more
        }
        current_ = 0;
        used_ = 0;
    }

private:
    // The first block, while it is smaller than a full one, doubles.
    bool grow_first(std::size_t wanted) {
        std::size_t capacity = capacity_ == 0 ? 256 : capacity_;
        while (capacity < wanted) capacity *= 2;
        if (capacity > kBlockSize) capacity = kBlockSize;
        auto* grown = static_cast<std::uint8_t*>(std::malloc(capacity));
        if (grown == nullptr || (blocks_.size() == 0 && !blocks_.push(grown))) {
            std::free(grown);
            return false;
        }
        if (used_ != 0) std::memcpy(grown, first_, used_);
        if (first_ != grown) std::free(first_);
        first_ = blocks_[0] = grown;
        capacity_ = capacity;
        if (capacity == kBlockSize) inicodec::prefer_large_pages(grown, capacity);
        return true;
    }

    bool add_block(std::size_t size, std::uint32_t& index) {
        // A slot names a place below 2^40 - 1.
        if (blocks_.size() >= (std::size_t{1} << (40 - kBlockBits)) - 1) return false;
        auto* block = static_cast<std::uint8_t*>(std::malloc(size));
        if (block == nullptr || !blocks_.push(block)) {
            std::free(block);
            return false;
        }
        inicodec::prefer_large_pages(block, size);
        index = static_cast<std::uint32_t>(blocks_.size() - 1);
        return true;
    }

    bool new_block() {
        std::uint32_t index = 0;
        if (!add_block(kBlockSize, index)) return false;
        current_ = index;
        used_ = 0;
        capacity_ = kBlockSize;
        return true;
    }

    bool own_block(std::size_t size, std::uint64_t& position) {
        std::uint32_t index = 0;
        if (blocks_.size() == 0 && !grow_first(256)) return false;  // block 0 is always the first
        if (!add_block(size, index)) return false;
        position = std::uint64_t{index} << kBlockBits;
        return true;
    }

    PlainArray<std::uint8_t*> blocks_;
    std::uint8_t* first_ = nullptr;
    std::uint32_t current_ = 0;  // the block being filled
    std::size_t used_ = 0;       // of it
    std::size_t capacity_ = 0;   // of it
};

// Each distinct string once, numbered in the order first seen, with where it
// goes in the string block. A lookup usually costs two cache misses: the
// slot, then the string's header and bytes, which lie together in the arena
// (the packer fetches both ahead: read_ahead.cpp). Open addressing, the
// table at most three quarters full; a slot holds the top of the hash beside
// the string's place in the arena, so probes past other strings read only
// slots. Per string it holds its header and bytes (rounded up to 4 bytes),
// about 1.5 slots of 8 bytes, and 20 bytes by number, all in blocks that
// never move: a text of many distinct strings takes little more than those.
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
    // A table that files strings under the same hashes as `other`, so that a
    // hash worked out for one finds the string in both.
    struct SameHashAs {
        const StringTable& other;
    };
    explicit StringTable(SameHashAs same) : seed_(same.other.seed_) {}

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
    bool find_or_add(const std::uint8_t* text, std::size_t size, std::uint64_t hash, std::uint64_t line, Found& found) {
        std::size_t slot = 0;
        if (find(text, size, hash, slot, found)) return true;
        if ((count() + 1) * 4 > slot_count_ * 3) {
            if (!grow()) return false;
            find(text, size, hash, slot, found);
        }
        if (count() >= kNoOffset - 1) return false;
        const bool long_size = size >= kLongSize;
        const std::size_t header = kHeaderBytes + (long_size ? 8 : 0);
        if (size > SIZE_MAX - header - 3) return false;
        std::uint64_t at = 0;
        if (!positions_.make_room(1) || !offsets_.make_room(1) || (keeps_first_lines_ && !first_lines_.make_room(1)) ||
            !arena_.allocate((header + size + 3) & ~std::size_t{3}, at)) {
            return false;
        }
        // Room was made above: these pushes cannot fail.
        const auto index = static_cast<std::uint32_t>(count());
        std::uint8_t* const placed = arena_.at(at);
        store_u32(placed, index);
        store_u32(placed + 4, kNoOffset);
        store_u32(placed + 8, long_size ? kLongSize : static_cast<std::uint32_t>(size));
        if (long_size) store_u64(placed + kHeaderBytes, size);
        if (size != 0) std::memcpy(placed + header, text, size);
        positions_.push(at);
        offsets_.push(kNoOffset);
        if (keeps_first_lines_) first_lines_.push(line);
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
                prefetch_line(arena_.at(place_of(slots_[slot])));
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
    std::uint64_t size(std::uint32_t index) const { return size_at(header(index)); }
    const std::uint8_t* bytes(std::uint32_t index) const {
        const std::uint8_t* const at = header(index);
        return at + kHeaderBytes + ((load_u32(at + 8) & ~kNameBit) == kLongSize ? 8 : 0);
    }
    // Where the string starts in the string block; kNoOffset until placed.
    std::uint32_t offset(std::uint32_t index) const { return offsets_[index]; }
    // Whether the string is placed among the names.
    bool is_name(std::uint32_t index) const { return (load_u32(header(index) + 8) & kNameBit) != 0; }
    void place(std::uint32_t index, std::uint32_t offset, bool name) {
        std::uint8_t* const placed = arena_.at(positions_[index]);
        store_u32(placed + 4, offset);
        store_u32(placed + 8, (load_u32(placed + 8) & ~kNameBit) | (name ? kNameBit : 0));
        offsets_[index] = offset;
    }
    // The line where the string was first used.
    // 0 where the table keeps no first lines.
    std::uint64_t first_line(std::uint32_t index) const { return keeps_first_lines_ ? first_lines_[index] : 0; }
    // Whether strings added from here on keep their first lines (they do
    // not unless told to): 8 bytes a string, which a caller that never asks
    // for them need not pay. Only while the table is empty.
    void keep_first_lines(bool keep) { keeps_first_lines_ = keep; }

private:
    static void prefetch_line(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(address, 1);
        // GCC takes a function whose only effect is a prefetch for one
        // without effects and drops the calls to it (the packer's fetches
        // ahead vanished so); an empty volatile asm is an effect it keeps.
        __asm__ __volatile__("" : : "r"(address));
#else
        (void)address;
#endif
    }

    // Per string in the arena: its number, its offset, and its size with
    // the top bit set for a name (a size of kLongSize or more: kLongSize,
    // and the size in the 8 bytes after), then its bytes. A lookup reads
    // all it tells from there.
    static constexpr std::size_t kHeaderBytes = 12;
    static constexpr std::uint32_t kNameBit = 0x80000000u;
    static constexpr std::uint32_t kLongSize = 0x7FFFFFFFu;
    // A slot: the top 24 bits of the hash, then the arena position where the
    // string starts, plus one (0 is an empty slot).
    static constexpr unsigned kPlaceBits = 40;

    static std::uint64_t place_of(std::uint64_t slot) { return (slot & ((std::uint64_t{1} << kPlaceBits) - 1)) - 1; }
    static std::uint64_t size_at(const std::uint8_t* at) {
        const std::uint32_t size = load_u32(at + 8) & ~kNameBit;
        return size == kLongSize ? load_u64(at + kHeaderBytes) : size;
    }
    const std::uint8_t* header(std::uint32_t index) const { return arena_.at(positions_[index]); }

    // The string, or the empty slot where it would go.
    bool find(const std::uint8_t* text, std::size_t size, std::uint64_t hash, std::size_t& slot, Found& found) const {
        if (slot_count_ == 0) return false;
        const std::size_t mask = slot_count_ - 1;
        const std::uint64_t tag = hash >> kPlaceBits;
        for (slot = static_cast<std::size_t>(hash) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
            if (slots_[slot] >> kPlaceBits != tag) continue;
            const std::uint8_t* const candidate = arena_.at(place_of(slots_[slot]));
            const std::uint32_t size_word = load_u32(candidate + 8);
            if ((size_word & ~kNameBit) != (size < kLongSize ? size : kLongSize)) continue;
            const std::uint8_t* stored = candidate + kHeaderBytes;
            if (size >= kLongSize) {
                if (load_u64(stored) != size) continue;
                stored += 8;
            }
            if (same_bytes(stored, text, size)) {
                found = {load_u32(candidate), false, (size_word & kNameBit) != 0, load_u32(candidate + 4)};
                return true;
            }
        }
        return false;
    }

    // Twice the slots. A slot keeps no full hash: each string is hashed
    // again from its bytes, in the order of their numbers, which is the
    // order they lie in the arena. From a million slots up the table grows
    // four times over: a text of many distinct strings re-inserts each
    // about once in all rather than twice, and the last growth holds less
    // beside the new slots (a quarter of them, not a half).
    bool grow() {
        constexpr std::size_t kFourfoldFrom = std::size_t{1} << 20;
        const std::size_t count = slot_count_ == 0 ? 1024 : slot_count_ * (slot_count_ >= kFourfoldFrom ? 4 : 2);
        HeapArray<std::uint64_t> slots = allocate_array<std::uint64_t>(count);
        if (slots == nullptr) return false;
        inicodec::prefer_large_pages(slots.get(), count * sizeof(std::uint64_t));
        std::memset(slots.get(), 0, count * sizeof(std::uint64_t));
        const std::size_t mask = count - 1;
        // Hashed a batch ahead, so that the slots are fetched meanwhile.
        constexpr std::size_t kBatch = 32;
        std::uint64_t hashes[kBatch];
        for (std::size_t first = 0; first < this->count(); first += kBatch) {
            const std::size_t n = this->count() - first < kBatch ? this->count() - first : kBatch;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t index = static_cast<std::uint32_t>(first + i);
                hashes[i] = hash_string(bytes(index), static_cast<std::size_t>(size(index)), seed_);
                prefetch_line(&slots[static_cast<std::size_t>(hashes[i]) & mask]);
            }
            for (std::size_t i = 0; i < n; ++i) {
                std::size_t slot = static_cast<std::size_t>(hashes[i]) & mask;
                while (slots[slot] != 0) slot = (slot + 1) & mask;
                slots[slot] = (hashes[i] >> kPlaceBits) << kPlaceBits | (positions_[first + i] + 1);
            }
        }
        slots_ = static_cast<HeapArray<std::uint64_t>&&>(slots);
        slot_count_ = count;
        return true;
    }

    StringArena arena_;
    ChunkedArray<std::uint64_t> positions_;  // by number: the arena position where the string starts
    // By number, as the headers hold them: a compact copy for the second
    // pass, which reads one per string value of the kept records.
    ChunkedArray<std::uint32_t> offsets_;
    ChunkedArray<std::uint64_t> first_lines_;  // by number, where kept
    bool keeps_first_lines_ = false;
    HeapArray<std::uint64_t> slots_;
    std::size_t slot_count_ = 0;  // a power of two
    std::uint64_t seed_ = 0;
};

}  // namespace packing
}  // namespace inicodec

#endif
