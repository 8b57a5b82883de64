// BINI as JSON packed back to BINI: the reverse of write_bini_json
// (bini/inspect.h), for the tool and for C++ hosts that link the core.
//
// The JSON is the one write_bini_json writes, read strictly:
//
//   {"sections": [{"name": NAME, "entries": [{"name": NAME, "values": [VALUE, ...]}, ...]}, ...]}
//
// with JSON whitespace anywhere between tokens (a UTF-8 byte-order mark
// before the text is skipped). The keys of an object may come in any order,
// each once; no other key is taken. Sections and entries are packed in the
// order they come (names may repeat; a section may have no entries, an entry
// no values). Each value keeps the type the JSON gives it:
//   integer  a JSON number without "." or exponent, within the signed 32-bit
//            range ("-0" is refused: 0, or the float -0.0)
//   float    a JSON number with "." or an exponent ("e" or "E"), rounded to
//            the nearest float, ties to even: write_bini_json's shortest
//            digits read back as the same float, and a number written with
//            more digits takes the float nearest it. One that rounds past
//            the largest float (from 2^128 - 2^103, halfway to the next
//            power of two, up) is refused; one too small for the least
//            subnormal float is 0 (or -0.0). {"float": "inf"},
//            {"float": "-inf"}, {"float": "nan"} and
//            {"float": "-nan"} are the infinities and quiet NaNs.
//   string   a JSON string, its escapes (\uXXXX too, surrogates in pairs)
//            stored as UTF-8, or {"hex": "4142ff"}: two hex digits a byte,
//            either case, for bytes that are not UTF-8.
// Names take the string forms. JSON strings must be valid UTF-8 with control
// characters escaped; no string may hold a NUL byte (BINI strings end at one).
//
// The BINI is canonical, as the text packer's is (packer.h): each string
// once, the names first in the order of their first use as names (section
// and entry names are reached through 16-bit offsets), then the other strings
// in the order of their first use. So packing write_bini_json's JSON of a
// BINI file decodes to the file's text, and packs the same bytes as the
// text packer does for that text where it types every value alike.
//
// JSON that does not read so, or holds what BINI cannot (a name past the
// 16-bit offsets, a section's 65,536th entry, an entry's 256th value, records
// or strings past a 32-bit offset), is refused at its first fault, with the
// line and column and the cause (JsonFault): nothing is written.
#ifndef INICODEC_PACK_JSON_PACK_H
#define INICODEC_PACK_JSON_PACK_H

#include "frame/byte_io.h"
#include "pack/packer.h"

#include <cstddef>
#include <cstdint>

namespace inicodec {

// Result besides the library's (INICODEC_OK, INICODEC_INPUT_ERROR,
// INICODEC_OUTPUT_ERROR, INICODEC_SAME_FILE, INICODEC_OUT_OF_MEMORY): the
// input is not BINI as JSON, or holds what BINI cannot. The JsonFault says
// why and where; no output was written (the path form creates no file).
constexpr std::int32_t kJsonNotPackable = -102;

// Room for a fault's cause, with its NUL.
constexpr std::size_t kJsonCauseSize = 160;

// Where and why the JSON was refused.
struct JsonFault {
    std::uint64_t line = 0;    // from 1; LF ends a line
    std::uint64_t column = 0;  // from 1, in characters (a UTF-8 sequence is one)
    // In lower case without a full stop, NUL-terminated, such as "expected a
    // string for the entry's name, found '1'".
    char cause[kJsonCauseSize] = {};
};

// Room for describe_json_fault's sentence, with its NUL.
constexpr std::size_t kJsonFaultTextSize = kJsonCauseSize + 64;

// `fault` as one sentence: "line 3, column 14: expected a string for the
// entry's name, found '1'". Returns its length; `text` holds it NUL-terminated.
std::size_t describe_json_fault(const JsonFault& fault, char (&text)[kJsonFaultTextSize]);

// Packs the JSON `input` reads (once, in order: a pipe will do) into
// `output`, written once, in order, after the whole input is read. Memory:
// the distinct strings, the records and the longest string or number, so at
// most a small multiple of the input's size. `limits.records_in_memory` is
// not used: the records are always kept. Returns INICODEC_OK,
// kJsonNotPackable (`fault` filled in), INICODEC_INPUT_ERROR,
// INICODEC_OUTPUT_ERROR or INICODEC_OUT_OF_MEMORY.
std::int32_t pack_json(ByteSource& input, ByteSink& output, JsonFault& fault, const PackLimits& limits = PackLimits());

// As pack_json, from the file `input_path` into the file `output_path`
// (created or truncated only once the JSON is known to pack; on a later
// failure it holds what was written). INICODEC_SAME_FILE when both name one
// file. Never throws.
std::int32_t pack_json_file(const char* input_path, const char* output_path, JsonFault& fault,
                            const PackLimits& limits = PackLimits());

}  // namespace inicodec

#endif
