// Any bytes read as BINI as JSON (pack/json_pack.h) are refused with a fault
// at a place within them and nothing written, or pack to a canonical file
// that the plain reference decodes whole, whose JSON packs again to the same
// bytes; in any read size alike, and within lowered limits either refused
// or packed to those same bytes.
#include "bini/inspect.h"
#include "bini_canonical.h"
#include "bini_reference.h"
#include "frame/byte_io.h"
#include "fuzz_check.h"
#include "inicodec.h"
#include "memory_bytes.h"
#include "pack/json_pack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using inicodec::MemorySource;
using inicodec_test::ByteVector;
using inicodec_test::MemorySink;

struct Packed {
    std::int32_t result;
    ByteVector bytes;
    inicodec::JsonFault fault;
};

Packed pack(const std::uint8_t* data, std::size_t size, std::size_t chunk,
            const inicodec::PackLimits& limits = inicodec::PackLimits()) {
    MemorySource source(data, size, chunk);
    MemorySink sink;
    Packed packed{};
    packed.result = inicodec::pack_json(source, sink, packed.fault, limits);
    packed.bytes = std::move(sink.bytes);
    return packed;
}

bool same_fault(const inicodec::JsonFault& a, const inicodec::JsonFault& b) {
    return a.line == b.line && a.column == b.column && std::strcmp(a.cause, b.cause) == 0;
}

// The fault lies within the input: on one of its lines, at most one column
// past that line's last character (where the input ends without a line end).
void check_fault_place(const std::uint8_t* data, std::size_t size, const inicodec::JsonFault& fault) {
    FUZZ_CHECK(fault.line >= 1 && fault.column >= 1);
    std::uint64_t line = 1;
    std::size_t start = 0;
    for (std::size_t i = 0; i < size && line < fault.line; ++i) {
        if (data[i] == '\n') {
            ++line;
            start = i + 1;
        }
    }
    FUZZ_CHECK(line == fault.line);
    std::uint64_t characters = 0;
    for (std::size_t i = start; i < size && data[i] != '\n'; ++i) characters += (data[i] & 0xC0) != 0x80;
    FUZZ_CHECK(fault.column <= characters + 1);
    const std::size_t cause = std::strlen(fault.cause);
    FUZZ_CHECK(cause > 0 && cause < sizeof fault.cause);
    char sentence[inicodec::kJsonFaultTextSize];
    const std::size_t length = inicodec::describe_json_fault(fault, sentence);
    FUZZ_CHECK(length > cause && std::strlen(sentence) == length);
}

ByteVector json_of(const ByteVector& file) {
    MemorySource source(file.data(), file.size());
    MemorySink sink;
    FUZZ_CHECK(inicodec::write_bini_json(source, sink) == INICODEC_OK);
    return std::move(sink.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Packed packed = pack(data, size, SIZE_MAX);
    FUZZ_CHECK(packed.result == INICODEC_OK || packed.result == inicodec::kJsonNotPackable);
    const Packed slowly = pack(data, size, 1 + size % 7);
    FUZZ_CHECK(slowly.result == packed.result && slowly.bytes == packed.bytes);

    // Within limits the input lowers: the same file, or a refusal.
    inicodec::PackLimits lowered;
    lowered.name_offset_limit = 1 + static_cast<std::uint32_t>(size % 61);
    lowered.entries_per_section = 1 + static_cast<std::uint32_t>(size % 5);
    lowered.offset_limit = 12 + size % 211;
    const Packed within = pack(data, size, 1 + size % 3, lowered);
    FUZZ_CHECK(within.result == INICODEC_OK || within.result == inicodec::kJsonNotPackable);
    if (within.result == INICODEC_OK) FUZZ_CHECK(within.bytes == packed.bytes);

    if (packed.result != INICODEC_OK) {
        FUZZ_CHECK(packed.bytes.empty() && within.result == inicodec::kJsonNotPackable && within.bytes.empty());
        check_fault_place(data, size, packed.fault);
        FUZZ_CHECK(same_fault(slowly.fault, packed.fault));
        return 0;
    }
    if (within.result != INICODEC_OK) check_fault_place(data, size, within.fault);

    // What packs decodes whole, is canonical, and its JSON packs to it again.
    FUZZ_CHECK(inicodec_test::bini_to_text(packed.bytes).result == INICODEC_OK);
    FUZZ_CHECK(inicodec_test::canonical_fault(packed.bytes, false, inicodec_test::CanonicalRules::layout).empty());
    const ByteVector json = json_of(packed.bytes);
    const Packed again = pack(json.data(), json.size(), SIZE_MAX);
    FUZZ_CHECK(again.result == INICODEC_OK && again.bytes == packed.bytes);
    return 0;
}
