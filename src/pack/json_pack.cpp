// BINI as JSON packed back to BINI, in one reading: its one shape walked
// through the JSON reader (json_reader.h; so nesting is bounded by the shape,
// never by the input), the records kept in memory with string values as
// string indices and the strings in the packers' string table; then the
// header, the records and the canonical string block are written, in file
// order.
#include "json_pack.h"

#include "bini/records.h"
#include "frame/file_io.h"
#include "frame/memory.h"
#include "frame/streams.h"
#include "inicodec.h"
#include "pack/json_reader.h"
#include "pack/number_parse.h"
#include "pack/string_block.h"
#include "pack/string_table.h"

#include <cstdio>
#include <cstring>

namespace inicodec {
namespace {

using namespace packing;

constexpr std::size_t kOutputBufferSize = std::size_t{64} << 10;

// An entry name met before its section's: placed once the section's name
// is, so that names are placed in file order whatever the keys' order.
struct PendingName {
    std::size_t record;  // the entry record's offset in the kept records
    std::uint32_t index;
    JsonPlace place;
};

// The packer: reads the JSON whole, then writes the BINI.
class JsonPacker {
public:
    JsonPacker(ByteSource& input, JsonFault& fault, const PackLimits& limits) : json_(input, fault), limits_(limits) {
        records_.prefer_large_pages();
    }

    // Reads the JSON: INICODEC_OK, or the result of its first fault.
    std::int32_t read() {
        if (!json_.has_memory()) return INICODEC_OUT_OF_MEMORY;
        if (!file()) return json_.result();
        std::uint32_t past = 0;
        if (!place_value_strings(strings_, value_order_, names_size_, limits_.offset_limit, past)) {
            json_.refuse(first_places_[past],
                         "the strings pass the 32-bit offsets that reach them (4 GiB): this one starts past them");
            return json_.result();
        }
        return INICODEC_OK;
    }

    // Writes the BINI the JSON read as.
    std::int32_t write(ByteSink& sink) {
        BinaryWriter out(sink, kOutputBufferSize);
        if (!out.has_memory()) return INICODEC_OUT_OF_MEMORY;
        std::uint8_t header[kBiniHeaderSize];
        store_bini_header(header, static_cast<std::uint32_t>(kBiniHeaderSize + records_.size()));
        out.write(header, sizeof header);
        place_kept_strings(records_, strings_);
        if (records_.size() != 0) out.write(records_.data(), records_.size());
        write_strings(strings_, name_order_, true, out);
        write_strings(strings_, value_order_, false, out);
        return out.finish() ? INICODEC_OK : INICODEC_OUTPUT_ERROR;
    }

private:
    // ---- The shape, walked through the reader ----

    bool file() {
        if (!json_.byte_order_mark()) return false;
        json_.space();
        if (json_.peek() != '{') return json_.expected("'{' to open the file's object");
        if (!json_.object(kSectionsKey, false, "the file's object", "\"sections\"",
                          [this](JsonKey) { return sections(); })) {
            return false;
        }
        return json_.end("the end of the input after the file's object");
    }

    bool sections() {
        return json_.list("sections", "a section", [this] { return section(); });
    }

    bool section() {
        if (json_.peek() != '{') return json_.expected("'{' to open a section");
        section_at_ = records_.size();
        entries_ = 0;
        section_named_ = false;
        pending_.clear();
        if (!add_record(kSectionRecordSize, json_.place())) return false;
        std::uint32_t offset = 0;
        const bool read =
            json_.object(kNameKey | kEntriesKey, false, "a section", "\"name\" or \"entries\"", [&](JsonKey key) {
                if (key == kEntriesKey) return entries();
                std::uint32_t index = 0;
                const JsonPlace at = json_.place();
                if (!name("a string for the section's name", at, index) || !place_name_at(index, at, offset)) {
                    return false;
                }
                section_named_ = true;
                // The names of its entries met so far come after it.
                for (std::size_t i = 0; i < pending_.size(); ++i) {
                    std::uint32_t entry_offset = 0;
                    if (!place_name_at(pending_[i].index, pending_[i].place, entry_offset)) return false;
                    std::uint8_t* const record = records_.data() + pending_[i].record;
                    store_entry_head(record, static_cast<std::uint16_t>(entry_offset), entry_value_count(record));
                }
                pending_.clear();
                return true;
            });
        if (!read) return false;
        store_section_record(records_.data() + section_at_, static_cast<std::uint16_t>(offset),
                             static_cast<std::uint16_t>(entries_));
        return true;
    }

