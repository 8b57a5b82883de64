// The packer's first pass (Survey), and what its second pass shares with it:
// the notes told to the caller and the entry records a text's entries make.
#ifndef INICODEC_PACK_SURVEY_H
#define INICODEC_PACK_SURVEY_H

#include "bini/records.h"
#include "frame/memory.h"
#include "inicodec.h"
#include "pack/notes.h"
#include "pack/number_parse.h"
#include "pack/packer.h"
#include "pack/reference.h"
#include "pack/string_table.h"
#include "pack/text_grammar.h"
#include "pack/text_lines.h"

#include <cstddef>
#include <cstdint>

namespace inicodec {
namespace packing {

// The faults that another reading of the lines may avoid. A NUL byte or
// text before the first heading stays, however the text is read.
inline bool is_limit(PackNoteKind kind) {
    return kind == PackNoteKind::names_past_16_bits || kind == PackNoteKind::too_many_entries ||
           kind == PackNoteKind::past_4_gib;
}

// Tells notes to the packer's caller. With strict, the first warning ends
// the packing: it is told as fatal.
class Teller {
public:
    Teller(PackListener listener, void* context, bool strict)
        : listener_(listener), context_(context), strict_(strict) {}
    // Whether warnings matter: someone hears them, or they end the packing.
    bool wants_warnings() const { return listener_ != nullptr || strict_; }
    // Whether a warning has ended the packing (until notes are withdrawn).
    bool stopped_by_warning() const { return stopped_; }

    static PackNote note_of(PackNoteKind kind, std::uint64_t line, const Line& text = {nullptr, 0},
                            const Line& section = {nullptr, 0}) {
        return PackNote{kind, line, text.data, text.size, section.data, section.size, PackNoteKind{}, 0, nullptr,
                        0,    0,    0,         0,         false};
    }

    // Tells `note`. Returns kTextNotPackable for a warning that ends the
    // packing (strict), else INICODEC_OK.
    std::int32_t tell(PackNote note) {
        const bool stops = strict_ && is_pack_warning(note.kind);
        if (note.kind == PackNoteKind::warnings_withdrawn) stopped_ = false;
        if (stops) stopped_ = true;
        note.fatal = stops || is_pack_error(note.kind);
        if (note.kind == PackNoteKind::lines_continue_values || note.kind == PackNoteKind::all_lines_continue_values) {
            note.cause = cause_;
            note.cause_line = cause_line_;
            note.section = cause_section_.data;
            note.section_size = cause_section_.size;
        }
        if (listener_ != nullptr) listener_(context_, note);
        return stops ? kTextNotPackable : INICODEC_OK;
    }

    std::int32_t tell(PackNoteKind kind, std::uint64_t line, const Line& text = {nullptr, 0},
                      const Line& section = {nullptr, 0}) {
        return tell(note_of(kind, line, text, section));
    }

