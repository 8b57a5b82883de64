// Text INI back to BINI, in two passes. The first reads the text: it learns
// every string, the entry count of every section and the size of the
// records, keeps the records while they are not too large, and finds
// anything the format cannot hold before a byte is written. The second
// writes the header, the records (kept, or made again from a second reading
// of the text) and the string block, in file order. So the output streams
// out (a pipe will do), and memory holds the distinct strings, not the text.
#include "packer.h"

#include "pack/number_parse.h"
#include "pack/string_table.h"
#include "pack/text_grammar.h"
#include "pack/text_lines.h"
#include "bini/records.h"
#include "frame/file_io.h"
#include "frame/little_endian.h"
#include "frame/memory.h"
#include "frame/streams.h"
#include "inicodec.h"

#include <cstring>
#include <initializer_list>

namespace inicodec {
namespace {

using namespace packing;

// ---- The passes ----------------------------------------------------------------

// The faults that another reading of the lines may avoid. A NUL byte or
// text before the first heading stays, however the text is read.
bool is_limit(PackNoteKind kind) {
    return kind == PackNoteKind::names_past_16_bits || kind == PackNoteKind::too_many_entries ||
           kind == PackNoteKind::past_4_gib;
}

// Tells notes to the packer's caller.
class Teller {
public:
    Teller(PackListener listener, void* context) : listener_(listener), context_(context) {}
    bool listening() const { return listener_ != nullptr; }
    void tell(PackNoteKind kind, std::uint64_t line, const Line& text = {nullptr, 0},
              const Line& section = {nullptr, 0}) const {
        if (listener_ == nullptr) return;
        PackNote note{kind, line, text.data, text.size, section.data, section.size, PackNoteKind{}, 0};
        if (kind == PackNoteKind::lines_continue_values || kind == PackNoteKind::all_lines_continue_values) {
            note.cause = cause_;
            note.cause_line = cause_line_;
            note.section = cause_section_.data;
            note.section_size = cause_section_.size;
        }
        listener_(context_, note);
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
    PackNoteKind cause_ = PackNoteKind{};
    std::uint64_t cause_line_ = 0;
    Line cause_section_{nullptr, 0};
};

// Builds the entry record of `entry` with its values in `record` (room for
// kMaxEntryBytes). `string_datum(text, datum)` gives a string value's datum;
// its result other than INICODEC_OK stops the record. Returns that result.
template <typename StringDatum>
std::int32_t make_entry_record(std::uint32_t name_offset, const EntryLine& entry, std::uint8_t* record,
                               std::size_t& size, StringDatum&& string_datum) {
    store_u16(record, static_cast<std::uint16_t>(name_offset));
    record[2] = static_cast<std::uint8_t>(entry.value_count);
    std::uint8_t* p = record + kEntryRecordSize;
    for (std::size_t i = 0; i < entry.value_count; ++i, p += kValueRecordSize) {
        const Line& text = entry.values[i];
        Value value = type_value(text.data, text.size);
        if (value.type == kBiniString) {
            const std::int32_t result = string_datum(text, value.datum);
            if (result != INICODEC_OK) return result;
        }
        p[0] = value.type;
        store_u32(p + 1, value.datum);
    }
    size = static_cast<std::size_t>(p - record);
    return INICODEC_OK;
}

// The first pass: learns the strings, places the names, counts the entries
// of each section and the bytes of the records, tells the warnings and finds
// what the format cannot hold. While the records stay within the limit it
// also keeps them, string values as string indices, so that the second
// pass need not read the text again.
class Survey final : public PassEvents {
public:
    Survey(LineReader& reader, StringTable& strings, const PackLimits& limits, const Teller& teller)
        : reader_(reader), strings_(strings), limits_(limits), teller_(teller) {
        keep_records_ = limits_.records_in_memory != 0;
        records_.prefer_large_pages();
        // Records take about a third of their text: room for them at once
        // spares copying them as they grow (a failure here only means growing).
        const std::uint64_t expected = reader_.text_size() / 2;
        if (keep_records_) {
            records_.reserve(expected < limits_.records_in_memory ? static_cast<std::size_t>(expected)
                                                                  : limits_.records_in_memory);
        }
    }

