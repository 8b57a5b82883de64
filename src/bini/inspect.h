// Checking, querying and scripting BINI files: a check with a precise
// diagnosis, BINI as JSON, and the values of one entry. For the tool and for
// hosts that link the core; a static library of its own (inicodec_inspect),
// not one of the library's exports.
//
// Every function here reads a file as BINIToFile does (the header, then the
// string block held in memory whole, then the records streamed in file
// order), judges it where BINIToFile does (record_walk.h) and returns the
// result BINIToFile gives for it: 0, 1 (not BINI version 1), -1 (a bad value
// type), -5 (malformed), -2 (read error) or -7 (no memory for the string
// block); the JSON writer -3 too, when its output fails. Memory: the string
// block and fixed stream buffers, as BINIToFile; never more.
//
// Places in a file are counted from 1, as lines are: "value 2 of entry 3 of
// section 1" is the second value of the third entry of the file's first
// section (see BiniFault).
#ifndef INICODEC_BINI_INSPECT_H
#define INICODEC_BINI_INSPECT_H

#include "frame/byte_io.h"
#include "number_format.h"
#include "record_walk.h"
#include "records.h"

#include <cstddef>
#include <cstdint>

namespace inicodec {

// ---- The check --------------------------------------------------------------

// What a file holds. Complete when the check gives 0; otherwise it counts
// what was read before the fault.
struct BiniSummary {
    std::uint64_t file_size = 0;
    std::uint32_t string_block_offset = 0;
    std::uint64_t string_block_size = 0;
    // Where the records ended: past string_block_offset when the last
    // section's records run on into the string block (they are read whole).
    std::uint64_t records_end = 0;
    std::uint64_t sections = 0;
    std::uint64_t entries = 0;
    std::uint64_t integers = 0;  // values of each type
    std::uint64_t floats = 0;
    std::uint64_t strings = 0;
    // Strings in the block: the NUL-terminated strings it holds, end to end
    // (so "a\0\0" holds two, the second empty), a last one without its NUL
    // counted too.
    std::uint64_t stored_strings = 0;
    // Strings referred to: the distinct offsets that section names, entry
    // names and string values refer to (an offset into the middle of a
    // stored string counts as one more).
    std::uint64_t referred_strings = 0;
    // References (names and string values) to a last string without its NUL,
    // which BINIToFile ends with the block: not a fault, worth telling.
    std::uint64_t unterminated_references = 0;
};

// Walks the whole file as BINIToFile reads it, writing nothing. Returns
// BINIToFile's result for it; `fault` says what and where for any result
// but 0 (kind kNone then).
std::int32_t check_bini(ByteSource& in, BiniSummary& summary, BiniFault& fault);

// Room for the longest sentence describe_bini_fault writes, with its NUL.
constexpr std::size_t kFaultTextSize = 256;

// `fault` as one English sentence in lower case, without a full stop, such
// as "string offset 70123 past the string block of 512 bytes at value 1 of
// entry 3 of section 2 (byte 4711)": the byte is that of the record, or of
// the header field, holding the fault. Returns its length; `text` holds it
// NUL-terminated.
std::size_t describe_bini_fault(const BiniFault& fault, char (&text)[kFaultTextSize]);

// ---- BINI as JSON -----------------------------------------------------------
//
// The file as one JSON object (UTF-8, LF line ends, a line per section
// heading and one per entry, so that files diff as their text does):
//
//   {"sections": [
//     {"name": "Window", "entries": [
//       {"name": "title", "values": ["Main"]},
//       {"name": "size", "values": [640, 480]},
//       {"name": "scale", "values": [1.5, {"float": "-inf"}]},
//       {"name": "visible", "values": []}
//     ]},
//     {"name": "Empty", "entries": []}
//   ]}
//
// Sections and entries in file order (names may repeat). Each value shows
// its type:
//   integer  a JSON integer: digits only, "%d" (640, -1)
//   float    a JSON number that always has "." or "e": the fewest digits
//            that read back as the same float, in fixed notation unless
//            scientific is shorter (1.5, 640.0, 0.001, 123456790.0, -0.0,
//            1e-07, 1e+05, 3.4028235e+38); infinities and NaNs as {"float": "inf"},
//            {"float": "-inf"}, {"float": "nan"}, {"float": "-nan"} (the
//            sign of a NaN is kept, its payload is not, as in the text)
//   string   a JSON string when the bytes are valid UTF-8 (", \ and control
//            characters escaped: \n, \r, \t, \b, \f, else \u00XX); any
//            other bytes as {"hex": "4142ff"}, two lower-case digits a byte.
// Names take the string forms too. An empty file: {"sections": []}.

// Writes the BINI file `in` as JSON to `out`. Returns BINIToFile's result
// for the file, or -3 when `out` fails; nothing is written when the header
// or the string block fails, and after a fault in the records the output
// is cut there (it is not JSON).
std::int32_t write_bini_json(ByteSource& in, ByteSink& out);

// As write_bini_json, from the file `input_path` into the file
// `output_path`, as BINIToFile converts: the output is created (or
// truncated) only once the header and the string block are read, and
// INICODEC_SAME_FILE is returned when both paths name one file. Never throws.
std::int32_t write_bini_json_file(const char* input_path, const char* output_path);

// Room for format_json_float's text.
constexpr std::size_t kJsonFloatText = 32;

// A finite `value` as a JSON float (see above): the shortest digits that
// read back as the same float, with ".0" added where they show no "." or
// "e". Returns the length.
std::size_t format_json_float(float value, char (&text)[kJsonFloatText]);

// ---- Lookup -----------------------------------------------------------------

// One value of an entry.
struct BiniValue {
    std::uint8_t type = 0;              // kBiniInteger, kBiniFloat or kBiniString
    std::uint32_t datum = 0;            // as stored: the integer, the float's bits, the string's offset
    BlockString string = {nullptr, 0};  // a string's bytes, while its BiniLookup lives; none for numbers

