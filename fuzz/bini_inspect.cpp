// Any bytes checked, written as JSON and looked up give the plain reference's result (bini_reference.h),
// with a fault whose place and numbers are those of the bytes; a good file's JSON is strict JSON in
// the documented form whose values give the reference's text, floats bit for bit (a NaN by its sign
// alone), and whose counts and entries agree with the check's summary and with the lookup; and that
// JSON packs back (pack/json_pack.h) to a canonical file of the same text and the same JSON.
#include "bini/inspect.h"
#include "bini_canonical.h"
#include "bini_json_reading.h"
#include "bini_reference.h"
#include "frame/byte_io.h"
#include "fuzz_check.h"
#include "inicodec.h"
#include "memory_bytes.h"
#include "pack/json_pack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using inicodec::BiniFault;
using inicodec::BiniFaultKind;
using inicodec::BiniPlace;
using inicodec::MemorySource;
using inicodec_test::MemorySink;

// A good file's records, read plainly (the reference has accepted it).
struct PlainValue {
    std::uint8_t type;
    // The 32 bits as stored: the number itself for an integer, the bit pattern for a float, and
    // for a string its offset from the start of the string block.
    std::uint32_t datum;
    // Filled only when type is kBiniString; for the other types it stays empty, since their datum
    // is no offset.
    std::string string;
};
// The section's name is copied into each of its entries, so entries of two section records with
// the same name compare alike in check_lookup. A section without entries leaves no PlainEntry,
// which is why plain_entries counts sections separately.
struct PlainEntry {
    std::string section, name;
    std::vector<PlainValue> values;
};

// Walks the records from the end of the header to the string block: a section record, then as many
// entry records as it announces, each followed by its value records. The checks on the way abort
// if a record or string would lie outside the bytes, so call it only once the reference has
// accepted the file.
std::vector<PlainEntry> plain_entries(const std::uint8_t* data, std::size_t size, std::uint64_t& sections) {
    const std::size_t block = inicodec::load_u32(data + inicodec::kBiniStringBlockAt);
    auto string_at = [&](std::size_t offset) {
        // Offsets count from the block's start, so with size 40 and block 30 the offset 9 is the
        // last one allowed. As the offset must be below the block's size, an empty block can hold
        // no string, not even an empty one.
        FUZZ_CHECK(offset < size - block);
        std::string text;
        // A string ends at its zero byte, or at the end of the file when no zero follows.
        for (std::size_t at = block + offset; at < size && data[at] != 0; ++at) text += static_cast<char>(data[at]);
        return text;
    };
    std::vector<PlainEntry> entries;
    sections = 0;
    // The loop has no step of its own: the body moves `at` past each record it reads, so it lands
    // on the next section record or on the block.
    for (std::size_t at = inicodec::kBiniHeaderSize; at < block;) {
        FUZZ_CHECK(at + inicodec::kSectionRecordSize <= size);
        const std::string section = string_at(inicodec::section_name(data + at));
        std::uint32_t count = inicodec::section_entries(data + at);
        at += inicodec::kSectionRecordSize;
        ++sections;
        for (; count != 0; --count) {
            FUZZ_CHECK(at + inicodec::kEntryRecordSize <= size);
            PlainEntry entry{section, string_at(inicodec::entry_name(data + at)), {}};
            const unsigned values = inicodec::entry_value_count(data + at);
            at += inicodec::kEntryRecordSize;
            for (unsigned i = 0; i < values; ++i, at += inicodec::kValueRecordSize) {
                FUZZ_CHECK(at + inicodec::kValueRecordSize <= size);
                const std::uint8_t type = inicodec::value_type(data + at);
                const std::uint32_t datum = inicodec::value_datum(data + at);
                // Only a string's datum may go through string_at; an integer or float taken as an
                // offset would break its check on a good file.
                entry.values.push_back({type, datum, type == inicodec::kBiniString ? string_at(datum) : ""});
            }
            entries.push_back(entry);
        }
    }
    return entries;
}