    // Ready for another survey of the same text.
    void reset() {
        strings_.clear();
        names_size_ = records_size_ = entries_ = 0;
        entry_counts_.clear();
        name_order_.clear();
        value_order_.clear();
        records_.clear();
        keep_records_ = limits_.records_in_memory != 0;
        fault_line_ = 0;
        fault_section_ = kNoSection;
    }

    std::int32_t section(const std::uint8_t* name, std::size_t size) override {
        entries_ = 0;
        std::uint32_t name_offset = 0;
        std::int32_t result = add_name(name, size, reader_.number(), section_name_, name_offset);
        if (result == INICODEC_OK) result = add_records(kSectionRecordSize, reader_.number());
        if (result == INICODEC_OK && keep_records_) {
            section_at_ = records_.size();
            std::uint8_t record[kSectionRecordSize] = {};  // the entry count is filled in at the section's end
            store_u16(record, static_cast<std::uint16_t>(name_offset));
            keep(record, sizeof record);
        }
        return result;
    }

    std::int32_t end_section() override {
        if (keep_records_) {
            store_u16(records_.data() + section_at_ + 2, static_cast<std::uint16_t>(entries_));
        }
        return entry_counts_.push(static_cast<std::uint16_t>(entries_)) ? INICODEC_OK : INICODEC_OUT_OF_MEMORY;
    }

    std::int32_t entry(const EntryLine& entry) override {
        if (++entries_ > limits_.entries_per_section) {
            fault_section_ = section_name_;
            return fail(PackNoteKind::too_many_entries, entry.line);
        }
        std::uint32_t name = 0, name_offset = 0;
        std::int32_t result = add_name(entry.name.data, entry.name.size, entry.line, name, name_offset);
        if (result == INICODEC_OK) {
            result = add_records(kEntryRecordSize + entry.value_count * kValueRecordSize, entry.line);
        }
        if (result != INICODEC_OK) return result;
        std::uint8_t record[kMaxEntryBytes];
        std::size_t size = 0;
        const auto add_string = [&](const Line& text, std::uint32_t& datum) {
            const std::int32_t added = add_value_string(text.data, text.size, entry.line, datum);
            if (added == INICODEC_OK && teller_.listening() && looks_numeric(text.data, text.size)) {
                teller_.tell(PackNoteKind::numeric_looking_string, entry.line, text);
            }
            return added;
        };
        result = make_entry_record(name_offset, entry, record, size, add_string);
        if (result != INICODEC_OK) return result;
        if (entry.rest_in_last) {
            teller_.tell(PackNoteKind::values_past_255, entry.line, entry.values[entry.value_count - 1]);
        }
        if (keep_records_) keep(record, size);
        return INICODEC_OK;
    }

    std::int32_t note(PackNoteKind kind, const Line& text, std::uint64_t line) override {
        if (line == 0) line = reader_.number();
        if (is_pack_error(kind)) return fail(kind, line);
        Line section{nullptr, 0};
        if (kind == PackNoteKind::heading_not_after_blank) {
            section = {strings_.bytes(section_name_), static_cast<std::size_t>(strings_.size(section_name_))};
        }
        teller_.tell(kind, line, text, section);
        return INICODEC_OK;
    }

    // Places the strings used only as values after the names; the text does
    // not pack when one of them would start past a 32-bit offset.
    std::int32_t place_values() {
        std::uint64_t offset = names_size_;
        for (std::size_t i = 0; i < value_order_.size(); ++i) {
            const std::uint32_t index = value_order_[i];
            if (strings_.is_name(index)) continue;
            if (offset >= limits_.offset_limit || offset >= kNoOffset) {
                return fail(PackNoteKind::past_4_gib, strings_.first_line(index));
            }
            strings_.place(index, static_cast<std::uint32_t>(offset), false);
            offset += strings_.size(index) + 1;
        }
        return INICODEC_OK;
    }

    // Why the text does not pack, after kTextNotPackable.
    PackNoteKind fault() const { return fault_; }
    std::uint64_t fault_line() const { return fault_line_; }
    // The section that has too many entries; valid until reset().
    Line fault_section() const {
        if (fault_section_ == kNoSection) return {nullptr, 0};
        return {strings_.bytes(fault_section_), static_cast<std::size_t>(strings_.size(fault_section_))};
    }

