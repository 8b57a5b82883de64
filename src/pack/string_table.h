// The packers' distinct strings: each once, with its place in the string
// block, found again by a hash of its bytes; and the canonical string block
// they make, placed and written.
#ifndef INICODEC_PACK_STRING_TABLE_H
#define INICODEC_PACK_STRING_TABLE_H

#include "bini/records.h"
#include "frame/little_endian.h"
#include "frame/memory.h"
#include "frame/streams.h"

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

    // The string, added where new; false without memory.
    bool find_or_add(const std::uint8_t* text, std::size_t size, std::uint64_t line, Found& found) {
        const std::uint64_t hash = hash_string(text, size, seed_);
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
        return find(text, size, hash_string(text, size, seed_), slot, found);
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

// ---- The canonical string block ---------------------------------------------
// Each string once: first the names (section and entry names, reached
// through 16-bit offsets), each placed at its first use as a name, then the
// strings used only as values, in the order of their first use. Both packers
// place and write their strings through these.

enum class NamePlacing : std::uint8_t { placed, past_16_bits, no_memory };

// Places string `index` among the names, unless it is one already: at
// `names_size`, which grows past it and its NUL, and last in `name_order`.
// `offset` is where it starts either way. past_16_bits, with nothing placed,
// when it would start at or past `name_offset_limit` (or past 65,535).
inline NamePlacing place_name(StringTable& strings, std::uint32_t index, std::uint32_t name_offset_limit,
                              std::uint64_t& names_size, PlainArray<std::uint32_t>& name_order,
                              std::uint32_t& offset) {
    if (strings.is_name(index)) {
        offset = strings.offset(index);
        return NamePlacing::placed;
    }
    if (names_size >= name_offset_limit || names_size > 0xFFFFu) return NamePlacing::past_16_bits;
    offset = static_cast<std::uint32_t>(names_size);
    strings.place(index, offset, true);
    names_size += strings.size(index) + 1;
    return name_order.push(index) ? NamePlacing::placed : NamePlacing::no_memory;
}

// Places the strings of `value_order` that are not names after the names
// (`names_size` bytes). False when one would start at or past `offset_limit`
// (or where no 32-bit datum reaches): `past` is then that string.
inline bool place_value_strings(StringTable& strings, const PlainArray<std::uint32_t>& value_order,
                                std::uint64_t names_size, std::uint64_t offset_limit, std::uint32_t& past) {
    std::uint64_t offset = names_size;
    for (std::size_t i = 0; i < value_order.size(); ++i) {
        const std::uint32_t index = value_order[i];
        if (strings.is_name(index)) continue;
        if (offset >= offset_limit || offset >= kNoOffset) {
            past = index;
            return false;
        }
        strings.place(index, static_cast<std::uint32_t>(offset), false);
        offset += strings.size(index) + 1;
    }
    return true;
}

// Replaces the string indices that kept records hold as string values' data
// by the strings' offsets, once every string is placed.
inline void place_kept_strings(PlainArray<std::uint8_t>& records, const StringTable& strings) {
    for_each_value_record(records.data(), records.data() + records.size(), [&strings](std::uint8_t* value) {
        if (value_type(value) == kBiniString) {
            store_value_record(value, kBiniString, strings.offset(value_datum(value)));
        }
    });
}

// Writes the strings of `order` in turn, each with its NUL, those placed
// among the names only when `names`; no further once a write has failed.
// The names' order, then the values' order, is the whole block.
inline void write_strings(const StringTable& strings, const PlainArray<std::uint32_t>& order, bool names,
                          BinaryWriter& out) {
    for (std::size_t i = 0; i < order.size() && !out.failed(); ++i) {
        const std::uint32_t index = order[i];
        if (!names && strings.is_name(index)) continue;
        const auto size = static_cast<std::size_t>(strings.size(index));
        // An empty string may have no bytes in the arena at all.
        if (size != 0) out.write(strings.bytes(index), size);
        const std::uint8_t nul = 0;
        out.write(&nul, 1);
    }
}

}  // namespace packing
}  // namespace inicodec

#endif
