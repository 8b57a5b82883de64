// The BINI a text was decoded from, as the packer's reference: a value of
// the text at the section, entry and place of one of the reference's keeps
// that value's type where its text reads as that type; and a text that is
// the reference's own, unedited, packs to the reference's own bytes.
//
// Matching is by names, so that entries added or removed elsewhere do not
// shift it: the text's k-th section named S matches the reference's k-th
// section named S, an entry the entry of the same name and occurrence in the
// matched section, a value the value at the same place of the matched entry.
#ifndef INICODEC_PACK_REFERENCE_H
#define INICODEC_PACK_REFERENCE_H

#include "bini/record_walk.h"
#include "frame/byte_io.h"
#include "frame/memory.h"
#include "pack/line_spans.h"
#include "pack/notes.h"
#include "pack/string_table.h"
#include "pack/text_lines.h"

#include <cstddef>
#include <cstdint>

namespace inicodec {
namespace packing {

constexpr std::uint32_t kNoMatch = 0xFFFFFFFFu;

// The reference's sections, entries and value types, indexed by name.
class ReferenceIndex {
public:
    // Reads the BINI file `data` (which must outlive the index) as
    // BINIToFile does. Returns INICODEC_OK; the result BINIToFile gives for
    // it where that is not 0 (fault() says what and where), or
    // INICODEC_OUT_OF_MEMORY.
    std::int32_t load(const std::uint8_t* data, std::size_t size);
    const BiniFault& fault() const { return fault_; }

    // Whether `text` reads as the same lines as the reference's text, as
    // BINIToFile writes it (CR LF and LF end lines alike, as the packer reads
    // them): an unedited text. Reads `text` from its start, then seeks it
    // back there. Returns INICODEC_OK with `same` set, INICODEC_INPUT_ERROR
    // or INICODEC_OUT_OF_MEMORY.
    std::int32_t reads_as_its_text(ByteSource& text, bool& same) const;

    // Told for each entry with values, in file order: the line it starts on
    // in the reference's text, its name, and its values' texts and types.
    // The bytes last for the call.
    using EntryTypes = void (*)(void* context, std::uint64_t line, const BlockString& name, const PackValue* values,
                                std::size_t count);

    // The stored types of the reference's entries, for -v when the text is
    // its own. INICODEC_OK, or INICODEC_OUT_OF_MEMORY.
    std::int32_t list_value_types(EntryTypes tell, void* context) const;

    const std::uint8_t* bytes() const { return data_; }
    std::size_t size() const { return size_; }

    // The headings and entries that the reference's text writes over lines
    // (a name or a string value holds LF), as it writes them: the text read
    // back takes each such one that it holds unedited as one line, so that
    // an edit elsewhere leaves their lines whole.
    const LineSpans& spans() const { return spans_; }

private:
    friend class ReferenceCursor;

    // A string value that ends in a space or tab, which the packer warns
    // about unless the reference held it so: its place among the values,
    // and its bytes in data_.
    struct SpacedString {
        std::uint32_t value;
        std::size_t at;
        std::size_t size;
    };

    struct Section {
        std::uint32_t name;       // a string index in names_
        std::uint32_t next_same;  // the next section of that name, or kNoMatch
        std::uint32_t first_entry;
        std::uint32_t entries;
    };
    struct Entry {
        std::uint32_t name;
        std::uint32_t next_same;  // the next entry of that name in its section
        std::uint32_t first_value;
        std::uint32_t values;
    };

    std::int32_t add_name(const BiniWalk& walk, std::uint32_t offset, std::uint32_t& index);
    std::int32_t note_spaced_string(const BiniWalk& walk, const BiniRecord& record);
    bool link_same_names();
    // An entry's text as BINIToFile writes it, added to spans_ where it
    // holds an LF.
    bool add_entry_span(const BlockString& name, const BiniRecord* values, std::size_t count, bool holds_lf);
    // The text BINIToFile writes for `values`, ", " between them, appended
    // to `out`; each value's size in `sizes` where not null.
    bool append_values_text(const BiniRecord* values, std::size_t count, PlainArray<std::uint8_t>& out,
                            std::uint32_t* sizes) const;
    // Kept where a string value holds ", ", so that the text's values
    // split there read as the entry's own (entry_splits).
    bool add_entry_splits(const BiniRecord* values, std::size_t count);

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    BiniFault fault_;
    StringTable names_;
    PlainArray<Section> sections_;
    PlainArray<Entry> entries_;
    PlainArray<std::uint8_t> types_;           // each value's type, in file order
    PlainArray<SpacedString> spaced_strings_;  // in the order of their values
    PlainArray<std::uint32_t> first_section_;  // by name: its first section, or kNoMatch
    LineSpans spans_;
    // The entries whose values' text reads as more values (a string holds
    // ", "), in the order of the entries: their text and each value's size.
    struct EntrySplits {
        std::uint32_t entry;
        std::size_t text_at;  // in split_text_
        std::size_t text_size;
        std::size_t sizes_at;  // in split_sizes_
        std::size_t count;
    };
    PlainArray<EntrySplits> splits_;
    PlainArray<std::uint8_t> split_text_;
    PlainArray<std::uint32_t> split_sizes_;
    const BiniWalk* walk_ = nullptr;  // while loading
    PlainArray<std::uint8_t> span_;   // an entry's text, while loading
};

// Where a reading of the text stands in the reference: the sections and
// entries of each name matched so far. One per pass over the text.
class ReferenceCursor {
public:
    // Ready to match against `index`, which must outlive the cursor; false
    // without memory.
    bool start(const ReferenceIndex& index);

    // Back to the text's start.
    void restart();

    // The text's next section, named so.
    void enter_section(const std::uint8_t* name, std::size_t size);

    // The text's next entry in its section, named so: the reference's
    // matching entry, or kNoMatch.
    std::uint32_t enter_entry(const std::uint8_t* name, std::size_t size);

    // What enter_section and enter_entry would match next, without moving.
    std::uint32_t next_section(const std::uint8_t* name, std::size_t size) const;
    std::uint32_t next_entry(const std::uint8_t* name, std::size_t size) const;

    // The texts the reference writes over lines.
    const LineSpans& spans() const { return index_->spans(); }

    // The type the reference holds at value `place` of `entry` (from
    // enter_entry), or 0 where it holds none.
    std::uint8_t type_at(std::uint32_t entry, std::size_t place) const;

    // Whether the section entered last is one of the reference's.
    bool in_section() const { return section_ != kNoMatch; }

    // Whether the reference holds, at value `place` of `entry`, the string
    // `text`, which ends in a space or tab: a slip of the original's, not
    // of the edit.
    bool holds_spaced_string(std::uint32_t entry, std::size_t place, const std::uint8_t* text, std::size_t size) const;

    // Where `entry` holds a string value with ", " (which its text splits
    // into more values): the text its values are written as, and each
    // value's size in it. False for other entries.
    bool entry_splits(std::uint32_t entry, Line& text, const std::uint32_t*& sizes, std::size_t& count) const;

private:
    const ReferenceIndex* index_ = nullptr;
    std::uint32_t section_ = kNoMatch;         // the reference's section being read
    PlainArray<std::uint32_t> next_section_;   // by name: the next section to match
    PlainArray<std::uint32_t> next_entry_;     // by name: the next entry to match in section_
    PlainArray<std::uint32_t> entry_section_;  // by name: the section next_entry_ is of, plus 1
};

}  // namespace packing
}  // namespace inicodec

#endif
