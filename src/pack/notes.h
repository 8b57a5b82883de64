// The notes the packer tells about a text: why it cannot be packed (the
// result kTextNotPackable, packer.h), warnings about texts that pack all the
// same, and what it stored, for -v. Apart from the packer's interface, so
// that the text grammar, which finds most of them, does not include it.
#ifndef INICODEC_PACK_NOTES_H
#define INICODEC_PACK_NOTES_H

#include <cstddef>
#include <cstdint>

namespace inicodec {

enum class PackNoteKind : std::uint8_t {
    // Why the text cannot be packed; the last note of a kTextNotPackable run.
    // For the first two, on line 1, `text` is the UTF-16 byte order mark
    // (FF FE or FE FF) that starts the text, where one does: such a text
    // holds NUL bytes or starts with no heading as read here, as UTF-8.
    nul_byte,             // a NUL byte on the line
    text_before_heading,  // the text does not start with a heading
    names_past_16_bits,   // the line's name would start past offset 65,535
    too_many_entries,     // the line's entry is the section's 65,536th (`section` names it)
    past_4_gib,           // records or strings would pass a 32-bit offset
    // Why the reference cannot be used (the result kReferenceUnusable):
    // `text` is the fault, in one sentence; line 0.
    reference_unusable,
    // Warnings: the text packs all the same, and comes back exactly. With
    // PackOptions::strict the first of them ends the packing instead
    // (`fatal`), as an error does.
    heading_not_after_blank,  // `text` is the heading-shaped line, `section` its section
    values_past_255,          // the 255th value holds the rest of the line
    numeric_looking_string,   // `text` looks like a number, but is stored as a string
                              // (no reference holds a value there)
    not_reference_type,       // `text` cannot be read as `reference_type`, which the
                              // reference holds there: stored as `stored_type`
    name_holds_equals,        // `text`, the entry's name, holds "=" (a missing space
                              // around " = "); `value_count` values
    comment_like,             // `text`, the entry's name, starts with ';' or '#':
                              // there are no comments; `value_count` values
    byte_order_mark,          // a UTF-8 byte order mark opened the text: dropped
    trailing_space,           // `text`, a value (`value_count` 1, `stored_type`) or an
                              // entry's name (`value_count` 0), ends in a space or tab
    blank_line_in_section,    // a blank line that neither a heading nor the end follows:
                              // an entry of `section` with an empty name and no values
    repeated_section,         // `section` was a heading before, first at `first_line`
    // With multiline_values only, once, where the text read as entries
    // passes a limit (`cause`, at `cause_line`; `section` for too_many_entries):
    lines_continue_values,      // from here on, a line without " = " after an
                                // entry with values continues its last value
    all_lines_continue_values,  // nor does that fit: from here on, every line
                                // after an entry with values, blank ones too,
                                // continues its last value to the section's end
    warnings_withdrawn,         // the text is read again (as for the notes above):
                                // the notes told so far do not hold
    // With PackOptions::tell_value_types: for each entry with values, `text`
    // its name and `values` the values with the types stored.
    value_types,
    // With a reference: the text reads as the reference's own (line ends
    // aside), so the reference's bytes are written as they are. Line 0.
    unedited_reference,
};

inline bool is_pack_error(PackNoteKind kind) { return kind <= PackNoteKind::reference_unusable; }

// The warnings that PackOptions::strict turns into errors.
inline bool is_pack_warning(PackNoteKind kind) {
    return kind >= PackNoteKind::heading_not_after_blank && kind <= PackNoteKind::repeated_section;
}

// One value of an entry as stored: its text and its BINI type (1 integer,
// 2 float, 3 string).
struct PackValue {
    const std::uint8_t* text;
    std::size_t size;
    std::uint8_t type;
};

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
    // The values of value_types (null otherwise), and their count, which
    // name_holds_equals, comment_like and trailing_space give too.
    const PackValue* values;
    std::size_t value_count;
    std::uint8_t reference_type;  // not_reference_type: the type the reference holds
    std::uint8_t stored_type;     // not_reference_type, numeric_looking_string, trailing_space
    std::uint64_t first_line;     // repeated_section: the line of the first such heading
    // The note that ends the packing: an error, or with strict the first
    // warning. Always the last note of its run.
    bool fatal;
};

// Called for each note, in the order of the text, before any output is
// written; an error note last.
using PackListener = void (*)(void* context, const PackNote& note);

}  // namespace inicodec

#endif