    bool entries() {
        return json_.list("a section's entries", "an entry", [this] { return entry(); });
    }

    bool entry() {
        if (json_.peek() != '{') return json_.expected("'{' to open an entry");
        const JsonPlace start = json_.place();
        if (++entries_ > limits_.entries_per_section) {
            char cause[kJsonCauseSize];
            std::snprintf(cause, sizeof cause, "a section holds at most %llu entries",
                          static_cast<unsigned long long>(limits_.entries_per_section));
            return json_.refuse(start, cause);
        }
        const std::size_t entry_at = records_.size();
        if (!add_record(kEntryRecordSize, start)) return false;
        std::uint32_t offset = 0;
        std::size_t values = 0;
        const bool read =
            json_.object(kNameKey | kValuesKey, false, "an entry", "\"name\" or \"values\"", [&](JsonKey key) {
                if (key == kValuesKey) return entry_values(values);
                std::uint32_t index = 0;
                const JsonPlace at = json_.place();
                if (!name("a string for the entry's name", at, index)) return false;
                if (section_named_) return place_name_at(index, at, offset);
                return pending_.push({entry_at, index, at}) || json_.no_memory();
            });
        if (!read) return false;
        std::uint8_t* const record = records_.data() + entry_at;
        // A pending name's offset is stored once its section's name is placed.
        store_entry_head(record, static_cast<std::uint16_t>(offset), static_cast<std::uint8_t>(values));
        return true;
    }

    bool entry_values(std::size_t& count) {
        return json_.list("an entry's values", "a value", [&] {
            if (count == kMaxValuesPerEntry) return json_.refuse(json_.place(), "an entry holds at most 255 values");
            ++count;
            return value();
        });
    }

    // A section's or an entry's name at `at`: a string or {"hex": "..."},
    // added to the strings as `index`.
    bool name(const char* what, JsonPlace at, std::uint32_t& index) {
        const int c = json_.peek();
        if (c == '"') {
            if (!json_.string()) return false;
        } else if (c == '{') {
            if (!json_.object(kHexKey, true, "a name's object", "\"hex\"",
                              [this](JsonKey) { return hex_value_string(); })) {
                return false;
            }
        } else {
            return json_.expected(what);
        }
        return add_string(at, false, index);
    }

    bool hex_value_string() {
        if (json_.peek() != '"') return json_.expected("a string of hex digits");
        return json_.hex_string();
    }

    // A value, its record kept: a number, a string, {"hex": ...} or {"float": ...}.
    bool value() {
        const JsonPlace start = json_.place();
        const int c = json_.peek();
        if (!add_record(kValueRecordSize, start)) return false;
        BiniValueType type = kBiniString;
        std::uint32_t datum = 0;
        bool read = false;
        if (JsonReader::starts_number(c)) {
            read = json_.number(type, datum);
        } else if (c == '"') {
            read = json_.string() && add_string(start, true, datum);
        } else if (c == '{') {
            read =
                json_.object(kHexKey | kFloatKey, true, "a value's object", "\"hex\" or \"float\"", [&](JsonKey key) {
                    if (key == kHexKey) return hex_value_string() && add_string(start, true, datum);
                    type = kBiniFloat;
                    return spelled_float(datum);
                });
        } else {
            return json_.expected("a value: a number, a string, {\"hex\": ...} or {\"float\": ...}");
        }
        if (!read) return false;
        store_value_record(records_.data() + records_.size() - kValueRecordSize, type, datum);
        return true;
    }

    // "inf", "-inf", "nan" or "-nan" as the string of {"float": ...}.
    bool spelled_float(std::uint32_t& bits) {
        const char* const what = "\"inf\", \"-inf\", \"nan\" or \"-nan\" as a float that is not a number";
        if (json_.peek() != '"') return json_.expected(what);
        const JsonPlace at = json_.place();
        if (!json_.string()) return false;
        // The four spellings are the only texts of four bytes or fewer that
        // read as a printed float.
        float spelled = 0;
        const std::uint8_t* const text = json_.text().data();
        if (json_.text().size() <= 4 && parse_printed_float(text, json_.text().size(), spelled)) {
            std::memcpy(&bits, &spelled, sizeof bits);
            return true;
        }
        char cause[kJsonCauseSize];
        std::snprintf(cause, sizeof cause, "expected %s, found another string", what);
        return json_.refuse(at, cause);
    }