    std::uint64_t records_size() const { return records_size_; }
    const PlainArray<std::uint16_t>& entry_counts() const { return entry_counts_; }
    const PlainArray<std::uint32_t>& name_order() const { return name_order_; }
    const PlainArray<std::uint32_t>& value_order() const { return value_order_; }
    // The records, string values as string indices; null when not kept.
    PlainArray<std::uint8_t>* kept_records() { return keep_records_ ? &records_ : nullptr; }

private:
    std::int32_t fail(PackNoteKind kind, std::uint64_t line) {
        fault_ = kind;
        fault_line_ = line;
        return kTextNotPackable;
    }

    // Keeps records while they fit the limit and there is memory; the second
    // pass reads the text again otherwise.
    void keep(const std::uint8_t* record, std::size_t size) {
        if (records_.size() + size > limits_.records_in_memory || !records_.append(record, size)) {
            keep_records_ = false;
            records_.release();
        }
    }

    // Names take their place in the block at first use as a name.
    std::int32_t add_name(const std::uint8_t* name, std::size_t size, std::uint64_t line, std::uint32_t& index,
                          std::uint32_t& offset) {
        StringTable::Found found{};
        if (!strings_.find_or_add(name, size, line, found)) return INICODEC_OUT_OF_MEMORY;
        index = found.index;
        offset = found.offset;
        if (found.name) return INICODEC_OK;
        if (names_size_ >= limits_.name_offset_limit || names_size_ > 0xFFFFu) {
            return fail(PackNoteKind::names_past_16_bits, line);
        }
        offset = static_cast<std::uint32_t>(names_size_);
        strings_.place(index, offset, true);
        names_size_ += size + 1;
        return name_order_.push(index) ? INICODEC_OK : INICODEC_OUT_OF_MEMORY;
    }

    std::int32_t add_value_string(const std::uint8_t* text, std::size_t size, std::uint64_t line,
                                  std::uint32_t& index) {
        StringTable::Found found{};
        if (!strings_.find_or_add(text, size, line, found)) return INICODEC_OUT_OF_MEMORY;
        index = found.index;
        if (!found.added) return INICODEC_OK;
        return value_order_.push(index) ? INICODEC_OK : INICODEC_OUT_OF_MEMORY;
    }

    std::int32_t add_records(std::size_t size, std::uint64_t line) {
        records_size_ += size;
        // The string block's offset is a 32-bit field.
        if (kBiniHeaderSize + records_size_ >= limits_.offset_limit) return fail(PackNoteKind::past_4_gib, line);
        return INICODEC_OK;
    }

    LineReader& reader_;
    StringTable& strings_;
    const PackLimits limits_;  // a copy: callers may pass a temporary
    const Teller& teller_;
    std::uint32_t section_name_ = 0;
    std::uint64_t entries_ = 0;
    std::uint64_t names_size_ = 0;
    std::uint64_t records_size_ = 0;
    PlainArray<std::uint16_t> entry_counts_;
    PlainArray<std::uint32_t> name_order_;
    PlainArray<std::uint32_t> value_order_;
    PlainArray<std::uint8_t> records_;
    bool keep_records_ = false;
    std::size_t section_at_ = 0;
    static constexpr std::uint32_t kNoSection = 0xFFFFFFFFu;
    PackNoteKind fault_ = PackNoteKind::nul_byte;
    std::uint64_t fault_line_ = 0;
    std::uint32_t fault_section_ = kNoSection;  // a string index
};

// The output's buffer. The BINI is written through the text writer's plain
// path, which stores bytes as they are.
constexpr std::size_t kOutputBufferSize = std::size_t{64} << 10;

// Replaces the string indices of the kept records by the strings' offsets.
void place_kept_strings(PlainArray<std::uint8_t>& records, StringTable& strings) {
    std::uint8_t* p = records.data();
    std::uint8_t* const end = p + records.size();
    while (p < end) {
        std::uint32_t entries = section_entries(p);
        p += kSectionRecordSize;
        for (; entries != 0; --entries) {
            std::uint8_t* value = p + kEntryRecordSize;
            p += entry_size(p);
            for (; value < p; value += kValueRecordSize) {
                if (value_type(value) == kBiniString) store_u32(value + 1, strings.offset(value_datum(value)));
            }
        }
    }
}

// The second pass without kept records: writes them in text order as the
// text is read again, checked to be the one the first pass saw.
class Emit final : public PassEvents {
public:
    Emit(StringTable& strings, const PlainArray<std::uint16_t>& entry_counts, TextWriter& out)
        : strings_(strings), entry_counts_(entry_counts), out_(out) {}