// The fault is where it says, with the numbers the bytes hold.
void check_fault_in_bytes(const std::uint8_t* data, std::size_t size, const BiniFault& fault) {
    // When the stored offset passes the file's size this subtraction wraps, but only the two
    // outside-block cases below read the result.
    const std::uint64_t block_size =
        size >= inicodec::kBiniHeaderSize ? size - inicodec::load_u32(data + inicodec::kBiniStringBlockAt) : 0;
    const bool in_records =
        fault.place == BiniPlace::kSection || fault.place == BiniPlace::kEntry || fault.place == BiniPlace::kValue;
    if (in_records) {
        // Sections, entries and values are numbered from 1. An entry or value number of 0 means
        // the fault lies above that level, so a section fault has both at 0 and an entry fault has
        // only the value at 0.
        FUZZ_CHECK(fault.section >= 1 && fault.at >= inicodec::kBiniHeaderSize);
        FUZZ_CHECK((fault.entry >= 1) == (fault.place != BiniPlace::kSection));
        FUZZ_CHECK((fault.value >= 1) == (fault.place == BiniPlace::kValue));
    }
    switch (fault.kind) {
        case BiniFaultKind::kBadMagic:
            // The limit is how many bytes were compared with the magic, at most 4. A two-byte file
            // "BX" is a bad magic with limit 2, while "BI" matches as far as it goes and an empty
            // file has nothing to compare, so neither may be reported here.
            FUZZ_CHECK(fault.at == 0 && fault.limit == (size < 4 ? size : 4) && fault.limit != 0);
            FUZZ_CHECK(std::memcmp(data, "BINI", static_cast<std::size_t>(fault.limit)) != 0);
            break;
        case BiniFaultKind::kBadVersion:
            FUZZ_CHECK(size >= 8 && fault.at == 4 && fault.found == inicodec::load_u32(data + 4) && fault.found != 1);
            break;
        case BiniFaultKind::kHeaderCutShort:
            FUZZ_CHECK(size < inicodec::kBiniHeaderSize && fault.found == size && fault.limit == 12);
            break;
        case BiniFaultKind::kBlockBeyondFile:
            // Strictly greater: an offset equal to the size only makes the block empty and is not
            // this fault.
            FUZZ_CHECK(fault.at == 8 && fault.found == inicodec::load_u32(data + 8) && fault.found > size &&
                       fault.limit == size);
            break;
        case BiniFaultKind::kRecordCutShort: {
            const std::size_t record = fault.place == BiniPlace::kSection ? inicodec::kSectionRecordSize
                                       : fault.place == BiniPlace::kEntry ? inicodec::kEntryRecordSize
                                                                          : inicodec::kValueRecordSize;
            // `at` is checked against the size first, so that size - at cannot wrap. A record that
            // would start right at the end of the file has found 0.
            FUZZ_CHECK(in_records && fault.limit == record && fault.at <= size && fault.found == size - fault.at &&
                       fault.found < record);
            break;
        }
        case BiniFaultKind::kNameOutsideBlock:
            // The bounds test stands before load_u16 because the place comes from the fault being
            // checked. Offsets start at 0, so in a block of 10 bytes the first bad one is 10,
            // hence >= and not >.
            FUZZ_CHECK((fault.place == BiniPlace::kSection || fault.place == BiniPlace::kEntry) &&
                       fault.at + 2 <= size && fault.found == inicodec::load_u16(data + fault.at) &&
                       fault.limit == block_size && fault.found >= fault.limit);
            break;
        case BiniFaultKind::kStringOutsideBlock:
            // `at` is the value's type byte, 3 for a string, and the offset is the four bytes
            // after it, so five bytes must be present before either is read.
            FUZZ_CHECK(fault.place == BiniPlace::kValue && fault.at + 5 <= size && data[fault.at] == 3 &&
                       fault.found == inicodec::load_u32(data + fault.at + 1) && fault.limit == block_size &&
                       fault.found >= fault.limit);
            break;
        case BiniFaultKind::kBadValueType:
            FUZZ_CHECK(fault.place == BiniPlace::kValue && fault.at + 5 <= size && data[fault.at] == fault.found &&
                       !inicodec::is_value_type(data[fault.at]));
            break;
        case BiniFaultKind::kNone:
            break;
        default:  // memory neither fails to read nor runs out here
            FUZZ_CHECK(false);
    }
}

bool same_fault(const BiniFault& a, const BiniFault& b) {
    return a.kind == b.kind && a.place == b.place && a.at == b.at && a.section == b.section && a.entry == b.entry &&
           a.value == b.value && a.found == b.found && a.limit == b.limit;
}

