// Helpers of the hostile tests: the export table, hand-made BINI files and
// the process's peak memory.
#ifndef INICODEC_TESTS_HOSTILE_HOSTILE_UTIL_H
#define INICODEC_TESTS_HOSTILE_HOSTILE_UTIL_H

#include "inicodec.h"
#include "test_util.h"

#include <sys/resource.h>

#include <cstdint>
#include <string>

namespace inicodec_test {

using Conversion = std::int32_t (*)(const char*, const char*);

struct Export {
    const char* name;
    Conversion convert;
};

// BINI records, named as they are laid out (the header: bini_header in test_util.h).
inline Bytes section_record(unsigned name_offset, unsigned entry_count) { return u16(name_offset) + u16(entry_count); }
inline Bytes entry_record(unsigned name_offset, unsigned value_count) { return u16(name_offset) + u8(value_count); }
inline Bytes value_record(unsigned type, std::uint32_t datum) { return u8(type) + u32(datum); }

// The most memory this process has held at once, in KiB (Linux reports
// ru_maxrss in KiB).
inline long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace inicodec_test

#endif
