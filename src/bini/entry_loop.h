// The entry loop: entry lines from records whole in memory, with no bounds
// check per record, in a portable form and (entry_loop_avx2.cpp) an AVX2 one.
#ifndef INICODEC_BINI_ENTRY_LOOP_H
#define INICODEC_BINI_ENTRY_LOOP_H

#include "frame/cpu.h"
#include "inicodec.h"
#include "line_writer.h"
#include "number_format.h"
#include "records.h"
#include "string_block.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inicodec {

// Copies kCopyBlock bytes, for short names and strings.
struct PortableCopy {
    static void block(std::uint8_t* dst, const std::uint8_t* src) { std::memcpy(dst, src, kCopyBlock); }
};

// Writes the string at `offset`; a null `at` when the offset lies outside
// the block.
template <typename Copy>
INICODEC_ALWAYS_INLINE Cursor write_text(Cursor out, std::uint32_t offset, const StringMap& map,
                                         const StringBlock& strings, LineWriter& lines) {
    std::size_t length;
    if (map.short_length(offset, length)) {
        Copy::block(out.at, map.bytes + offset);
        out.at += length;
        return out;
    }
    return write_long_text(out, offset, strings, lines);
}

// The same for a section's or an entry's name, with or without the name
// table (see StringMap).
template <typename Copy, bool kNameTable>
INICODEC_ALWAYS_INLINE Cursor write_name(Cursor out, std::uint16_t offset, const StringMap& map,
                                         const StringBlock& strings, LineWriter& lines) {
    std::size_t length;
    if (map.short_name_length<kNameTable>(offset, length)) {
        Copy::block(out.at, map.bytes + offset);
        out.at += length;
        return out;
    }
    return write_long_text(out, offset, strings, lines);
}

// The same outside the entry loop (section headings, the last entries).
inline Cursor write_any_name(Cursor out, std::uint16_t offset, const StringMap& map, const StringBlock& strings,
                             LineWriter& lines) {
    return map.has_name_table() ? write_name<PortableCopy, true>(out, offset, map, strings, lines)
                                : write_name<PortableCopy, false>(out, offset, map, strings, lines);
}

// Writes one value record's text; a null `at` for a bad type or a string
// offset outside the block.
template <typename Copy>
INICODEC_ALWAYS_INLINE Cursor write_value(Cursor out, const std::uint8_t* value, const StringMap& map,
                                          const StringBlock& strings, LineWriter& lines) {
    const std::uint32_t datum = value_datum(value);
    auto* const text = reinterpret_cast<char*>(out.at);
    // Tests in the order of the usual mix (integers, then floats, then
    // strings) rather than a bounds-checked jump table: fewer instructions
    // per value, and the type is unpredictable either way.
    const std::uint8_t type = value_type(value);
    if (type == kBiniInteger) {
        out.at = reinterpret_cast<std::uint8_t*>(write_int(static_cast<std::int32_t>(datum), text));
        return out;
    }
    if (type == kBiniFloat) {
        float number;
        std::memcpy(&number, &datum, sizeof number);
        out.at = reinterpret_cast<std::uint8_t*>(write_float(number, text));
        return out;
    }
    if (type == kBiniString) return write_text<Copy>(out, datum, map, strings, lines);
    return {nullptr, nullptr};
}

// The result for a value whose text could not be written.
inline std::int32_t bad_value_result(const std::uint8_t* value) {
    return is_value_type(value_type(value)) ? INICODEC_MALFORMED_BINI : INICODEC_BAD_VALUE_TYPE;
}

// A string block larger than this does not stay in the caches: formatting
// then fetches the strings of entries a little way ahead (see LookAhead).
constexpr std::size_t kLookAheadFrom = std::size_t{8} << 20;
constexpr unsigned kLookAheadEntries = 16;

// A walk over the record sizes alone, kLookAheadEntries entries ahead of the
// formatting, that asks the CPU to fetch the strings of each entry's first
// two values (and their marks) before they are needed. Its guesses may be
// wrong on malformed records: it never reads outside them, and a fetch is
// only a hint. Inactive while `at` is not below `stop` (both null when off).
struct LookAhead {
    const std::uint8_t* at = nullptr;    // the next record to look at
    const std::uint8_t* stop = nullptr;  // a section record and an entry's first values fit from below it
    std::uint32_t entries = 0;           // entry records left in the section `at` is in

    static constexpr std::size_t kReach = kSectionRecordSize + kEntryRecordSize + 2 * kValueRecordSize;

    // One entry further: its first two values' strings are fetched.
    INICODEC_ALWAYS_INLINE void step(const StringMap& map) {
        const std::uint8_t* p = at;
        while (entries == 0) {  // section records (empty sections have nothing to fetch)
            if (p >= stop) {
                at = p;
                return;
            }
            entries = section_entries(p);
            p += kSectionRecordSize;
        }
        // Datums of numbers fetch from somewhere in the block, or its start.
        const std::uint32_t first = value_datum(p + kEntryRecordSize);
        const std::uint32_t second = value_datum(p + kEntryRecordSize + kValueRecordSize);
        const std::size_t a = first < map.mapped ? first : 0;
        const std::size_t b = second < map.mapped ? second : 0;
        prefetch(map.bytes + a);
        prefetch(map.marks + a / 8);
        prefetch(map.bytes + b);
        prefetch(map.marks + b / 8);
        // A section record may have taken `p` past `stop`: then it stops too.
        const auto size = static_cast<std::ptrdiff_t>(entry_size(p));
        at = stop - p > size ? p + size : stop;
        --entries;
    }

