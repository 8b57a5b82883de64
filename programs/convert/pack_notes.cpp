// The packer's notes in the user's words.
#include "convert/pack_notes.h"

#include "convert/shown_text.h"

#include <cstdio>
#include <utility>

namespace inicodec_cli {
namespace {

using inicodec::PackNote;
using inicodec::PackNoteKind;

std::string section_of(const PackNote& note) { return "[" + quoted_text(note.section, note.section_size) + "]"; }

// Why a text cannot be packed, after "line N: ".
std::string fault(PackNoteKind kind, const PackNote& note) {
    switch (kind) {
        case PackNoteKind::nul_byte: return "a NUL byte";
        case PackNoteKind::text_before_heading: return "text before the first heading";
        case PackNoteKind::names_past_16_bits: return "the names no longer fit the 16-bit name offsets";
        case PackNoteKind::too_many_entries: return "more than 65,535 entries in section " + section_of(note);
        case PackNoteKind::past_4_gib: return "the file would pass 4 GiB";
        default: break;
    }
    return "a limit of the format";
}

// The limit that made the packer continue values over lines.
std::string cause_of(const PackNote& note) {
    return "read as entries, the text passes a limit (line " + std::to_string(note.cause_line) + ": " +
           fault(note.cause, note) + ")";
}

// What a note says of its line.
std::string message(const PackNote& note) {
    const std::string text = quoted_text(note.text, note.text_size);
    switch (note.kind) {
        case PackNoteKind::nul_byte:
        case PackNoteKind::text_before_heading:
        case PackNoteKind::names_past_16_bits:
        case PackNoteKind::too_many_entries:
        case PackNoteKind::past_4_gib: return fault(note.kind, note);
        case PackNoteKind::heading_not_after_blank:
            return "`" + text + "` does not follow a blank line, so it is an entry of section " + section_of(note);
        case PackNoteKind::values_past_255:
            return "more than 255 values; the 255th holds the rest of the line as one string";
        case PackNoteKind::lines_continue_values:
            return cause_of(note) + ", so from here on a line without ` = ` after an entry " +
                   "with values continues its last value";
        case PackNoteKind::all_lines_continue_values:
            return cause_of(note) + ", so from here on every line after an entry with values " +
                   "continues its last value, up to a blank line";
        case PackNoteKind::numeric_looking_string: return "`" + text + "` is kept as a string";
        case PackNoteKind::warnings_withdrawn: break;  // never shown: it takes back the others
    }
    return "a note of an unknown kind";
}

// What the notes of a kind are about, for the line that counts the rest.
const char* plural(PackNoteKind kind) {
    switch (kind) {
        case PackNoteKind::heading_not_after_blank: return "headings that do not follow a blank line";
        case PackNoteKind::values_past_255: return "lines of more than 255 values";
        case PackNoteKind::lines_continue_values:
        case PackNoteKind::all_lines_continue_values: return "lines that continue a value";
        case PackNoteKind::numeric_looking_string: return "numbers kept as strings";
        default: break;
    }
    return "notes";
}

}  // namespace

std::string note_text(const ToldNote& note) {
    return note.line == 0 ? note.message : "line " + std::to_string(note.line) + ": " + note.message;
}

void PackNotes::listen(void* context, const PackNote& note) noexcept {
    // The packer is built without exceptions: none may pass through it.
    // A note that cannot be kept for want of memory is lost; the file's
    // outcome still tells what happened.
    try {
        static_cast<PackNotes*>(context)->add(note);
    } catch (...) {
    }
}

void PackNotes::add(const PackNote& note) {
    if (inicodec::is_pack_error(note.kind)) {
        failure_ = {note.line, message(note)};
        return;
    }
    if (note.kind == PackNoteKind::warnings_withdrawn) {
        // The text is read again, otherwise: what was told of it so far does not hold.
        clear();
        return;
    }
    // Values read over lines are told even with -q: the file holds other
    // entries than the text shows.
    const bool continues = note.kind == PackNoteKind::lines_continue_values ||
                           note.kind == PackNoteKind::all_lines_continue_values;
    const bool wanted = note.kind == PackNoteKind::numeric_looking_string ? verbosity_ == Verbosity::verbose
                                                                           : continues || verbosity_ != Verbosity::quiet;
    const std::size_t kind = static_cast<std::size_t>(note.kind);
    if (!wanted || kind >= kKinds) return;
    if (++counts_[kind] <= kNotesPerKind) warnings_.push_back({note.line, message(note)});
}

void PackNotes::clear() {
    warnings_.clear();
    failure_ = ToldNote();
    for (std::size_t& count : counts_) count = 0;
}

void PackNotes::take(std::vector<ToldNote>& warnings, ToldNote& failure) {
    for (std::size_t kind = 0; kind < kKinds; ++kind) {
        if (counts_[kind] <= kNotesPerKind) continue;
        warnings_.push_back({0, "... and " + std::to_string(counts_[kind] - kNotesPerKind) + " more like this (" +
                                    plural(static_cast<PackNoteKind>(kind)) + ")"});
    }
    warnings = std::move(warnings_);
    failure = std::move(failure_);
    clear();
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