    std::int32_t integer() const { return static_cast<std::int32_t>(datum); }
    float real() const;
};

// An entry that matched, with its values.
struct BiniEntryMatch {
    std::uint64_t section = 0;  // counted from 1 in the file
    std::uint32_t entry = 0;    // counted from 1 within its section
    std::uint64_t at = 0;       // the entry record's byte offset
    std::uint32_t value_count = 0;
    BiniValue values[kMaxValuesPerEntry];
};

// Finds the entries named `name` in the sections named `section`: names are
// compared byte for byte as BINIToFile prints them. The whole file is
// checked as the check above does, so a lookup gives BINIToFile's result
// for it as well: a match is only to be trusted when the lookup ends with 0.
class BiniLookup {
public:
    // The names' bytes must outlive the lookup.
    BiniLookup(ByteSource& in, const std::uint8_t* section, std::size_t section_size, const std::uint8_t* name,
               std::size_t name_size);

    // Every match in turn, in file order: true with `match` filled; false at
    // the end of the file (result() is then 0) or at a fault (result() and
    // fault() say which).
    bool next(BiniEntryMatch& match);

    // The last match, as `git config --get` gives: the value a reader that
    // applies entries in file order ends up with. Reads the whole file;
    // returns its result, and `found` says whether any entry matched.
    std::int32_t last(BiniEntryMatch& match, bool& found);

    std::int32_t result() const { return walk_.result(); }
    const BiniFault& fault() const { return walk_.fault(); }

private:
    bool is(const BlockString& text, const std::uint8_t* bytes, std::size_t size) const;

    BiniWalk walk_;
    const std::uint8_t* section_;
    std::size_t section_size_;
    const std::uint8_t* name_;
    std::size_t name_size_;
    bool opened_ = false;
    bool in_matching_section_ = false;
};

// The text of a value or a name as BINIToFile writes it, before each LF is
// stored as CR LF.
struct ValueText {
    const std::uint8_t* bytes;
    std::size_t size;
};

// An integer as "%d", a float as "%f" of it widened to double ("inf",
// "-inf", "nan", "-nan" when not finite), both formatted into `scratch`; a
// string as stored.
ValueText bini_value_text(const BiniValue& value, char (&scratch)[kMaxNumberText]);

}  // namespace inicodec

#endif
