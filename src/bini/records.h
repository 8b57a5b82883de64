// The BINI record grammar, in one place: every loop that walks records takes
// its sizes, limits, field reads and checked steps from here.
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

namespace inicodec {

constexpr std::uint8_t kBiniMagic[4] = {'B', 'I', 'N', 'I'};
constexpr std::uint32_t kBiniVersion = 1;
constexpr std::size_t kBiniVersionAt = 4;           // u32 after the magic
constexpr std::size_t kBiniStringBlockAt = 8;        // u32 after the version
constexpr std::uint32_t kBiniHeaderSize = 12;
constexpr std::size_t kSectionRecordSize = 4;
constexpr std::size_t kEntryRecordSize = 3;
constexpr std::size_t kValueRecordSize = 5;
constexpr std::size_t kMaxValuesPerEntry = 255;     // the u8 value count
constexpr std::size_t kMaxEntryBytes = kEntryRecordSize + kMaxValuesPerEntry * kValueRecordSize;

enum BiniValueType : std::uint8_t {
    kBiniInteger = 1,  // signed 32-bit, written as %d
    kBiniFloat = 2,    // IEEE single, written as %f after widening to double
    kBiniString = 3,   // u32 offset into the string block, written as stored
};

// The fields of a record starting at `p`.
inline std::uint16_t section_name(const std::uint8_t* p) { return load_u16(p); }
inline std::uint16_t section_entries(const std::uint8_t* p) { return load_u16(p + 2); }
inline std::uint16_t entry_name(const std::uint8_t* p) { return load_u16(p); }
inline std::uint8_t entry_value_count(const std::uint8_t* p) { return p[2]; }
inline std::uint8_t value_type(const std::uint8_t* p) { return p[0]; }
inline std::uint32_t value_datum(const std::uint8_t* p) { return load_u32(p + 1); }
inline bool is_value_type(std::uint8_t type) { return type >= kBiniInteger && type <= kBiniString; }

// The bytes of the values of the entry record at `p`.
inline std::size_t entry_values_size(const std::uint8_t* p) { return entry_value_count(p) * kValueRecordSize; }
// The bytes of the entry record at `p` with its values.
inline std::size_t entry_size(const std::uint8_t* p) { return kEntryRecordSize + entry_values_size(p); }

// Steps over whole entry records from `p` while `entries` is not 0 and the
// next one lies, with all its values, before `end`: never reads or points past
// `end`. Returns where the walk stopped, counts down `entries`, and sets
// `last` to the start of the last entry stepped over (left as it was when
// none was).
inline const std::uint8_t* skip_whole_entries(const std::uint8_t* p, const std::uint8_t* end,
                                              std::uint32_t& entries, const std::uint8_t*& last) {
    for (; entries != 0; --entries) {
        const auto available = static_cast<std::size_t>(end - p);
        if (available < kEntryRecordSize || available < entry_size(p)) break;
        last = p;
        p += entry_size(p);
    }
    return p;
}

}  // namespace inicodec

#endif
