// Text INI back to BINI, in two passes. The first (survey.cpp) reads the
// text: it learns every string, the entry count of every section and the
// size of the records, keeps the records while they are not too large, and
// finds anything the format cannot hold before a byte is written. The second
// writes the header, the records (kept, or made again from a second reading
// of the text) and the string block, in file order. So the output streams
// out (a pipe will do), and memory holds the distinct strings, not the text.
// A large text is read on a second thread in either pass (read_ahead.h).
#include "packer.h"

#include "bini/inspect.h"
#include "bini/records.h"
#include "frame/file_io.h"
#include "frame/memory.h"
#include "frame/streams.h"
#include "frame/threads.h"
#include "inicodec.h"
#include "pack/notes.h"
#include "pack/read_ahead.h"
#include "pack/reference.h"
#include "pack/string_block.h"
#include "pack/string_table.h"
#include "pack/survey.h"
#include "pack/text_grammar.h"
#include "pack/text_lines.h"
#include "pack/text_walk.h"

#include <cstring>
#include <initializer_list>

namespace inicodec {
namespace {

using namespace packing;

// The output's buffer: the BINI is written in order, as it is made.
constexpr std::size_t kOutputBufferSize = std::size_t{64} << 10;

// The second pass without kept records: writes them in text order as the
// text is read again, checked to be the one the first pass saw.
class Emit final : public PassEvents {
public:
    Emit(StringTable& strings, const StringTable& placed_names, const PlainArray<std::uint16_t>& entry_counts,
         const ChunkedArray<std::uint32_t>& value_order, BinaryWriter& out, ReferenceCursor* cursor)
        : strings_(strings),
          placed_names_(placed_names),
          entry_counts_(entry_counts),
          value_order_(value_order),
          out_(out),
          cursor_(cursor) {}

    std::int32_t section(const std::uint8_t* name, std::size_t size, std::uint64_t) override {
        if (section_ == entry_counts_.size()) return INICODEC_INPUT_ERROR;  // the text changed
        std::uint32_t offset = 0;
        if (!name_offset(name, size, strings_.hash(name, size), offset)) return INICODEC_INPUT_ERROR;
        entries_left_ = entry_counts_[section_++];
        if (cursor_ != nullptr) cursor_->enter_section(name, size);
        std::uint8_t record[kSectionRecordSize];
        store_section_record(record, static_cast<std::uint16_t>(offset), static_cast<std::uint16_t>(entries_left_));
        out_.write(record, sizeof record);
        // A failed output stops the reading at once, here as after an entry:
        // a text of sections alone is read again to its end otherwise.
        return out_.failed() ? INICODEC_OUTPUT_ERROR : INICODEC_OK;
    }

    std::int32_t end_section() override { return entries_left_ == 0 ? INICODEC_OK : INICODEC_INPUT_ERROR; }

    std::int32_t entry(const EntryLine& read) override {
        // Split and typed as the first pass did, against the reference's same entry.
        const std::uint32_t matched =
            cursor_ != nullptr ? cursor_->enter_entry(read.name.data, read.name.size) : kNoMatch;
        const EntryLine& entry = split_like_reference(read, cursor_, matched, split_);
        const PreparedEntry* const prepared = entry.prepared;
        const std::uint64_t name_hash =
            prepared != nullptr ? prepared->name_hash : strings_.hash(entry.name.data, entry.name.size);
        std::uint32_t offset = 0;
        if (entries_left_ == 0 || !name_offset(entry.name.data, entry.name.size, name_hash, offset)) {
            return INICODEC_INPUT_ERROR;
        }
        --entries_left_;
        std::uint8_t record[kMaxEntryBytes];
        std::size_t size = 0;
        const auto type_value_at = [&](std::size_t place, const Line& text, Value& value) {
            const std::uint8_t reference_type = reference_type_at(cursor_, matched, place);
            bool readable = true;
            std::uint64_t hash = 0;
            value = typed_value(prepared, place, text, reference_type, readable, hash);
            if (value.type != kBiniString) return INICODEC_OK;
            if (is_next_first_use(text, value.datum)) return INICODEC_OK;
            if (prepared == nullptr || hash == 0) hash = strings_.hash(text.data, text.size);
            StringTable::Found found{};
            if (!strings_.find_hashed(text.data, text.size, hash, found)) return INICODEC_INPUT_ERROR;
            value.datum = found.offset;
            return INICODEC_OK;
        };
        const std::int32_t result = make_entry_record(offset, entry, record, size, type_value_at);
        if (result != INICODEC_OK) return result;
        out_.write(record, size);
        return out_.failed() ? INICODEC_OUTPUT_ERROR : INICODEC_OK;
    }