    // Why values continue over lines: the limit the text read as entries
    // passes. `section` must last while notes are told.
    void set_cause(PackNoteKind kind, std::uint64_t line, const Line& section) {
        cause_ = kind;
        cause_line_ = line;
        cause_section_ = section;
    }

private:
    PackListener listener_;
    void* context_;
    bool strict_;
    bool stopped_ = false;
    PackNoteKind cause_ = PackNoteKind{};
    std::uint64_t cause_line_ = 0;
    Line cause_section_{nullptr, 0};
};

// Builds the entry record of `entry` with its values in `record` (room for
// kMaxEntryBytes). `type_value_at(place, text, value)` gives the type and
// datum of each value (for a string, its string's); its result other than
// INICODEC_OK stops the record. Returns that result.
template <typename TypeValue>
std::int32_t make_entry_record(std::uint32_t name_offset, const EntryLine& entry, std::uint8_t* record,
                               std::size_t& size, TypeValue&& type_value_at) {
    store_entry_head(record, static_cast<std::uint16_t>(name_offset), static_cast<std::uint8_t>(entry.value_count));
    std::uint8_t* p = record + kEntryRecordSize;
    for (std::size_t i = 0; i < entry.value_count; ++i, p += kValueRecordSize) {
        Value value{kBiniString, 0};
        const std::int32_t result = type_value_at(i, entry.values[i], value);
        if (result != INICODEC_OK) return result;
        store_value_record(p, value.type, value.datum);
    }
    size = static_cast<std::size_t>(p - record);
    return INICODEC_OK;
}

// `entry` with its values split where the reference's matched entry has
// them, where its values' text is that entry's own: a string holding ", "
// reads as more values otherwise, so that an edit elsewhere would change
// the entry. Else `entry` itself. `split` holds the entry split anew; its
// values are typed where they are told, not ahead.
inline const EntryLine& split_like_reference(const EntryLine& entry, const ReferenceCursor* cursor,
                                             std::uint32_t matched, EntryLine& split) {
    Line written{nullptr, 0};
    const std::uint32_t* sizes = nullptr;
    std::size_t count = 0;
    if (cursor == nullptr || entry.value_count == 0 || !cursor->entry_splits(matched, written, sizes, count)) {
        return entry;
    }
    const std::uint8_t* const from = entry.values[0].data;
    const Line& last = entry.values[entry.value_count - 1];
    const auto size = static_cast<std::size_t>(last.data + last.size - from);
    if (size != written.size || !same_bytes(from, written.data, size)) return entry;
    split.name = entry.name;
    split.line = entry.line;
    split.rest_in_last = false;
    split.prepared = nullptr;
    split.value_count = count;
    const std::uint8_t* at = from;
    for (std::size_t i = 0; i < count; at += sizes[i] + 2, ++i) split.values[i] = {at, sizes[i]};
    return split;
}

// The type the reference holds at value `place` of the entry it matched
// (`cursor` null: no reference).
inline std::uint8_t reference_type_at(const ReferenceCursor* cursor, std::uint32_t entry, std::size_t place) {
    return cursor != nullptr ? cursor->type_at(entry, place) : 0;
}

// Value `place` of an entry typed, the reference's type kept where the text
// reads as it (`readable` false where it does not): from the reading thread's
// typing where the entry was `prepared` ahead, else typed here. `hash` is the
// string's hash where the reading thread made it, else 0.
inline Value typed_value(const PreparedEntry* prepared, std::size_t place, const Line& text,
                         std::uint8_t reference_type, bool& readable, std::uint64_t& hash) {
    readable = true;
    hash = 0;
    if (prepared == nullptr) return type_value_as(text.data, text.size, reference_type, readable);
    const PreparedValue& ahead = prepared->values[place];
    if (ahead.type.type == kBiniString) hash = ahead.hash;
    return reference_type == 0 ? ahead.type : retype_value(ahead.type, text.data, text.size, reference_type, readable);
}

// The first pass: learns the strings, places the names, counts the entries
// of each section and the bytes of the records, tells the warnings and finds
// what the format cannot hold. While the records stay within the limit it
// also keeps them, string values as string indices, so that the second
// pass need not read the text again.
class Survey final : public PassEvents {
public:
    // `text_size` is the text's size as its source gives it (0 where it
    // cannot); `cursor` matches the text against a reference (null: none);
    // `tell_value_types` tells each entry's stored types.
    Survey(std::uint64_t text_size, StringTable& strings, const PackLimits& limits, Teller& teller,
           ReferenceCursor* cursor, bool tell_value_types);

    // Ready for another survey of the same text.
    void reset();

    std::int32_t section(const std::uint8_t* name, std::size_t size, std::uint64_t line) override;
    std::int32_t end_section() override;
    std::int32_t entry(const EntryLine& entry) override;
    std::int32_t note(PackNoteKind kind, const Line& text, std::uint64_t line) override;

    // Places the strings used only as values after the names; the text does
    // not pack when one of them would start past a 32-bit offset.
    std::int32_t place_values();

    // Why the text does not pack, after kTextNotPackable.
    PackNoteKind fault() const { return fault_; }
    std::uint64_t fault_line() const { return fault_line_; }
    // What the fault's note tells as its text (a UTF-16 byte order mark, or
    // nothing); valid until reset().
    Line fault_text() const { return {fault_text_, fault_text_size_}; }
    // The section that has too many entries; valid until reset().
    Line fault_section() const {
        if (fault_section_ == kNoSection) return {nullptr, 0};
        return {strings_.bytes(fault_section_), static_cast<std::size_t>(strings_.size(fault_section_))};
    }

