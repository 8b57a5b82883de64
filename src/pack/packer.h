// Text INI back to BINI: the reverse of BINIToFile, for the tool and for C++
// hosts that link the core. It is not one of the library's exports.
//
// The text is read as lines (CR LF or LF ends one; 0x1A is a character like
// any other, since BINI strings may hold it). The grammar is the one
// BINIToFile writes, read so that every text it writes comes back exactly:
//
//   heading   "[" NAME "]"            the first line, or a line right after a
//                                     blank line (else it is an entry)
//   entry     NAME " = " VALUES       VALUES split at each ", " (255 at most:
//             NAME                    the 255th holds the rest of the line)
//   blank     ""                      closes the section when the end or a
//                                     heading follows; else an entry named ""
//
// NAME runs to the first " = ". The first heading alone may span lines: it
// runs to the first line that ends in "]", as a section name holding LF is
// written. Every other line is read as it looks: a heading or an entry never
// becomes part of a value. A text whose names, entries or offsets so read
// pass the format's limits is refused, with the line and cause of the first
// limit passed. A value is an integer when it is exactly what "%d" prints
// for a 32-bit integer, a float when it is exactly what BINIToFile prints
// for a float (with "inf", "-inf", "nan" and "-nan"), and otherwise a string.
//
// A string value holding LF is written over lines too. Read as above, its
// later lines are entries without values: the text comes back the same, as
// other entries, whose names take room in the 16-bit-addressed part of the
// string block. Where they pass a limit, PackOptions::multiline_values lets
// the packer read the text again with every line that has no " = " and
// follows an entry with values taken as the continuation of that entry's
// last value; where that does not fit either, with every line after an entry
// with values so taken, to the end of the section. The reading used is told
// (lines_continue_values, all_lines_continue_values), and the text still
// comes back exactly.
//
// The BINI is canonical: the string block holds each string once, names
// first in the order of their first use (section and entry names are
// reached through 16-bit offsets), then the other strings in the order of
// their first use. Packing the text of a packed file gives the same bytes.
#ifndef INICODEC_PACK_PACKER_H
#define INICODEC_PACK_PACKER_H

#include "frame/byte_io.h"

#include <cstddef>
#include <cstdint>

namespace inicodec {

// Results besides the library's (INICODEC_OK, INICODEC_INPUT_ERROR,
// INICODEC_OUTPUT_ERROR, INICODEC_SAME_FILE, INICODEC_OUT_OF_MEMORY): the
// text cannot be stored as BINI. A note of kind `error` says why and where;
// no output was written (the path form creates no file).
constexpr std::int32_t kTextNotPackable = -100;

enum class PackNoteKind : std::uint8_t {
    // Why the text cannot be packed; the last note of a kTextNotPackable run.
    nul_byte,               // a NUL byte on the line
    text_before_heading,    // the text does not start with a heading
    names_past_16_bits,     // the line's name would start past offset 65,535
    too_many_entries,       // the line's entry is the section's 65,536th (`section` names it)
    past_4_gib,             // records or strings would pass a 32-bit offset
    // Warnings: the text still comes back exactly.
    heading_not_after_blank,  // `text` is the heading-shaped line, `section` its section
    values_past_255,          // the 255th value holds the rest of the line
    // With multiline_values only, once, where the text read as entries
    // passes a limit (`cause`, at `cause_line`; `section` for too_many_entries):
    lines_continue_values,    // from here on, a line without " = " after an
                              // entry with values continues its last value
    all_lines_continue_values,  // nor does that fit: from here on, every line
                                // after an entry with values, blank ones too,
                                // continues its last value to the section's end
    warnings_withdrawn,       // the text is read again (as for the notes above):
                              // the notes told so far do not hold
    // For -v: a value that looks numeric but is kept as a string (`text`).
    numeric_looking_string,
};

inline bool is_pack_error(PackNoteKind kind) { return kind <= PackNoteKind::past_4_gib; }

// One thing worth telling about a text. The byte ranges point into the
// packer's buffers and last only for the call of the listener.
struct PackNote {
    PackNoteKind kind;
    std::uint64_t line;  // from 1; lines end with LF
    const std::uint8_t* text;
    std::size_t text_size;
    const std::uint8_t* section;  // a section's name, where the kind says so
    std::size_t section_size;
    // For lines_continue_values and all_lines_continue_values: the limit the
    // text read as entries passes first (an error kind), and its line; 0 for
    // other kinds.
    PackNoteKind cause;
    std::uint64_t cause_line;
};

// Called for each note, in the order of the text, before any output is
// written; an error note last.
using PackListener = void (*)(void* context, const PackNote& note);

// The format's limits, lowered by tests to reach them with small inputs.
struct PackLimits {
    std::uint32_t name_offset_limit = 65536;       // names start below this
    std::uint32_t entries_per_section = 65535;
    std::uint64_t offset_limit = 0x100000000u;     // records and strings start below this
    // Records up to this size are kept from the first pass to the second;
    // larger ones are made again from a second reading of the text.
    std::size_t records_in_memory = std::size_t{64} << 20;
};

// How the packer reads a text.
struct PackOptions {
    // Where the text read as entries passes a limit, read lines after an
    // entry with values as the continuation of its last value (see above),
    // rather than refuse the text.
    bool multiline_values = false;
    PackLimits limits;
};

// Packs the text `input` reads into `output`. `input` may be read more than
// once (it is seeked back to 0), so it must be a file or memory, not a pipe;
// `output` is written once, in order. Memory use is the distinct strings,
// their index, the stream buffers and the records up to
// `options.limits.records_in_memory`. `listener` may be null. Returns
// INICODEC_OK, kTextNotPackable, INICODEC_INPUT_ERROR, INICODEC_OUTPUT_ERROR
// or INICODEC_OUT_OF_MEMORY.
std::int32_t pack_text(ByteSource& input, ByteSink& output, PackListener listener, void* context,
                       const PackOptions& options = PackOptions());

// As pack_text, from the file `input_path` into the file `output_path`
// (created or truncated only once the text is known to pack; on a later
// failure it holds what was written). INICODEC_SAME_FILE when both name one
// file. Never throws.
std::int32_t pack_text_file(const char* input_path, const char* output_path, PackListener listener,
                            void* context, const PackOptions& options = PackOptions());

}  // namespace inicodec

#endif