    std::int32_t note(PackNoteKind kind, const Line&, std::uint64_t) override {
        // Told by the first pass, which found no fault: one now means the text changed.
        return is_pack_error(kind) ? INICODEC_INPUT_ERROR : INICODEC_OK;
    }

    bool all_sections_seen() const { return section_ == entry_counts_.size(); }

private:
    // The strings first used as values come in the order the first pass
    // met them: a string value is compared with the next of them first,
    // which spares a lookup in the table for each first use (and a text of
    // distinct values, the misses of a lookup each). A string equal to it
    // is used here for the first time as a value: the earlier ones were
    // passed in order.
    bool is_next_first_use(const Line& text, std::uint32_t& offset) {
        if (next_value_ == value_order_.size()) return false;
        const std::uint32_t index = value_order_[next_value_];
        if (strings_.size(index) != text.size || !same_bytes(strings_.bytes(index), text.data, text.size)) {
            return false;
        }
        offset = strings_.offset(index);
        ++next_value_;
        return true;
    }

    // Entry names are found among the few the first pass placed, section
    // names in the whole table.
    bool name_offset(const std::uint8_t* name, std::size_t size, std::uint64_t hash, std::uint32_t& offset) const {
        StringTable::Found found{};
        if (placed_names_.find_hashed(name, size, hash, found)) {
            offset = found.offset;
            return true;
        }
        if (!strings_.find_hashed(name, size, hash, found) || !found.name) return false;
        offset = found.offset;
        return true;
    }

    StringTable& strings_;
    const StringTable& placed_names_;
    const PlainArray<std::uint16_t>& entry_counts_;
    const ChunkedArray<std::uint32_t>& value_order_;
    std::size_t next_value_ = 0;
    BinaryWriter& out_;
    ReferenceCursor* const cursor_;
    std::size_t section_ = 0;
    std::uint32_t entries_left_ = 0;
    EntryLine split_{};  // an entry split as the reference's
};

// The packer's state between its passes.
class Packer {
public:
    Packer(ByteSource& input, PackListener listener, void* context, const PackOptions& options)
        : input_(input),
          reader_(input),
          teller_(listener, context, options.strict),
          survey_(reader_.text_size(), strings_, options.limits, teller_, options.has_reference ? &cursor_ : nullptr,
                  options.tell_value_types),
          multiline_values_(options.multiline_values),
          tell_value_types_(options.tell_value_types),
          has_reference_(options.has_reference),
          reference_(options.reference),
          reference_size_(options.reference_size),
          ahead_{options.limits.read_ahead_from, options.limits.read_ahead_job, true} {}

    // With a reference: refuses one that does not decode whole, and finds
    // whether the text is its own. Then surveys the text as entries. Where
    // that passes a limit, the text is refused, or with multiline values
    // surveyed again with values continued further. Tells the fault of a
    // refusal.
    std::int32_t first_pass() {
        if (!reader_.has_memory()) return INICODEC_OUT_OF_MEMORY;
        if (has_reference_) {
            const std::int32_t loaded = load_reference();
            if (loaded != INICODEC_OK || unedited_) return loaded;
        }
        std::int32_t result = survey(Reading::lines_are_entries);
        if (result == kTextNotPackable && multiline_values_ && is_limit(survey_.fault())) {
            result = survey_values_over_lines();
        }
        if (result == kTextNotPackable && !teller_.stopped_by_warning()) {
            teller_.tell(survey_.fault(), survey_.fault_line(), survey_.fault_text(), survey_.fault_section());
        }
        return result;
    }

