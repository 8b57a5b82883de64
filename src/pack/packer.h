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
// for a float (with "inf", "-inf", "nan" and "-nan"), and otherwise a string;
// with a reference (the BINI file the text was decoded from) a value at a
// place the reference holds keeps the reference's type where its text reads
// as that type (pack/reference.h), a heading or entry that the reference's
// text writes over lines (a name or string holding LF) is read as one line
// wherever the text holds those lines as the reference wrote them
// (pack/line_spans.h), an entry whose values' text is that of its matched
// entry keeps that entry's values where a string of it holds ", "
// (split_like_reference, survey.h), and a text that is the reference's own packs to the
// reference's bytes. Slips of hand-editing are told as
// warnings (notes.h); the text comes back exactly all the same.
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
#include "pack/notes.h"

#include <cstddef>
#include <cstdint>

namespace inicodec {

// Results besides the library's (INICODEC_OK, INICODEC_INPUT_ERROR,
// INICODEC_OUTPUT_ERROR, INICODEC_SAME_FILE, INICODEC_OUT_OF_MEMORY): the
// text cannot be stored as BINI. A note of an error kind (notes.h) says why
// and where; no output was written (the path form creates no file).
constexpr std::int32_t kTextNotPackable = -100;
// The reference (PackOptions::reference) is not a BINI file that BINIToFile
// decodes whole: a note of kind reference_unusable says why. Nothing was
// written.
constexpr std::int32_t kReferenceUnusable = -101;

// The format's limits, lowered by tests to reach them with small inputs.
struct PackLimits {
    std::uint32_t name_offset_limit = 65536;  // names start below this
    std::uint32_t entries_per_section = 65535;
    std::uint64_t offset_limit = 0x100000000u;  // records and strings start below this
    // Records up to this size are kept from the first pass to the second;
    // larger ones are made again from a second reading of the text.
    std::size_t records_in_memory = std::size_t{64} << 20;
    // Not the format's: texts of this size and more are read on a second
    // thread, in jobs of about `read_ahead_job` bytes (tests lower both to
    // take small texts that way).
    std::uint64_t read_ahead_from = std::uint64_t{1} << 20;
    std::size_t read_ahead_job = std::size_t{256} << 10;
};

// How the packer reads a text.
struct PackOptions {
    // Where the text read as entries passes a limit, read lines after an
    // entry with values as the continuation of its last value (see above),
    // rather than refuse the text.
    bool multiline_values = false;
    // Each warning ends the packing as an error would: the first is told as
    // fatal and the result is kTextNotPackable, nothing written.
    bool strict = false;
    // Tell each entry's stored types (value_types notes), for -v.
    bool tell_value_types = false;
    // With has_reference: the BINI file the text was decoded from, in
    // memory, which must decode whole (else kReferenceUnusable). A value at the section,
    // entry and place of one of its values (matched by names and their
    // occurrences) keeps that value's type where its text reads as that type;
    // a text that reads as the reference's own text packs to its bytes.
    bool has_reference = false;
    const std::uint8_t* reference = nullptr;
    std::size_t reference_size = 0;
    PackLimits limits;
};

// Packs the text `input` reads into `output`. `input` may be read more than
// once (it is seeked back to 0), so it must be a file or memory, not a pipe;
// `output` is written once, in order. Memory use is the distinct strings,
// their index, the stream buffers, the records up to
// `options.limits.records_in_memory` and, for a text read on a second thread
// (`options.limits.read_ahead_from`), four jobs of about
// `options.limits.read_ahead_job` bytes. `listener` may be null. Returns
// INICODEC_OK, kTextNotPackable, INICODEC_INPUT_ERROR, INICODEC_OUTPUT_ERROR
// or INICODEC_OUT_OF_MEMORY.
std::int32_t pack_text(ByteSource& input, ByteSink& output, PackListener listener, void* context,
                       const PackOptions& options = PackOptions());

// As pack_text, from the file `input_path` into the file `output_path`
// (created or truncated only once the text is known to pack; on a later
// failure it holds what was written). INICODEC_SAME_FILE when both name one
// file. Never throws.
std::int32_t pack_text_file(const char* input_path, const char* output_path, PackListener listener, void* context,
                            const PackOptions& options = PackOptions());

}  // namespace inicodec

#endif