    std::int32_t section(const std::uint8_t* name, std::size_t size) override {
        if (section_ == entry_counts_.size()) return INICODEC_INPUT_ERROR;  // the text changed
        std::uint32_t offset = 0;
        if (!name_offset(name, size, offset)) return INICODEC_INPUT_ERROR;
        entries_left_ = entry_counts_[section_++];
        std::uint8_t record[kSectionRecordSize];
        store_u16(record, static_cast<std::uint16_t>(offset));
        store_u16(record + 2, static_cast<std::uint16_t>(entries_left_));
        out_.write_plain(record, sizeof record);
        // A failed output stops the reading at once, here as after an entry:
        // a text of sections alone is read again to its end otherwise.
        return out_.failed() ? INICODEC_OUTPUT_ERROR : INICODEC_OK;
    }

    std::int32_t end_section() override { return entries_left_ == 0 ? INICODEC_OK : INICODEC_INPUT_ERROR; }

    std::int32_t entry(const EntryLine& entry) override {
        std::uint32_t offset = 0;
        if (entries_left_ == 0 || !name_offset(entry.name.data, entry.name.size, offset)) return INICODEC_INPUT_ERROR;
        --entries_left_;
        std::uint8_t record[kMaxEntryBytes];
        std::size_t size = 0;
        const std::int32_t result =
            make_entry_record(offset, entry, record, size, [&](const Line& text, std::uint32_t& datum) {
                StringTable::Found found{};
                if (!strings_.find(text.data, text.size, found)) return INICODEC_INPUT_ERROR;
                datum = found.offset;
                return INICODEC_OK;
            });
        if (result != INICODEC_OK) return result;
        out_.write_plain(record, size);
        return out_.failed() ? INICODEC_OUTPUT_ERROR : INICODEC_OK;
    }

    std::int32_t note(PackNoteKind kind, const Line&, std::uint64_t) override {
        // Told by the first pass, which found no fault: one now means the text changed.
        return is_pack_error(kind) ? INICODEC_INPUT_ERROR : INICODEC_OK;
    }

    bool all_sections_seen() const { return section_ == entry_counts_.size(); }

private:
    bool name_offset(const std::uint8_t* name, std::size_t size, std::uint32_t& offset) const {
        StringTable::Found found{};
        if (!strings_.find(name, size, found) || !found.name) return false;
        offset = found.offset;
        return true;
    }

    StringTable& strings_;
    const PlainArray<std::uint16_t>& entry_counts_;
    TextWriter& out_;
    std::size_t section_ = 0;
    std::uint32_t entries_left_ = 0;
};

// The packer's state between its passes.
class Packer {
public:
    Packer(ByteSource& input, PackListener listener, void* context, const PackOptions& options)
        : reader_(input),
          teller_(listener, context),
          survey_(reader_, strings_, options.limits, teller_),
          multiline_values_(options.multiline_values) {}

    // Surveys the text as entries. Where that passes a limit, the text is
    // refused, or with multiline values surveyed again with values continued
    // further. Tells the fault of a refusal.
    std::int32_t first_pass() {
        if (!reader_.has_memory()) return INICODEC_OUT_OF_MEMORY;
        std::int32_t result = survey(Reading::lines_are_entries);
        if (result == kTextNotPackable && multiline_values_ && is_limit(survey_.fault())) {
            result = survey_values_over_lines();
        }
        if (result == kTextNotPackable) {
            teller_.tell(survey_.fault(), survey_.fault_line(), {nullptr, 0}, survey_.fault_section());
        }
        return result;
    }