    std::int32_t second_pass(ByteSink& sink) {
        // An unedited text: the reference as it is, whatever its layout.
        if (unedited_) return sink.write(reference_, reference_size_) ? INICODEC_OK : INICODEC_OUTPUT_ERROR;
        BinaryWriter out(sink, kOutputBufferSize);
        if (!out.has_memory()) return INICODEC_OUT_OF_MEMORY;
        std::uint8_t header[kBiniHeaderSize];
        store_bini_header(header, static_cast<std::uint32_t>(kBiniHeaderSize + survey_.records_size()));
        out.write(header, sizeof header);
        if (PlainArray<std::uint8_t>* records = survey_.kept_records()) {
            place_kept_strings(*records, survey_.kept_string_values(), strings_);
            if (records->size() != 0) out.write(records->data(), records->size());
        } else {
            if (!reader_.rewind()) return INICODEC_INPUT_ERROR;
            ReferenceCursor* const cursor = has_reference_ ? &cursor_ : nullptr;
            if (cursor != nullptr) cursor->restart();
            Emit emit(strings_, survey_.placed_names(), survey_.entry_counts(), survey_.value_order(), out, cursor);
            ReadAhead ahead = ahead_;
            ahead.hash_values = false;
            const std::int32_t result =
                walk_text(reader_, scratch_, held_, emit, reading_, strings_, ahead, walk_reference());
            if (result != INICODEC_OK) return result;
            if (!emit.all_sections_seen()) return INICODEC_INPUT_ERROR;
        }
        if (out.failed()) return INICODEC_OUTPUT_ERROR;
        write_strings(strings_, survey_.name_order(), true, out);
        write_strings(strings_, survey_.value_order(), false, out);
        return out.finish() ? INICODEC_OK : INICODEC_OUTPUT_ERROR;
    }

private:
    static void tell_reference_types(void* context, std::uint64_t line, const BlockString& name,
                                     const PackValue* values, std::size_t count) {
        PackNote note = Teller::note_of(PackNoteKind::value_types, line, {name.bytes, name.size});
        note.values = values;
        note.value_count = count;
        static_cast<Teller*>(context)->tell(note);
    }

    std::int32_t load_reference() {
        index_ = make_object<ReferenceIndex>();
        if (index_ == nullptr) return INICODEC_OUT_OF_MEMORY;
        const std::int32_t loaded = index_->load(reference_, reference_size_);
        if (loaded == INICODEC_OUT_OF_MEMORY) return loaded;
        if (loaded != INICODEC_OK) {
            char fault[kFaultTextSize];
            const std::size_t size = describe_bini_fault(index_->fault(), fault);
            teller_.tell(PackNoteKind::reference_unusable, 0, {reinterpret_cast<const std::uint8_t*>(fault), size});
            return kReferenceUnusable;
        }
        bool same = false;
        const std::int32_t compared = index_->reads_as_its_text(input_, same);
        if (compared != INICODEC_OK) return compared;
        if (same) {
            unedited_ = true;
            teller_.tell(PackNoteKind::unedited_reference, 0);
            // The types stored are the reference's own.
            return tell_value_types_ ? index_->list_value_types(tell_reference_types, &teller_) : INICODEC_OK;
        }
        return cursor_.start(*index_) && walk_cursor_.start(*index_) ? INICODEC_OK : INICODEC_OUT_OF_MEMORY;
    }

    // The walk's own place in the reference, for the texts the reference
    // wrote over lines (read back whole); null without a reference.
    ReferenceCursor* walk_reference() { return has_reference_ && !unedited_ ? &walk_cursor_ : nullptr; }