    std::uint64_t records_size() const { return records_size_; }
    const PlainArray<std::uint16_t>& entry_counts() const { return entry_counts_; }
    const ChunkedArray<std::uint32_t>& name_order() const { return name_order_; }
    const ChunkedArray<std::uint32_t>& value_order() const { return value_order_; }
    // The entry names placed so far, each with its offset, filed under the
    // string table's hashes.
    const StringTable& placed_names() const { return placed_names_; }
    // The records, string values as string indices; null when not kept.
    PlainArray<std::uint8_t>* kept_records() { return keep_records_ ? &records_ : nullptr; }
    // Where the kept records' string values lie in them, in order.
    const ChunkedArray<std::uint32_t>& kept_string_values() const { return string_values_; }

private:
    std::int32_t fail(PackNoteKind kind, std::uint64_t line) {
        fault_ = kind;
        fault_line_ = line;
        return kTextNotPackable;
    }

    // Keeps records while they fit the limit and there is memory; the second
    // pass reads the text again otherwise.
    void keep(const std::uint8_t* record, std::size_t size);
    // An entry's record, and where its string values lie.
    void keep_entry(const std::uint8_t* record, std::size_t size);
    void stop_keeping();
    // Names take their place in the block at first use as a name.
    std::int32_t add_name(const std::uint8_t* name, std::size_t size, std::uint64_t hash, std::uint64_t line,
                          std::uint32_t& index, std::uint32_t& offset);
    // An entry's name, looked up among the names placed so far first: they
    // are few (their bytes fit the 16-bit offsets), so that table stays in
    // the cache, where a lookup in the table of every string waits on memory.
    std::int32_t add_entry_name(const std::uint8_t* name, std::size_t size, std::uint64_t hash, std::uint64_t line,
                                std::uint32_t& offset);
    std::int32_t add_value_string(const std::uint8_t* text, std::size_t size, std::uint64_t hash, std::uint64_t line,
                                  std::uint32_t& index);
    std::int32_t add_records(std::size_t size, std::uint64_t line);
    // Tells a warning; under strict it ends the packing, as a fault.
    std::int32_t warn(const PackNote& note) {
        return teller_.tell(note) == INICODEC_OK ? INICODEC_OK : fail(note.kind, note.line);
    }
    // The hand-edit slips of an entry's name, and of a value stored as `stored`;
    // none where the reference held the same (`in_reference`: an entry or
    // section it matched; `spaced_in_reference`: the value's very string).
    std::int32_t check_name(const EntryLine& entry, bool in_reference);
    std::int32_t check_value(std::uint64_t line, const Line& text, std::uint8_t reference_type, std::uint8_t stored,
                             bool readable, bool spaced_in_reference);
    std::int32_t check_heading(const std::uint8_t* name, std::size_t size, std::uint64_t line, bool in_reference);

    StringTable& strings_;
    const PackLimits limits_;  // a copy: callers may pass a temporary
    Teller& teller_;
    ReferenceCursor* const cursor_;
    const bool tell_value_types_;
    PackValue listed_[kMaxValuesPerEntry];  // an entry's values, for value_types
    EntryLine split_{};                     // an entry split as the reference's (split_like_reference)
    StringTable headings_;                  // the section names met, with their first lines
    StringTable placed_names_;              // entry names, placed: a copy of a few strings
    std::uint32_t section_name_ = 0;
    std::uint64_t entries_ = 0;
    std::uint64_t names_size_ = 0;
    std::uint64_t records_size_ = 0;
    PlainArray<std::uint16_t> entry_counts_;
    ChunkedArray<std::uint32_t> name_order_;
    ChunkedArray<std::uint32_t> value_order_;
    PlainArray<std::uint8_t> records_;
    ChunkedArray<std::uint32_t> string_values_;  // in records_; the second pass visits these alone
    bool keep_records_ = false;
    std::size_t section_at_ = 0;
    static constexpr std::uint32_t kNoSection = 0xFFFFFFFFu;
    PackNoteKind fault_ = PackNoteKind::nul_byte;
    std::uint64_t fault_line_ = 0;
    std::uint8_t fault_text_[2] = {0, 0};
    std::size_t fault_text_size_ = 0;
    std::uint32_t fault_section_ = kNoSection;  // a string index
};

}  // namespace packing
}  // namespace inicodec

#endif
