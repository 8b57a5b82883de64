// The packer's first pass over a text: its strings, names, entry counts and
// record sizes, its notes, and the records kept for the second pass.
#include "survey.h"

#include "pack/string_block.h"

#include <cstring>

namespace inicodec {
namespace packing {

// Learns from one reading of the text what a packed file will need, so that sizes and offsets are
// settled before output is laid out. A section's entries come between section() and end_section(),
// and place_values() has to follow the last of them, because value strings start where the names
// end. The string table and the reference cursor belong to the caller and change as events arrive.
// What does not fit returns kTextNotPackable and leaves its reason in the fault fields, while lack
// of memory for the kept records merely ends their keeping.
Survey::Survey(std::uint64_t text_size, StringTable& strings, const PackLimits& limits, Teller& teller,
               ReferenceCursor* cursor, bool tell_value_types)
    : strings_(strings),
      limits_(limits),
      teller_(teller),
      cursor_(cursor),
      tell_value_types_(tell_value_types),
      placed_names_(StringTable::SameHashAs{strings}) {
    keep_records_ = limits_.records_in_memory != 0;
    // A string's first line is told only when the strings pass the 32-bit
    // offsets, which those of a text of known size below that cannot: each
    // string occurs in the text, followed by a byte of its own (a separator
    // or a line end) for its NUL, all but perhaps the last.
    const std::uint64_t offsets = limits_.offset_limit < kNoOffset ? limits_.offset_limit : kNoOffset;
    // With a limit of 100, a text of 99 bytes gives 100, which is not past it, so no lines are
    // kept; one of 100 bytes gives 101 and they are. Size 0 means unknown, so lines are kept then
    // too.
    strings_.keep_first_lines(text_size == 0 || text_size + 1 > offsets);
    headings_.keep_first_lines(true);  // a repeated heading names the first
    records_.prefer_large_pages();
    // Records take about a third of their text: room for them at once
    // spares copying them as they grow (a failure here only means growing).
    const std::uint64_t expected = text_size / 2;
    if (keep_records_) {
        records_.reserve(expected < limits_.records_in_memory ? static_cast<std::size_t>(expected)
                                                              : limits_.records_in_memory);
    }
}

// The kind in fault_ is left as it was, since it has meaning only after kTextNotPackable. Keeping
// is switched on again here because stop_keeping() may have ended it in the earlier survey.
void Survey::reset() {
    strings_.clear();
    names_size_ = records_size_ = entries_ = 0;
    entry_counts_.clear();
    name_order_.clear();
    value_order_.clear();
    records_.clear();
    string_values_.clear();
    keep_records_ = limits_.records_in_memory != 0;
    fault_line_ = 0;
    fault_text_size_ = 0;
    fault_section_ = kNoSection;
    headings_.clear();
    placed_names_.clear();
    if (cursor_ != nullptr) cursor_->restart();
}

std::int32_t Survey::section(const std::uint8_t* name, std::size_t size, std::uint64_t line) {
    entries_ = 0;
    std::uint32_t name_offset = 0;
    std::int32_t result = add_name(name, size, strings_.hash(name, size), line, section_name_, name_offset);
    if (result == INICODEC_OK) result = add_records(kSectionRecordSize, line);
    if (result == INICODEC_OK && keep_records_) {
        // Taken before keep() appends, so it is the place of this heading's record. If keep()
        // gives up, the place is stale, but end_section() tests keep_records_ before using it.
        section_at_ = records_.size();
        std::uint8_t record[kSectionRecordSize];
        // The entry count is filled in at the section's end.
        store_section_record(record, static_cast<std::uint16_t>(name_offset), 0);
        keep(record, sizeof record);
    }
    if (cursor_ != nullptr) cursor_->enter_section(name, size);
    // Has to follow enter_section(), so that in_section() answers for this heading and not for the
    // one before.
    if (result == INICODEC_OK && teller_.wants_warnings()) {
        result = check_heading(name, size, line, cursor_ != nullptr && cursor_->in_section());
    }
    return result;
}

std::int32_t Survey::end_section() {
    // The record's address is worked out anew from section_at_, as records_ may have moved while
    // the entries were appended. The name offset is read back from the record and stored again
    // beside the count.
    if (keep_records_) {
        std::uint8_t* const record = records_.data() + section_at_;
        store_section_record(record, section_name(record), static_cast<std::uint16_t>(entries_));
    }
    return entry_counts_.push(static_cast<std::uint16_t>(entries_)) ? INICODEC_OK : INICODEC_OUT_OF_MEMORY;
}

namespace {

bool ends_in_space(const Line& text) {
    return text.size != 0 && (text.data[text.size - 1] == ' ' || text.data[text.size - 1] == '\t');
}

}  // namespace

std::int32_t Survey::entry(const EntryLine& read) {
    // Counted before the test: with a limit of 3, the fourth entry fails. The 16-bit cast in
    // end_section() relies on the limit being at most 65535.
    if (++entries_ > limits_.entries_per_section) {
        fault_section_ = section_name_;
        return fail(PackNoteKind::too_many_entries, read.line);
    }
    const std::uint32_t matched = cursor_ != nullptr ? cursor_->enter_entry(read.name.data, read.name.size) : kNoMatch;
    // The result may refer to split_, which the next entry overwrites, so nothing may hold on to
    // it after this call. An entry split anew has no prepared hashes or types, and its name and
    // values are worked out here.
    const EntryLine& entry = split_like_reference(read, cursor_, matched, split_);
    const PreparedEntry* const prepared = entry.prepared;
    std::uint32_t name_offset = 0;
    const std::uint64_t name_hash =
        prepared != nullptr ? prepared->name_hash : strings_.hash(entry.name.data, entry.name.size);
    std::int32_t result = add_entry_name(entry.name.data, entry.name.size, name_hash, entry.line, name_offset);
    if (result == INICODEC_OK) {
        // Counted even when records are not kept, because the total decides whether the string
        // block's offset fits.
        result = add_records(kEntryRecordSize + entry.value_count * kValueRecordSize, entry.line);
    }
    if (result != INICODEC_OK) return result;
    result = teller_.wants_warnings() ? check_name(entry, matched != kNoMatch) : INICODEC_OK;
    if (result != INICODEC_OK) return result;
    std::uint8_t record[kMaxEntryBytes];
    std::size_t size = 0;
    // Called by make_entry_record for each value in turn. A string's datum becomes its index in
    // strings_, not an offset, because offsets of strings used only as values are unknown until
    // place_values().
    const auto type_value_at = [&](std::size_t place, const Line& text, Value& value) {
        const std::uint8_t reference_type = reference_type_at(cursor_, matched, place);
        bool readable = true;
        std::uint64_t hash = 0;
        value = typed_value(prepared, place, text, reference_type, readable, hash);
        std::int32_t added = INICODEC_OK;
        if (value.type == kBiniString) {
            // A hash of 0 stands for none made ahead, as when a value typed ahead as a number
            // becomes a string through the reference's type. A true hash of 0 is merely worked out
            // again.
            if (prepared == nullptr || hash == 0) hash = strings_.hash(text.data, text.size);
            added = add_value_string(text.data, text.size, hash, entry.line, value.datum);
        }
        if (added == INICODEC_OK && teller_.wants_warnings()) {
            // The cursor needs no null test here: without one, reference_type_at gives 0 and the
            // first condition already fails.
            const bool spaced_in_reference = reference_type == kBiniString && ends_in_space(text) &&
                                             cursor_->holds_spaced_string(matched, place, text.data, text.size);
            added = check_value(entry.line, text, reference_type, value.type, readable, spaced_in_reference);
        }
        if (tell_value_types_) listed_[place] = {text.data, text.size, value.type};
        return added;
    };
    result = make_entry_record(name_offset, entry, record, size, type_value_at);
    if (result != INICODEC_OK) return result;
    if (entry.rest_in_last) {
        result = warn(Teller::note_of(PackNoteKind::values_past_255, entry.line, entry.values[entry.value_count - 1]));
        if (result != INICODEC_OK) return result;
    }
    // The note points to listed_, which the next entry fills again, so a listener that wants the
    // values later has to copy them.
    if (tell_value_types_ && entry.value_count != 0) {
        PackNote types = Teller::note_of(PackNoteKind::value_types, entry.line, entry.name);
        types.values = listed_;
        types.value_count = entry.value_count;
        teller_.tell(types);
    }
    // Done last, so an entry that failed or was stopped by a warning leaves no record behind.
    if (keep_records_) keep_entry(record, size);
    return INICODEC_OK;
}

// At most one note is told for a name, the first that applies: ";a=b" is told as comment-like, not
// as holding an equals sign.
std::int32_t Survey::check_name(const EntryLine& entry, bool in_reference) {
    const Line& name = entry.name;
    // A name the original held in this section was no slip of the edit's:
    // an editor who changed one value is not told of the others.
    if (in_reference) return INICODEC_OK;
    // A blank line inside a section is an entry without name or values (an
    // entry appended after a section's closing blank line makes one).
    if (name.size == 0 && entry.value_count == 0) {
        const Line section{strings_.bytes(section_name_), static_cast<std::size_t>(strings_.size(section_name_))};
        return warn(Teller::note_of(PackNoteKind::blank_line_in_section, entry.line, {nullptr, 0}, section));
    }
    PackNote note = Teller::note_of(PackNoteKind::comment_like, entry.line, name);
    note.value_count = entry.value_count;
    if (name.size != 0 && (name.data[0] == ';' || name.data[0] == '#')) return warn(note);
    // Only " = " with both spaces ends a name, so "speed=5" arrives here whole, as a name without
    // values.
    if (name.size != 0 && std::memchr(name.data, '=', name.size) != nullptr) {
        note.kind = PackNoteKind::name_holds_equals;
        return warn(note);
    }
    if (ends_in_space(name)) {
        note.kind = PackNoteKind::trailing_space;
        // A count of 0 says that the space ends a name; check_value() sets 1 for a value.
        note.value_count = 0;
        return warn(note);
    }
    return INICODEC_OK;
}

// A trailing space is looked at first and hides the other slips, so a value gets one note at most.
// Where the reference holds the same spaced string, no note is told at all.
std::int32_t Survey::check_value(std::uint64_t line, const Line& text, std::uint8_t reference_type, std::uint8_t stored,
                                 bool readable, bool spaced_in_reference) {
    PackNote note = Teller::note_of(PackNoteKind::trailing_space, line, text);
    note.stored_type = stored;
    note.reference_type = reference_type;
    if (ends_in_space(text)) {
        if (spaced_in_reference) return INICODEC_OK;
        note.value_count = 1;
        return warn(note);
    }
    if (!readable) {
        note.kind = PackNoteKind::not_reference_type;
        return warn(note);
    }
    if (reference_type == 0 && stored == kBiniString && looks_numeric(text.data, text.size)) {
        note.kind = PackNoteKind::numeric_looking_string;
        return warn(note);
    }
    return INICODEC_OK;
}

std::int32_t Survey::check_heading(const std::uint8_t* name, std::size_t size, std::uint64_t line, bool in_reference) {
    StringTable::Found found{};
    if (!headings_.find_or_add(name, size, line, found)) return INICODEC_OUT_OF_MEMORY;
    // The reference repeats it too: the text keeps what the original was.
    if (found.added || in_reference) return INICODEC_OK;
    PackNote note = Teller::note_of(PackNoteKind::repeated_section, line, {nullptr, 0}, {name, size});
    note.first_line = headings_.first_line(found.index);
    return warn(note);
}

std::int32_t Survey::note(PackNoteKind kind, const Line& text, std::uint64_t line) {
    // An error is only recorded here, not told to the teller. Its text is copied so that it
    // outlasts the line; one longer than the two bytes of fault_text_ is recorded as empty.
    if (is_pack_error(kind)) {
        fault_text_size_ = text.size <= sizeof fault_text_ ? text.size : 0;
        if (fault_text_size_ != 0) std::memcpy(fault_text_, text.data, fault_text_size_);
        return fail(kind, line);
    }
    Line section{nullptr, 0};
    if (kind == PackNoteKind::heading_not_after_blank) {
        section = {strings_.bytes(section_name_), static_cast<std::size_t>(strings_.size(section_name_))};
    }
    return warn(Teller::note_of(kind, line, text, section));
}

// names_size_ must be final, as the value strings are placed from there on. The line told for a
// string past the limit depends on the constructor having chosen to keep first lines.
std::int32_t Survey::place_values() {
    std::uint32_t past = 0;
    if (place_value_strings(strings_, value_order_, names_size_, limits_.offset_limit, past)) return INICODEC_OK;
    return fail(PackNoteKind::past_4_gib, strings_.first_line(past));
}

void Survey::keep(const std::uint8_t* record, std::size_t size) {
    // The limit itself still fits: with a limit of 100, 90 bytes take 10 more, but 91 do not.
    if (records_.size() + size > limits_.records_in_memory || !records_.append(record, size)) stop_keeping();
}

void Survey::keep_entry(const std::uint8_t* record, std::size_t size) {
    const std::size_t at = records_.size();
    keep(record, size);
    // keep_records_ is tested on every turn because keep() or a failed push may have dropped the
    // records. The values are read from the caller's record, which stays valid even then.
    for (std::size_t value = kEntryRecordSize; keep_records_ && value < size; value += kValueRecordSize) {
        if (value_type(record + value) != kBiniString) continue;
        // Places past 32 bits (kept records of 4 GiB) are not kept.
        if (at + value > 0xFFFFFFFFu || !string_values_.push(static_cast<std::uint32_t>(at + value))) stop_keeping();
    }
}

// Not a failure: the survey goes on counting, and kept_records() gives null from here until
// reset().
void Survey::stop_keeping() {
    keep_records_ = false;
    records_.release();
    string_values_.clear();
}

std::int32_t Survey::add_name(const std::uint8_t* name, std::size_t size, std::uint64_t hash, std::uint64_t line,
                              std::uint32_t& index, std::uint32_t& offset) {
    StringTable::Found found{};
    if (!strings_.find_or_add(name, size, hash, line, found)) return INICODEC_OUT_OF_MEMORY;
    index = found.index;
    // Run whether or not the string is new, since it may have been met before only as a value and
    // still need a place among the names.
    switch (place_name(strings_, index, limits_.name_offset_limit, names_size_, name_order_, offset)) {
        case NamePlacing::placed:
            return INICODEC_OK;
        case NamePlacing::past_16_bits:
            return fail(PackNoteKind::names_past_16_bits, line);
        case NamePlacing::no_memory:
            break;
    }
    return INICODEC_OUT_OF_MEMORY;
}

std::int32_t Survey::add_entry_name(const std::uint8_t* name, std::size_t size, std::uint64_t hash, std::uint64_t line,
                                    std::uint32_t& offset) {
    StringTable::Found found{};
    // A hit skips strings_ altogether. Section names are not filed here, so an entry named like a
    // heading misses once and gets its offset through add_name().
    if (placed_names_.find_hashed(name, size, hash, found)) {
        offset = found.offset;
        return INICODEC_OK;
    }
    std::uint32_t index = 0;
    const std::int32_t result = add_name(name, size, hash, line, index, offset);
    if (result != INICODEC_OK) return result;
    // Filed only after add_name() succeeded, so a name found here later has an offset to give.
    if (!placed_names_.find_or_add(name, size, hash, line, found)) return INICODEC_OUT_OF_MEMORY;
    placed_names_.place(found.index, offset, true);
    return INICODEC_OK;
}

std::int32_t Survey::add_value_string(const std::uint8_t* text, std::size_t size, std::uint64_t hash,
                                      std::uint64_t line, std::uint32_t& index) {
    StringTable::Found found{};
    if (!strings_.find_or_add(text, size, hash, line, found)) return INICODEC_OUT_OF_MEMORY;
    index = found.index;
    // Only a string new to the table joins value_order_, so repeats and strings already met as
    // names add nothing to it.
    if (!found.added) return INICODEC_OK;
    return value_order_.push(index) ? INICODEC_OK : INICODEC_OUT_OF_MEMORY;
}

// The header and records together must stay below the limit: with a limit of 100, a total of 99
// passes and 100 fails.
std::int32_t Survey::add_records(std::size_t size, std::uint64_t line) {
    records_size_ += size;
    // The string block's offset is a 32-bit field.
    if (kBiniHeaderSize + records_size_ >= limits_.offset_limit) return fail(PackNoteKind::past_4_gib, line);
    return INICODEC_OK;
}

}  // namespace packing
}  // namespace inicodec
