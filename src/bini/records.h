// The BINI record grammar, in one place: every loop that walks records takes
// its sizes, limits, field reads and checked steps from here, and the packer
// its field writes.
//
// A BINI file is a header, then section records each followed at once by its
// entry records, each followed at once by its value records, then the string
// block (NUL-terminated names and strings, referred to by offset) up to the
// end of the file. Numbers are little-endian; records are packed.
//
//   header   "BINI", u32 version (1), u32 string-block offset     12 bytes
//   section  u16 name offset, u16 entry count                      4 bytes
//   entry    u16 name offset, u8 value count (so at most 255)      3 bytes
//   value    u8 type, 4-byte datum                                 5 bytes
#ifndef INICODEC_BINI_RECORDS_H
#define INICODEC_BINI_RECORDS_H

#include "frame/little_endian.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inicodec {

constexpr std::uint8_t kBiniMagic[4] = {'B', 'I', 'N', 'I'};
constexpr std::uint32_t kBiniVersion = 1;
constexpr std::size_t kBiniVersionAt = 4;      // u32 after the magic
constexpr std::size_t kBiniStringBlockAt = 8;  // u32 after the version
constexpr std::uint32_t kBiniHeaderSize = 12;
constexpr std::size_t kSectionRecordSize = 4;
constexpr std::size_t kEntryRecordSize = 3;
constexpr std::size_t kValueRecordSize = 5;
constexpr std::size_t kSectionEntriesAt = 2;     // u16 after the name offset
constexpr std::size_t kEntryValueCountAt = 2;    // u8 after the name offset
constexpr std::size_t kValueDatumAt = 1;         // 4 bytes after the type
constexpr std::size_t kMaxValuesPerEntry = 255;  // the u8 value count
constexpr std::size_t kMaxEntryBytes = kEntryRecordSize + kMaxValuesPerEntry * kValueRecordSize;

enum BiniValueType : std::uint8_t {
    kBiniInteger = 1,  // signed 32-bit, written as %d
    kBiniFloat = 2,    // IEEE single, written as %f after widening to double
    kBiniString = 3,   // u32 offset into the string block, written as stored
};

// The fields of a record starting at `p`.
inline std::uint16_t section_name(const std::uint8_t* p) { return load_u16(p); }
inline std::uint16_t section_entries(const std::uint8_t* p) { return load_u16(p + kSectionEntriesAt); }
inline std::uint16_t entry_name(const std::uint8_t* p) { return load_u16(p); }
inline std::uint8_t entry_value_count(const std::uint8_t* p) { return p[kEntryValueCountAt]; }
inline std::uint8_t value_type(const std::uint8_t* p) { return p[0]; }
inline std::uint32_t value_datum(const std::uint8_t* p) { return load_u32(p + kValueDatumAt); }
inline bool is_value_type(std::uint8_t type) { return type >= kBiniInteger && type <= kBiniString; }

// The bytes of the values of the entry record at `p`.
inline std::size_t entry_values_size(const std::uint8_t* p) { return entry_value_count(p) * kValueRecordSize; }
// The bytes of the entry record at `p` with its values.
inline std::size_t entry_size(const std::uint8_t* p) { return kEntryRecordSize + entry_values_size(p); }

// The records written: each stores its fields at `p`, which has room for it.
inline void store_bini_header(std::uint8_t* p, std::uint32_t string_block_offset) {
    std::memcpy(p, kBiniMagic, sizeof kBiniMagic);
    store_u32(p + kBiniVersionAt, kBiniVersion);
    store_u32(p + kBiniStringBlockAt, string_block_offset);
}
inline void store_section_record(std::uint8_t* p, std::uint16_t name, std::uint16_t entries) {
    store_u16(p, name);
    store_u16(p + kSectionEntriesAt, entries);
}
// The entry record without its values, which follow it.
inline void store_entry_head(std::uint8_t* p, std::uint16_t name, std::uint8_t value_count) {
    store_u16(p, name);
    p[kEntryValueCountAt] = value_count;
}
inline void store_value_record(std::uint8_t* p, std::uint8_t type, std::uint32_t datum) {
    p[0] = type;
    store_u32(p + kValueDatumAt, datum);
}

// Steps over whole entry records from `p` while `entries` is not 0 and the
// next one lies, with all its values, before `end`: never reads or points past
// `end`. Returns where the walk stopped, counts down `entries`, and sets
// `last` to the start of the last entry stepped over (left as it was when
// none was).
inline const std::uint8_t* skip_whole_entries(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t& entries,
                                              const std::uint8_t*& last) {
    for (; entries != 0; --entries) {
        const auto available = static_cast<std::size_t>(end - p);
        if (available < kEntryRecordSize || available < entry_size(p)) break;
        last = p;
        p += entry_size(p);
    }
    return p;
}

// Calls `visit(value)` for each value record, in file order, of the sections
// held whole in [p, end): records made in memory, so known to be whole and
// to end at `end` (records read from a file take the checked steps above).
template <typename Byte, typename VisitValue>
void for_each_value_record(Byte* p, const Byte* end, VisitValue&& visit) {
    while (p < end) {
        std::uint32_t entries = section_entries(p);
        p += kSectionRecordSize;
        for (; entries != 0; --entries) {
            Byte* value = p + kEntryRecordSize;
            p += entry_size(p);
            for (; value < p; value += kValueRecordSize) visit(value);
        }
    }
}

}  // namespace inicodec

#endif
