// The notes the packer tells about a text: why it cannot be packed (the
// result kTextNotPackable, packer.h) and warnings about texts that pack all
// the same. Apart from the packer's interface, so that the text grammar,
// which finds most of them, does not include it.
#ifndef INICODEC_PACK_NOTES_H
#define INICODEC_PACK_NOTES_H

#include <cstddef>
#include <cstdint>

namespace inicodec {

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

}  // namespace inicodec

#endif