    std::int32_t survey(Reading reading) {
        reading_ = reading;
        const std::int32_t result =
            walk_text(reader_, scratch_, held_, survey_, reading, strings_, ahead_, walk_reference());
        return result == INICODEC_OK ? survey_.place_values() : result;
    }

    std::int32_t survey_again(Reading reading) {
        if (!reader_.rewind()) return INICODEC_INPUT_ERROR;
        teller_.tell(PackNoteKind::warnings_withdrawn, reader_.number());
        survey_.reset();
        return survey(reading);
    }

    // After the text read as entries passed a limit: the readings that
    // continue values over lines, in turn, each told with that limit as its
    // cause. Where none fits, the text read as entries again, so that its
    // notes and its fault (the line a user can act on) are the ones told.
    std::int32_t survey_values_over_lines() {
        const Line section = survey_.fault_section();
        cause_section_.clear();  // a copy: the next survey clears the strings
        if (section.size != 0 && !cause_section_.append(section.data, section.size)) return INICODEC_OUT_OF_MEMORY;
        teller_.set_cause(survey_.fault(), survey_.fault_line(), {cause_section_.data(), cause_section_.size()});
        for (const Reading further : {Reading::lines_continue_values, Reading::every_line_continues_values}) {
            const std::int32_t result = survey_again(further);
            if (result != kTextNotPackable) return result;
            if (!is_limit(survey_.fault())) break;  // a NUL byte further on stops every reading
        }
        return survey_again(Reading::lines_are_entries);
    }

    ByteSource& input_;
    // The reading thread's while a pass reads the text on one (read_ahead.h).
    [[maybe_unused]] CacheLineGap gap_before_reading_;
    LineReader reader_;
    PlainArray<std::uint8_t> scratch_;  // the first heading, when it spans lines
    HeldEntry held_;
    [[maybe_unused]] CacheLineGap gap_after_reading_;
    StringTable strings_;
    Teller teller_;
    ReferenceCursor cursor_;       // used with a reference only
    ReferenceCursor walk_cursor_;  // the walk's own: it may run on the reading thread
    Survey survey_;
    const bool multiline_values_;
    const bool tell_value_types_;
    const bool has_reference_;
    const std::uint8_t* const reference_;
    const std::size_t reference_size_;
    HeapObject<ReferenceIndex> index_;
    bool unedited_ = false;
    PlainArray<std::uint8_t> cause_section_;  // the section of too_many_entries, while values continue
    Reading reading_ = Reading::lines_are_entries;
    const ReadAhead ahead_;
};

}  // namespace

std::int32_t pack_text(ByteSource& input, ByteSink& output, PackListener listener, void* context,
                       const PackOptions& options) {
    HeapObject<Packer> packer = make_object<Packer>(input, listener, context, options);
    if (packer == nullptr) return INICODEC_OUT_OF_MEMORY;
    const std::int32_t result = packer->first_pass();
    return result == INICODEC_OK ? packer->second_pass(output) : result;
}

std::int32_t pack_text_file(const char* input_path, const char* output_path, PackListener listener, void* context,
                            const PackOptions& options) {
    InputFile input;
    if (input_path == nullptr || !input.open(input_path)) return INICODEC_INPUT_ERROR;
    HeapObject<Packer> packer = make_object<Packer>(input, listener, context, options);
    if (packer == nullptr) return INICODEC_OUT_OF_MEMORY;
    std::int32_t result = packer->first_pass();
    if (result != INICODEC_OK) return result;  // refused: no output is made

    OutputFile output;
    result = open_output(input, output_path, output);
    if (result != INICODEC_OK) return result;
    result = packer->second_pass(output);
    const bool closed = output.close();
    return result == INICODEC_OK && !closed ? INICODEC_OUTPUT_ERROR : result;
}

}  // namespace inicodec
