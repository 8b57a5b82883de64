// What the JSON packer's tests share: JSON packed in memory with its fault
// as a sentence, a BINI file's JSON, the window file's JSON and a JSON of
// one entry.
#ifndef INICODEC_TESTS_PACK_JSON_TESTING_H
#define INICODEC_TESTS_PACK_JSON_TESTING_H

#include "bini/inspect.h"
#include "frame/byte_io.h"
#include "inicodec.h"
#include "memory_bytes.h"
#include "pack/json_pack.h"
#include "packer_testing.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace packer_test {

using inicodec::kJsonNotPackable;

struct JsonPacked {
    std::int32_t result;
    ByteVector bytes;
    std::string fault;  // describe_json_fault's sentence, after kJsonNotPackable
};

// `json` packed in memory, read in pieces of `chunk` bytes.
inline JsonPacked pack_json(const std::string& json, const PackLimits& limits = PackLimits(),
                            std::size_t chunk = SIZE_MAX) {
    inicodec::MemorySource source(json.data(), json.size(), chunk);
    inicodec_test::MemorySink sink;
    inicodec::JsonFault fault;
    JsonPacked packed{inicodec::pack_json(source, sink, fault, limits), std::move(sink.bytes), ""};
    if (packed.result == kJsonNotPackable) {
        char sentence[inicodec::kJsonFaultTextSize];
        packed.fault.assign(sentence, inicodec::describe_json_fault(fault, sentence));
    }
    return packed;
}

// The JSON of `file`, as write_bini_json writes it.
inline std::string json_of(const ByteVector& file) {
    inicodec::MemorySource source(file.data(), file.size());
    inicodec_test::MemorySink sink;
    EXPECT_EQ(inicodec::write_bini_json(source, sink), INICODEC_OK);
    return std::string(sink.bytes.begin(), sink.bytes.end());
}

// The window file, with a section of no entries and an entry of no values.
inline constexpr const char* kWindowJson =
    "{\"sections\": [\n"
    "  {\"name\": \"Window\", \"entries\": [\n"
    "    {\"name\": \"title\", \"values\": [\"Main\"]},\n"
    "    {\"name\": \"size\", \"values\": [640, 480]},\n"
    "    {\"name\": \"scale\", \"values\": [1.5, {\"float\": \"-inf\"}]},\n"
    "    {\"name\": \"visible\", \"values\": []}\n"
    "  ]},\n"
    "  {\"name\": \"Empty\", \"entries\": []}\n"
    "]}\n";

// The window file as the packer lays it out.
inline ByteVector window_bini() {
    const JsonPacked packed = pack_json(kWindowJson);
    EXPECT_EQ(packed.result, INICODEC_OK) << packed.fault;
    return packed.bytes;
}

// `values` as the one entry "k" of the one section "s", from line 2.
inline std::string one_entry(const std::string& values) {
    return "{\"sections\": [\n{\"name\": \"s\", \"entries\": [\n{\"name\": \"k\", \"values\": [" + values + "]}]}]}";
}

}  // namespace packer_test

#endif
