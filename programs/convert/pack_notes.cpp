// The packer's notes in the user's words.
#include "convert/pack_notes.h"

#include "convert/shown_text.h"

#include "bini/records.h"

#include <cstdio>
#include <utility>

namespace inicodec_cli {
namespace {

using inicodec::PackNote;
using inicodec::PackNoteKind;

std::string section_of(const PackNote& note) { return "[" + quoted_text(note.section, note.section_size) + "]"; }

// Why a text cannot be packed, after "line N: ".
// The way out for a text saved as UTF-16, whose note tells its byte order mark.
std::string utf16_advice(const PackNote& note) {
    if (note.text_size != 2) return "";
    const bool little = note.text[0] == 0xFF && note.text[1] == 0xFE;
    const bool big = note.text[0] == 0xFE && note.text[1] == 0xFF;
    if (!little && !big) return "";
    return std::string("; the text is UTF-16 (it starts with ") + (little ? "FF FE" : "FE FF") +
           "): save it as UTF-8 and pack it again";
}

std::string fault(PackNoteKind kind, const PackNote& note) {
    switch (kind) {
        case PackNoteKind::nul_byte:
            return "a NUL byte" + utf16_advice(note);
        case PackNoteKind::text_before_heading:
            return "text before the first heading" + utf16_advice(note);
        case PackNoteKind::names_past_16_bits:
            return "the names no longer fit the 16-bit name offsets";
        case PackNoteKind::too_many_entries:
            return "more than 65,535 entries in section " + section_of(note);
        case PackNoteKind::past_4_gib:
            return "the file would pass 4 GiB";
        default:
            break;
    }
    return "a limit of the format";
}

// The limit that made the packer continue values over lines.
std::string cause_of(const PackNote& note) {
    return "read as entries, the text passes a limit (line " + std::to_string(note.cause_line) + ": " +
           fault(note.cause, note) + ")";
}

// "with no values", "with 1 value", "with 3 values".
std::string values_of(std::size_t count) {
    if (count == 0) return "with no values";
    return "with " + std::to_string(count) + (count == 1 ? " value" : " values");
}

// What a value's text is stored as: "the string `80 `".
std::string stored_as(const PackNote& note, const std::string& text) {
    return std::string("the ") + value_type_name(note.stored_type) + " `" + text + "`";
}

// "size = 640, 480: integer, integer".
std::string types_of(const PackNote& note, const std::string& name) {
    std::string values, types;
    for (std::size_t i = 0; i < note.value_count; ++i) {
        values += (i == 0 ? "" : ", ") + quoted_text(note.values[i].text, note.values[i].size);
        types += (i == 0 ? "" : ", ") + std::string(value_type_name(note.values[i].type));
    }
    return name + " = " + values + ": " + types;
}

// What a note says of its line.
std::string message(const PackNote& note) {
    const std::string text = quoted_text(note.text, note.text_size);
    switch (note.kind) {
        case PackNoteKind::nul_byte:
        case PackNoteKind::text_before_heading:
        case PackNoteKind::names_past_16_bits:
        case PackNoteKind::too_many_entries:
        case PackNoteKind::past_4_gib:
            return fault(note.kind, note);
        case PackNoteKind::reference_unusable:
            // The fault's sentence, whole: the packer writes it, not the file.
            return "not a BINI file that decodes whole (" + escaped_text(note.text, note.text_size, note.text_size) +
                   ")";
        case PackNoteKind::heading_not_after_blank:
            return "`" + text + "` does not follow a blank line, so it is an entry of section " + section_of(note);
        case PackNoteKind::values_past_255:
            return "more than 255 values; the 255th holds the rest of the line as one string";
        case PackNoteKind::numeric_looking_string:
            return "`" + text + "` looks like a number but is stored as a string: numbers are read as decode " +
                   "writes them (`2`, `2.500000`), or with --like as the original's type";
        case PackNoteKind::not_reference_type:
            return "`" + text + "` cannot be read as the " + value_type_name(note.reference_type) +
                   " that the reference holds here: stored as " + stored_as(note, text);
        case PackNoteKind::name_holds_equals:
            return "`" + text + "` holds `=` without a space on each side: stored as an entry of that name " +
                   values_of(note.value_count);
        case PackNoteKind::comment_like:
            return "`" + text + "` starts with `" + text.substr(0, 1) +
                   "`, but the format has no comments: stored as an entry of that name " + values_of(note.value_count);
        case PackNoteKind::byte_order_mark:
            return "the text starts with a UTF-8 byte order mark: dropped (decode never writes one)";
        case PackNoteKind::trailing_space:
            if (note.value_count == 0) return "the name `" + text + "` ends in a space or tab, which is stored with it";
            return "`" + text + "` ends in a space or tab, which is stored with it: " + stored_as(note, text);
        case PackNoteKind::blank_line_in_section:
            return "a blank line inside section " + section_of(note) +
                   " (a section ends at a blank line only before a heading or at the end): stored as an entry " +
                   "with an empty name and no values";
        case PackNoteKind::repeated_section:
            return "section " + section_of(note) + " again (first at line " + std::to_string(note.first_line) +
                   "): stored as one more section of that name";
        case PackNoteKind::lines_continue_values:
            return cause_of(note) + ", so from here on a line without ` = ` after an entry " +
                   "with values continues its last value";
        case PackNoteKind::all_lines_continue_values:
            return cause_of(note) + ", so from here on every line after an entry with values " +
                   "continues its last value, up to a blank line";
        case PackNoteKind::value_types:
            return types_of(note, text);
        case PackNoteKind::unedited_reference:
            return "unedited: the reference's bytes are written as they are";
        case PackNoteKind::warnings_withdrawn:
            break;  // never shown: it takes back the others
    }
    return "a note of an unknown kind";
}

// What the notes of a kind are about, for the line that counts the rest.
const char* plural(PackNoteKind kind) {
    switch (kind) {
        case PackNoteKind::heading_not_after_blank:
            return "headings that do not follow a blank line";
        case PackNoteKind::values_past_255:
            return "lines of more than 255 values";
        case PackNoteKind::lines_continue_values:
        case PackNoteKind::all_lines_continue_values:
            return "lines that continue a value";
        case PackNoteKind::numeric_looking_string:
            return "numbers kept as strings";
        case PackNoteKind::not_reference_type:
            return "values not of the reference's type";
        case PackNoteKind::name_holds_equals:
            return "names holding `=`";
        case PackNoteKind::comment_like:
            return "lines that look like comments";
        case PackNoteKind::trailing_space:
            return "names and values ending in a space";
        case PackNoteKind::blank_line_in_section:
            return "blank lines inside sections";
        case PackNoteKind::repeated_section:
            return "repeated headings";
        case PackNoteKind::value_types:
            return "entries' stored types";
        default:
            break;
    }
    return "notes";
}

}  // namespace

const char* value_type_name(std::uint8_t type) {
    switch (type) {
        case inicodec::kBiniInteger:
            return "integer";
        case inicodec::kBiniFloat:
            return "float";
        case inicodec::kBiniString:
            return "string";
        default:
            break;
    }
    return "value";
}

std::string note_text(const ToldNote& note) {
    return note.line == 0 ? note.message : "line " + std::to_string(note.line) + ": " + note.message;
}

void PackNotes::listen(void* context, const PackNote& note) noexcept {
    // The packer is built without exceptions: none may pass through it.
    // A note that cannot be kept for want of memory is lost; the file's
    // outcome still tells what happened.
    try {
        static_cast<PackNotes*>(context)->add(note);
    } catch (...) {}
}

void PackNotes::add(const PackNote& note) {
    if (note.fatal) {
        // With --strict a warning ends the packing: it is the reason.
        failure_ = {note.line, message(note) + (inicodec::is_pack_error(note.kind) ? "" : " (an error with --strict)")};
        // A string holding LF is written over lines, whose later lines read
        // as entries: where that passes a limit, the option that reads them
        // as the value's is the way out, unless it was tried.
        const bool lines_as_entries_limit =
            note.kind == PackNoteKind::names_past_16_bits || note.kind == PackNoteKind::too_many_entries;
        if (lines_as_entries_limit && !read_again_) {
            failure_.message += "; if values run over several lines (strings holding LF), try --multiline-values";
        }
        return;
    }
    if (note.kind == PackNoteKind::warnings_withdrawn) {
        // The text is read again, otherwise: what was told of it so far does not hold.
        clear();
        read_again_ = true;
        return;
    }
    if (inicodec::is_pack_warning(note.kind)) warned_ = true;
    // Values read over lines are told even with -q: the file holds other
    // entries than the text shows. What was stored, only with -v.
    const bool continues =
        note.kind == PackNoteKind::lines_continue_values || note.kind == PackNoteKind::all_lines_continue_values;
    const bool listing = note.kind == PackNoteKind::value_types || note.kind == PackNoteKind::unedited_reference;
    const bool wanted = listing ? verbosity_ == Verbosity::verbose : continues || verbosity_ != Verbosity::quiet;
    const std::size_t kind = static_cast<std::size_t>(note.kind);
    if (!wanted || kind >= kKinds) return;
    if (++counts_[kind] <= kNotesPerKind) warnings_.push_back({note.line, message(note)});
}

std::string with_warnings(std::size_t files) {
    return files == 0 ? std::string() : " (" + std::to_string(files) + " with warnings)";
}

void PackNotes::set_preface(std::string line) { preface_ = std::move(line); }

void PackNotes::clear() {
    warnings_.clear();
    failure_ = ToldNote();
    for (std::size_t& count : counts_) count = 0;
    warned_ = false;
}

void PackNotes::refuse(std::string message) { failure_ = {0, std::move(message)}; }

void PackNotes::take(std::vector<ToldNote>& warnings, ToldNote& failure) {
    for (std::size_t kind = 0; kind < kKinds; ++kind) {
        if (counts_[kind] <= kNotesPerKind) continue;
        warnings_.push_back({0, "... and " + std::to_string(counts_[kind] - kNotesPerKind) + " more like this (" +
                                    plural(static_cast<PackNoteKind>(kind)) + ")"});
    }
    if (!preface_.empty()) warnings_.insert(warnings_.begin(), ToldNote{0, std::move(preface_)});
    preface_.clear();
    warnings = std::move(warnings_);
    failure = std::move(failure_);
    had_warnings_ = warned_;
    clear();
    read_again_ = false;
}

void PackNotes::take(std::vector<std::string>& warnings, std::string& failure) {
    std::vector<ToldNote> told;
    ToldNote refusal;
    take(told, refusal);
    warnings.clear();
    for (const ToldNote& note : told) warnings.push_back(note_text(note));
    failure = refusal.message.empty() ? std::string() : note_text(refusal);
}

}  // namespace inicodec_cli
