// What the tests of the inspection library share: the example file and a
// string block, and the check, conversion and JSON writer run on a file in memory.
#ifndef INICODEC_TESTS_INSPECT_INSPECT_FIXTURE_H
#define INICODEC_TESTS_INSPECT_INSPECT_FIXTURE_H

#include "bini/bini.h"
#include "bini/inspect.h"
#include "frame/byte_io.h"
#include "memory_bytes.h"
#include "test_util.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace inicodec_test {

inline const std::uint8_t* bytes_of(const Bytes& bytes) { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }
inline const std::uint8_t* bytes_of(const char* text) { return reinterpret_cast<const std::uint8_t*>(text); }

// The example file, 85 bytes: one section of four entries.
inline const Bytes kWindow = Bytes("BINI") + u32(1) + u32(0x30) +  //  0 magic, version 1, string block at 48
                             section(0, 4) +                       // 12 section "Window" (0), 4 entries
                             entry(7, 1) + string_value(13) +      // 16 "title" (7): 19 string "Main" (13)
                             entry(18, 2) + int_value(640) + int_value(480) +  // 24 "size" (18): 27 640, 32 480
                             entry(23, 1) + float_value(1.5f) +                // 37 "scale" (23): 40 float 1.5
                             entry(29, 0) +                                    // 45 "visible" (29), no values
                             Bytes("Window\0title\0Main\0size\0scale\0visible\0", 37);  // 48 the string block

// The string block most fixtures share: "S" at 0, "k" at 2.
inline const Bytes kBlock("S\0k\0", 4);

struct Check {
    std::int32_t result;
    inicodec::BiniSummary summary;
    inicodec::BiniFault fault;
    std::string sentence;
};

inline Check check(inicodec::ByteSource& in) {
    Check c{};
    c.result = inicodec::check_bini(in, c.summary, c.fault);
    char text[inicodec::kFaultTextSize];
    c.sentence.assign(text, inicodec::describe_bini_fault(c.fault, text));
    return c;
}

inline Check check(const Bytes& file) {
    inicodec::MemorySource in(file.data(), file.size());
    return check(in);
}

inline std::int32_t convert(const Bytes& file) {
    inicodec::MemorySource in(file.data(), file.size());
    MemorySink out;
    return inicodec::convert_bini(in, out);
}

inline std::int32_t write_json(const Bytes& file, std::string& json, std::size_t chunk = SIZE_MAX) {
    inicodec::MemorySource in(file.data(), file.size(), chunk);
    MemorySink out;
    const std::int32_t result = inicodec::write_bini_json(in, out);
    json.assign(out.bytes.begin(), out.bytes.end());
    return result;
}

}  // namespace inicodec_test

#endif
