// The canonical string block, placed and written: each string once, first
// the names (section and entry names, reached through 16-bit offsets), each
// placed at its first use as a name, then the strings used only as values,
// in the order of their first use. Both packers place and write their
// strings through these.
#ifndef INICODEC_PACK_STRING_BLOCK_H
#define INICODEC_PACK_STRING_BLOCK_H

#include "bini/records.h"
#include "frame/memory.h"
#include "frame/streams.h"
#include "pack/string_table.h"

#include <cstddef>
#include <cstdint>

namespace inicodec {
namespace packing {

enum class NamePlacing : std::uint8_t { placed, past_16_bits, no_memory };

// Places string `index` among the names, unless it is one already: at
// `names_size`, which grows past it and its NUL, and last in `name_order`.
// `offset` is where it starts either way. past_16_bits, with nothing placed,
// when it would start at or past `name_offset_limit` (or past 65,535).
// `Order` is any array of string indices that can grow (PlainArray, ChunkedArray).
template <typename Order>
NamePlacing place_name(StringTable& strings, std::uint32_t index, std::uint32_t name_offset_limit,
                       std::uint64_t& names_size, Order& name_order, std::uint32_t& offset) {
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
template <typename Order>
bool place_value_strings(StringTable& strings, const Order& value_order, std::uint64_t names_size,
                         std::uint64_t offset_limit, std::uint32_t& past) {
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

// The same, where `string_values` holds, in order, where each string
// value's record lies in `records`: only those are visited.
template <typename Places>
void place_kept_strings(PlainArray<std::uint8_t>& records, const Places& string_values, const StringTable& strings) {
    std::uint8_t* const base = records.data();
    for (std::size_t i = 0; i < string_values.size(); ++i) {
        std::uint8_t* const value = base + string_values[i];
        store_value_record(value, kBiniString, strings.offset(value_datum(value)));
    }
}

// Writes the strings of `order` in turn, each with its NUL, those placed
// among the names only when `names`; no further once a write has failed.
// The names' order, then the values' order, is the whole block.
template <typename Order>
void write_strings(const StringTable& strings, const Order& order, bool names, BinaryWriter& out) {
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