// A NaN's payload is not kept, so it must read back as the quiet NaN 0x7FC00000 with the stored
// sign: 0xFF800001 is matched by 0xFFC00000 and not by 0x7FC00000. Infinities have a zero fraction
// and fall under the exact comparison, as does negative zero, which must not come back as zero.
bool same_float(std::uint32_t read, std::uint32_t stored) {
    const bool nan = (stored & 0x7F800000u) == 0x7F800000u && (stored & 0x007FFFFFu) != 0;
    return nan ? (read & 0x7FFFFFFFu) == 0x7FC00000u && read >> 31 == stored >> 31 : read == stored;
}

// The pointer borrows the string's storage, so the string must outlive its use.
const std::uint8_t* bytes_of(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// The lookup of `wanted`'s names finds, in order, exactly the entries of
// those names, and the last of them for last().
void check_lookup(const std::uint8_t* data, std::size_t size, const std::vector<PlainEntry>& entries,
                  const PlainEntry& wanted) {
    // Pointers into `entries`, valid because the vector is not changed during the check.
    std::vector<const PlainEntry*> expected;
    for (const PlainEntry& entry : entries) {
        if (entry.section == wanted.section && entry.name == wanted.name) expected.push_back(&entry);
    }
    MemorySource in(data, size, 1 + size % 3);
    inicodec::BiniLookup lookup(in, bytes_of(wanted.section), wanted.section.size(), bytes_of(wanted.name),
                                wanted.name.size());
    inicodec::BiniEntryMatch match;
    std::size_t found = 0;
    while (lookup.next(match)) {
        // Checked before indexing, so a surplus match is reported instead of reading past
        // `expected`.
        FUZZ_CHECK(found < expected.size());
        const PlainEntry& entry = *expected[found++];
        FUZZ_CHECK(match.value_count == entry.values.size());
        for (std::size_t i = 0; i < entry.values.size(); ++i) {
            const inicodec::BiniValue& value = match.values[i];
            FUZZ_CHECK(value.type == entry.values[i].type && value.datum == entry.values[i].datum);
            FUZZ_CHECK(std::string(reinterpret_cast<const char*>(value.string.bytes), value.string.size) ==
                       entry.values[i].string);
        }
    }
    // next() returning false does not tell the end from a failure, so the result is checked too,
    // and the count catches matches that were missed.
    FUZZ_CHECK(lookup.result() == INICODEC_OK && found == expected.size());

    MemorySource again(data, size);
    inicodec::BiniLookup last(again, bytes_of(wanted.section), wanted.section.size(), bytes_of(wanted.name),
                              wanted.name.size());
    bool any = false;
    // `any` must be true because `wanted` is itself one of the entries, which also keeps
    // expected.back() valid.
    FUZZ_CHECK(last.last(match, any) == INICODEC_OK && any);
    FUZZ_CHECK(match.value_count == expected.back()->values.size());
    for (std::size_t i = 0; i < match.value_count; ++i)
        FUZZ_CHECK(match.values[i].datum == expected.back()->values[i].datum);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const inicodec_test::BiniText expected = inicodec_test::bini_to_text(data, size);

    MemorySource source(data, size);
    inicodec::BiniSummary summary;
    BiniFault fault;
    const std::int32_t result = inicodec::check_bini(source, summary, fault);
    FUZZ_CHECK(result == expected.result);
    FUZZ_CHECK(inicodec::bini_fault_result(fault) == result);
    FUZZ_CHECK((result == INICODEC_OK) == (fault.kind == BiniFaultKind::kNone));
    check_fault_in_bytes(data, size, fault);
    char sentence[inicodec::kFaultTextSize];
    const std::size_t length = inicodec::describe_bini_fault(fault, sentence);
    // The length leaves out the closing zero, and strlen agreeing with it rules out a zero inside
    // the sentence.
    FUZZ_CHECK(length > 0 && length < sizeof sentence && std::strlen(sentence) == length);

    // The same through short reads.
    MemorySource chunked(data, size, 1 + size % 7);
    inicodec::BiniSummary again;
    BiniFault fault_again;
    FUZZ_CHECK(inicodec::check_bini(chunked, again, fault_again) == result && same_fault(fault_again, fault));
    FUZZ_CHECK(again.sections == summary.sections && again.entries == summary.entries &&
               again.referred_strings == summary.referred_strings && again.records_end == summary.records_end);

    MemorySource json_source(data, size, 1 + size % 5);
    MemorySink json;
    // The writer must give the check's result on bad files too; what it wrote by then is not
    // examined.
    FUZZ_CHECK(inicodec::write_bini_json(json_source, json) == result);
    if (result != INICODEC_OK) return 0;

    // The JSON, read back strictly, stands for the reference's text.
    inicodec_test::JsonBini read;
    const std::string json_text(json.bytes.begin(), json.bytes.end());
    FUZZ_CHECK(inicodec_test::read_bini_json(json_text, read).empty());
    // The expected text has its line ends as text mode stores them, so the text read from the JSON
    // is put through the same writing before the comparison.
    FUZZ_CHECK(inicodec_test::text_mode_write(bytes_of(read.text), read.text.size()) == expected.text);

    // Its values are the stored ones, floats bit for bit.
    std::uint64_t sections = 0;
    const std::vector<PlainEntry> entries = plain_entries(data, size, sections);
    // read.values is one flat list over the whole file, so this index runs on across entries and
    // is not reset for each.
    std::size_t next = 0;
    std::uint64_t integers = 0, floats = 0, strings = 0;
    for (const PlainEntry& entry : entries) {
        for (const PlainValue& value : entry.values) {
            FUZZ_CHECK(next < read.values.size());
            const inicodec_test::StoredValue& shown = read.values[next++];
            FUZZ_CHECK(shown.type == value.type);
            if (value.type == inicodec::kBiniInteger) {
                FUZZ_CHECK(shown.datum == value.datum);
                ++integers;
            } else if (value.type == inicodec::kBiniFloat) {
                FUZZ_CHECK(same_float(shown.datum, value.datum));
                ++floats;
            } else {
                // Strings are compared by content, as the stored datum is only an offset into this
                // file's block.
                FUZZ_CHECK(shown.bytes == value.string);
                ++strings;
            }
        }
    }
    // Catches values the JSON shows beyond those stored.
    FUZZ_CHECK(next == read.values.size());

    // The summary counts the same.
    FUZZ_CHECK(summary.sections == sections && read.sections == sections);
    FUZZ_CHECK(summary.entries == entries.size() && read.entries == entries.size());
    FUZZ_CHECK(summary.integers == integers && summary.floats == floats && summary.strings == strings);
    FUZZ_CHECK(summary.file_size == size && summary.string_block_size + summary.string_block_offset == size);
    // An upper bound: each section name, entry name and string value refers to one string, and
    // several may share it. One section with two entries and three string values gives at most 6.
    FUZZ_CHECK(summary.referred_strings <= sections + entries.size() + strings);

    // The first and the middle entry stand for the rest, which bounds the work for each input;
    // with five entries these are indexes 0 and 2.
    if (!entries.empty()) {
        check_lookup(data, size, entries, entries.front());
        check_lookup(data, size, entries, entries[entries.size() / 2]);
    }

    // The JSON packs back to a file of the same text and the same JSON: every
    // value keeps its type, each float its bits (a NaN its sign).
    MemorySource json_input(json.bytes.data(), json.bytes.size(), 1 + size % 11);
    MemorySink packed;
    inicodec::JsonFault json_fault;
    FUZZ_CHECK(inicodec::pack_json(json_input, packed, json_fault) == INICODEC_OK);
    // The text is compared and not the file's bytes, because the input may be laid out differently
    // from the canonical file that packing gives.
    FUZZ_CHECK(inicodec_test::bini_to_text(packed.bytes).text == expected.text);
    FUZZ_CHECK(inicodec_test::canonical_fault(packed.bytes, false, inicodec_test::CanonicalRules::layout).empty());
    MemorySource packed_source(packed.bytes.data(), packed.bytes.size());
    MemorySink packed_json;
    FUZZ_CHECK(inicodec::write_bini_json(packed_source, packed_json) == INICODEC_OK);
    FUZZ_CHECK(packed_json.bytes == json.bytes);
    return 0;
}