    static void prefetch(const std::uint8_t* address) {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(address);
#else
        (void)address;
#endif
    }
};

// Entry lines from `records`, while `entries` is not 0 and the next entry
// starts at or before `last` (so is whole in memory): no bounds check per
// record. Advances `records` and counts down `entries`; with kLookingAhead,
// `look_ahead` moves one entry for each entry written (a build without it
// keeps the loop free of it for the usual, cached, string blocks); with
// kNameTable, names are looked up in the name table.
template <typename Copy, bool kLookingAhead, bool kNameTable>
INICODEC_ALWAYS_INLINE std::int32_t write_whole_entries_inline(const std::uint8_t*& records, const std::uint8_t* last,
                                                               std::uint32_t& entries, const StringBlock& strings,
                                                               LineWriter& lines, LookAhead& look_ahead) {
    const StringMap map = strings.map();
    LookAhead ahead = look_ahead;  // a copy the compiler can keep in registers
    const std::uint8_t* p = records;
    std::uint32_t left = entries;
    Cursor out = lines.cursor();
    std::int32_t result = INICODEC_OK;
    do {
        if (kLookingAhead && ahead.at < ahead.stop) ahead.step(map);
        if (!out.has_line_room()) out = lines.renew(out.at);
        const Cursor named = write_name<Copy, kNameTable>(out, entry_name(p), map, strings, lines);
        if (named.at == nullptr) {
            result = INICODEC_MALFORMED_BINI;
            break;
        }
        out = named;
        const std::size_t values_size = entry_values_size(p);
        p += kEntryRecordSize;
        --left;
        if (values_size == 0) {
            std::memcpy(out.at, "\r\n", 2);
            out.at += 2;
            continue;
        }
        // Four-byte stores, the last byte scratch.
        std::memcpy(out.at, " = ", 4);
        out.at += 3;
        const std::uint8_t* const values_end = p + values_size;
        do {
            const Cursor next = write_value<Copy>(out, p, map, strings, lines);
            if (next.at == nullptr) {
                result = bad_value_result(p);
                break;
            }
            std::memcpy(next.at, ", \r\n", 4);
            out = {next.at + 2, next.limit};
            p += kValueRecordSize;
        } while (p != values_end);
        if (result != INICODEC_OK) break;
        std::memcpy(out.at - 2, "\r\n", 2);
    } while (left != 0 && p <= last);
    lines.set(out.at);
    records = p;
    entries = left;
    if (kLookingAhead) look_ahead = ahead;
    return result;
}

template <bool kLookingAhead, bool kNameTable>
inline std::int32_t write_whole_entries_portable(const std::uint8_t*& records, const std::uint8_t* last,
                                                 std::uint32_t& entries, const StringBlock& strings, LineWriter& lines,
                                                 LookAhead& ahead) {
    return write_whole_entries_inline<PortableCopy, kLookingAhead, kNameTable>(records, last, entries, strings, lines,
                                                                               ahead);
}

#if INICODEC_AVX2_LOOPS
// The same loop built for AVX2 and BMI2 (entry_loop_avx2.cpp), for CPUs that
// have them (see cpu_has_avx2). The target is named on this declaration too:
// without it GCC compiles the instantiations for the baseline CPU.
template <bool kLookingAhead, bool kNameTable>
INICODEC_TARGET_AVX2 std::int32_t write_whole_entries_avx2(const std::uint8_t*& records, const std::uint8_t* last,
                                                           std::uint32_t& entries, const StringBlock& strings,
                                                           LineWriter& lines, LookAhead& ahead);
#endif

// The loop built for this block: with or without looking ahead, and with
// or without the name table.
template <bool kNameTable>
INICODEC_ALWAYS_INLINE std::int32_t write_whole_entries_with(const std::uint8_t*& records, const std::uint8_t* last,
                                                             std::uint32_t& entries, const StringBlock& strings,
                                                             LineWriter& lines, LookAhead& ahead) {
    const bool looking_ahead = ahead.at < ahead.stop;
#if INICODEC_AVX2_LOOPS
    if (cpu_has_avx2()) {
        return looking_ahead
                   ? write_whole_entries_avx2<true, kNameTable>(records, last, entries, strings, lines, ahead)
                   : write_whole_entries_avx2<false, kNameTable>(records, last, entries, strings, lines, ahead);
    }
#endif
    return looking_ahead
               ? write_whole_entries_portable<true, kNameTable>(records, last, entries, strings, lines, ahead)
               : write_whole_entries_portable<false, kNameTable>(records, last, entries, strings, lines, ahead);
}

// Inlined into each caller: it runs once per batch of entries.
INICODEC_ALWAYS_INLINE std::int32_t write_whole_entries(const std::uint8_t*& records, const std::uint8_t* last,
                                                        std::uint32_t& entries, const StringBlock& strings,
                                                        LineWriter& lines, LookAhead& ahead) {
    return strings.map().has_name_table()
               ? write_whole_entries_with<true>(records, last, entries, strings, lines, ahead)
               : write_whole_entries_with<false>(records, last, entries, strings, lines, ahead);
}

}  // namespace inicodec

#endif