    std::int32_t second_pass(ByteSink& sink) {
        TextWriter out(sink, kOutputBufferSize);
        if (!out.has_memory()) return INICODEC_OUT_OF_MEMORY;
        std::uint8_t header[kBiniHeaderSize];
        std::memcpy(header, kBiniMagic, sizeof kBiniMagic);
        store_u32(header + kBiniVersionAt, kBiniVersion);
        store_u32(header + kBiniStringBlockAt, static_cast<std::uint32_t>(kBiniHeaderSize + survey_.records_size()));
        out.write_plain(header, sizeof header);
        if (PlainArray<std::uint8_t>* records = survey_.kept_records()) {
            place_kept_strings(*records, strings_);
            if (records->size() != 0) out.write_plain(records->data(), records->size());
        } else {
            if (!reader_.rewind()) return INICODEC_INPUT_ERROR;
            Emit emit(strings_, survey_.entry_counts(), out);
            const std::int32_t result = TextWalk(reader_, scratch_, held_, emit, reading_).run();
            if (result != INICODEC_OK) return result;
            if (!emit.all_sections_seen()) return INICODEC_INPUT_ERROR;
        }
        if (out.failed()) return INICODEC_OUTPUT_ERROR;
        write_strings(survey_.name_order(), true, out);
        write_strings(survey_.value_order(), false, out);
        return out.finish() ? INICODEC_OK : INICODEC_OUTPUT_ERROR;
    }

private:
    std::int32_t survey(Reading reading) {
        reading_ = reading;
        const std::int32_t result = TextWalk(reader_, scratch_, held_, survey_, reading).run();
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

    // Names in the order they were placed, then the strings used only as
    // values; no further once a write has failed.
    void write_strings(const PlainArray<std::uint32_t>& order, bool names, TextWriter& out) {
        for (std::size_t i = 0; i < order.size() && !out.failed(); ++i) {
            const std::uint32_t index = order[i];
            if (!names && strings_.is_name(index)) continue;
            const auto size = static_cast<std::size_t>(strings_.size(index));
            // An empty string may have no bytes in the arena at all.
            if (size != 0) out.write_plain(strings_.bytes(index), size);
            const std::uint8_t nul = 0;
            out.write_plain(&nul, 1);
        }
    }

    LineReader reader_;
    StringTable strings_;
    PlainArray<std::uint8_t> scratch_;  // the first heading, when it spans lines
    HeldEntry held_;
    Teller teller_;
    Survey survey_;
    const bool multiline_values_;
    PlainArray<std::uint8_t> cause_section_;  // the section of too_many_entries, while values continue
    Reading reading_ = Reading::lines_are_entries;
};

}  // namespace

std::int32_t pack_text(ByteSource& input, ByteSink& output, PackListener listener, void* context,
                       const PackOptions& options) {
    HeapObject<Packer> packer = make_object<Packer>(input, listener, context, options);
    if (packer == nullptr) return INICODEC_OUT_OF_MEMORY;
    const std::int32_t result = packer->first_pass();
    return result == INICODEC_OK ? packer->second_pass(output) : result;
}

std::int32_t pack_text_file(const char* input_path, const char* output_path, PackListener listener,
                            void* context, const PackOptions& options) {
    InputFile input;
    if (input_path == nullptr || !input.open(input_path)) return INICODEC_INPUT_ERROR;
    HeapObject<Packer> packer = make_object<Packer>(input, listener, context, options);
    if (packer == nullptr) return INICODEC_OUT_OF_MEMORY;
    std::int32_t result = packer->first_pass();
    if (result != INICODEC_OK) return result;  // refused: no output is made

    // As the library's exports do: a new path is created at once, an
    // existing one is refused when it is the input itself.
    if (output_path == nullptr) return INICODEC_OUTPUT_ERROR;
    OutputFile output;
    const OutputFile::NewFile created = output.create_new(output_path);
    if (created == OutputFile::NewFile::kFailed) return INICODEC_OUTPUT_ERROR;
    if (created == OutputFile::NewFile::kExists) {
        if (input.is_same_file_as(output_path)) return INICODEC_SAME_FILE;
        if (!output.create(output_path)) return INICODEC_OUTPUT_ERROR;
    }
    result = packer->second_pass(output);
    const bool closed = output.close();
    return result == INICODEC_OK && !closed ? INICODEC_OUTPUT_ERROR : result;
}

}  // namespace inicodec