    // ---- Strings and records ----

    // Adds the string last read, first met at `first`, to the strings: a
    // new one among the values' strings when met as a value (a name's are
    // placed as it is).
    bool add_string(JsonPlace first, bool as_value, std::uint32_t& index) {
        const PlainArray<std::uint8_t>& text = json_.text();
        StringTable::Found found{};
        if (!strings_.find_or_add(text.data(), text.size(), first.line, found)) return json_.no_memory();
        index = found.index;
        if (!found.added) return true;
        if (!first_places_.push(first)) return json_.no_memory();
        return !as_value || value_order_.push(index) || json_.no_memory();
    }

    bool place_name_at(std::uint32_t index, JsonPlace place, std::uint32_t& offset) {
        switch (place_name(strings_, index, limits_.name_offset_limit, names_size_, name_order_, offset)) {
            case NamePlacing::placed:
                return true;
            case NamePlacing::past_16_bits:
                return json_.refuse(place, "the names (each once) pass the 16-bit offsets that reach them (64 KiB)");
            case NamePlacing::no_memory:
                break;
        }
        return json_.no_memory();
    }

    // Room for a record of `size` bytes after the kept ones, zeroed.
    bool add_record(std::size_t size, JsonPlace place) {
        // The string block's offset is a 32-bit field.
        if (kBiniHeaderSize + records_.size() + size >= limits_.offset_limit) {
            return json_.refuse(place, "the records pass the 32-bit offset of the string block (4 GiB)");
        }
        return records_.append_zeros(size) || json_.no_memory();
    }

    JsonReader json_;
    const PackLimits limits_;  // a copy: callers may pass a temporary
    StringTable strings_;
    PlainArray<JsonPlace> first_places_;  // by string: where it was first used
    PlainArray<std::uint32_t> name_order_;
    PlainArray<std::uint32_t> value_order_;
    std::uint64_t names_size_ = 0;
    PlainArray<std::uint8_t> records_;  // string values as string indices
    std::size_t section_at_ = 0;
    std::uint64_t entries_ = 0;
    bool section_named_ = false;
    PlainArray<PendingName> pending_;
};

}  // namespace

std::size_t describe_json_fault(const JsonFault& fault, char (&text)[kJsonFaultTextSize]) {
    const int written =
        std::snprintf(text, sizeof text, "line %llu, column %llu: %s", static_cast<unsigned long long>(fault.line),
                      static_cast<unsigned long long>(fault.column), fault.cause);
    if (written < 0) {
        text[0] = '\0';
        return 0;
    }
    return static_cast<std::size_t>(written) < sizeof text ? static_cast<std::size_t>(written) : sizeof text - 1;
}

std::int32_t pack_json(ByteSource& input, ByteSink& output, JsonFault& fault, const PackLimits& limits) {
    HeapObject<JsonPacker> packer = make_object<JsonPacker>(input, fault, limits);
    if (packer == nullptr) return INICODEC_OUT_OF_MEMORY;
    const std::int32_t result = packer->read();
    return result == INICODEC_OK ? packer->write(output) : result;
}

std::int32_t pack_json_file(const char* input_path, const char* output_path, JsonFault& fault,
                            const PackLimits& limits) {
    InputFile input;
    if (input_path == nullptr || !input.open(input_path)) return INICODEC_INPUT_ERROR;
    HeapObject<JsonPacker> packer = make_object<JsonPacker>(input, fault, limits);
    if (packer == nullptr) return INICODEC_OUT_OF_MEMORY;
    std::int32_t result = packer->read();
    if (result != INICODEC_OK) return result;  // refused: no output is made

    OutputFile output;
    result = open_output(input, output_path, output);
    if (result != INICODEC_OK) return result;
    result = packer->write(output);
    const bool closed = output.close();
    return result == INICODEC_OK && !closed ? INICODEC_OUTPUT_ERROR : result;
}

}  // namespace inicodec
