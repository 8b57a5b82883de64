// The check with its summary and sentences, and the lookup of one entry's
// values (BINI as JSON: bini_json.cpp).
#include "inspect.h"

#include "inicodec.h"

#include <cstring>

namespace inicodec {

// ---- The check --------------------------------------------------------------

namespace {

// Counts the references to strings in a block whose bytes are no longer
// needed: its memory becomes one mark per offset, so that distinct offsets
// are counted without memory beyond the block.
class StringCounter {
public:
    // Counts the block's stored strings, then clears it for the marks.
    StringCounter(std::uint8_t* block, std::size_t size, BiniSummary& summary) : marks_(block), summary_(summary) {
        std::size_t strings = 0;
        std::size_t after_last_nul = 0;
        // Each pass jumps past one NUL. For the four bytes "ab\0c" the first pass sets `at` to 3
        // and counts one string; the second finds no NUL and stops. The tail "c" then makes
        // stored_strings 2, and unterminated_from_ is 3.
        for (std::size_t at = 0; at < size;) {
            const void* nul = std::memchr(block + at, 0, size - at);
            if (nul == nullptr) break;
            at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - block) + 1;
            after_last_nul = at;
            ++strings;
        }
        // Equals the block size when the block is empty or ends with a NUL, so no offset inside
        // the block reaches it.
        unterminated_from_ = after_last_nul;
        summary.stored_strings = strings + (after_last_nul < size ? 1 : 0);
        if (size != 0) std::memset(block, 0, size);
    }

    // One reference to the string at `offset`, which lies in the block.
    void refer(std::uint32_t offset) {
        // Marks belong to offsets, not stored strings: references to offsets 0 and 1 of "ab\0"
        // count as two.
        if (marks_[offset] == 0) {
            marks_[offset] = 1;
            ++summary_.referred_strings;
        }
        // Counts every reference, repeated ones included, unlike referred_strings above.
        if (offset >= unterminated_from_) ++summary_.unterminated_references;
    }

private:
    // Borrowed from the walk, which must outlive the counter.
    std::uint8_t* marks_;
    BiniSummary& summary_;
    std::size_t unterminated_from_;  // strings from here on end with the block, not a NUL
};

}  // namespace

// Walks the whole file once, counting as it goes. On a fault the summary keeps the counts of the
// records before it, and the walk's result is returned with the fault's details.
std::int32_t check_bini(ByteSource& in, BiniSummary& summary, BiniFault& fault) {
    summary = BiniSummary{};
    BiniWalk walk(in);
    const std::int32_t opened = walk.open();
    // Taken before the result is tested, so a failed open still reports it.
    summary.file_size = walk.file_size();
    if (opened != INICODEC_OK) {
        fault = walk.fault();
        return opened;
    }
    summary.string_block_offset = walk.string_block_offset();
    summary.string_block_size = walk.block_size();
    // Needs an opened walk, and wipes its string block: from here on names and strings can be told
    // apart only by offset.
    StringCounter strings(walk.block_memory(), walk.block_size(), summary);
    BiniRecord record;
    // Ends at the last record and on a fault alike; result() below tells which.
    while (walk.next(record) == BiniWalk::Step::kRecord) {
        switch (record.kind) {
            case BiniPlace::kSection:
                ++summary.sections;
                strings.refer(record.name);
                break;
            case BiniPlace::kEntry:
                ++summary.entries;
                strings.refer(record.name);
                break;
            default:
                if (record.type == kBiniInteger) {
                    ++summary.integers;
                } else if (record.type == kBiniFloat) {
                    // What is neither integer nor float is counted as a string, so this relies on
                    // the walk stopping at any other type.
                    ++summary.floats;
                } else {
                    ++summary.strings;
                    strings.refer(record.datum);
                }
                break;
        }
    }
    summary.records_end = walk.position();
    fault = walk.fault();
    return walk.result();
}

namespace {

// A sentence built in a fixed buffer; what does not fit is dropped.
class Sentence {
public:
    // `end_` leaves out the array's last byte, which keeps room for the NUL that finish() writes.
    explicit Sentence(char (&text)[kFaultTextSize]) : start_(text), at_(text), end_(text + kFaultTextSize - 1) {}

    Sentence& operator<<(const char* words) {
        const std::size_t size = std::strlen(words);
        const std::size_t room = static_cast<std::size_t>(end_ - at_);
        // A piece that is cut fills the buffer, so later pieces find no room and the text stays a
        // plain prefix of the full sentence.
        const std::size_t n = size < room ? size : room;
        std::memcpy(at_, words, n);
        at_ += n;
        return *this;
    }
    Sentence& operator<<(std::uint64_t number) {
        // The largest 64-bit number has 20 digits, 21 bytes with its NUL.
        char digits[24];
        *number_detail::write_decimal(number, digits) = '\0';
        return *this << digits;
    }
    // The NUL-terminated sentence's length.
    std::size_t finish() {
        *at_ = '\0';
        return static_cast<std::size_t>(at_ - start_);
    }

private:
    char* start_;
    char* at_;
    char* end_;
};

const char* record_name(BiniPlace place) {
    switch (place) {
        case BiniPlace::kHeader:
            return "header";
        case BiniPlace::kStringBlock:
            return "string block";
        case BiniPlace::kSection:
            return "section record";
        case BiniPlace::kEntry:
            return "entry record";
        case BiniPlace::kValue:
            return "value record";
    }
    return "record";
}

// " at value 2 of entry 3 of section 1 (byte 40)", as far as the place goes.
void where(Sentence& s, const BiniFault& fault) {
    // A value fault passes this test and the last one, giving value, entry and section. For the
    // header or string block none holds, and only the byte position is added.
    if (fault.place == BiniPlace::kValue) s << " at value " << fault.value << " of entry " << fault.entry;
    if (fault.place == BiniPlace::kEntry) s << " at entry " << fault.entry;
    if (fault.place == BiniPlace::kSection) s << " at section " << fault.section;
    if (fault.place == BiniPlace::kValue || fault.place == BiniPlace::kEntry) s << " of section " << fault.section;
    s << " (byte " << fault.at << ")";
}

}  // namespace

// `found` and `limit` change meaning with the kind: a version, an offset, a byte count or a type
// against what bounds it. The returned length excludes the NUL and is below kFaultTextSize.
std::size_t describe_bini_fault(const BiniFault& fault, char (&text)[kFaultTextSize]) {
    Sentence s(text);
    switch (fault.kind) {
        case BiniFaultKind::kNone:
            s << "no fault";
            return s.finish();
        case BiniFaultKind::kBadMagic: {
            s << "not a BINI file: it starts with";
            // `found` holds the file's first bytes with the earliest lowest, and `limit` says how
            // many there are. For 0x46464952 and 4 the loop adds " 52 49 46 46"; with a limit of
            // 2, just " 52 49".
            for (std::uint64_t i = 0; i < fault.limit && i < 4; ++i) {
                static const char kHex[] = "0123456789ABCDEF";
                const auto byte = static_cast<unsigned>(fault.found >> (8 * i) & 0xFF);
                const char hex[] = {' ', kHex[byte >> 4], kHex[byte & 15], '\0'};
                s << hex;
            }
            s << ", not \"BINI\"";
            break;
        }
        case BiniFaultKind::kBadVersion:
            s << "BINI version " << fault.found << ", not 1";
            break;
        case BiniFaultKind::kBlockBeyondFile:
            s << "string block offset " << fault.found << " past the end of the file of " << fault.limit << " bytes";
            break;
        case BiniFaultKind::kHeaderCutShort:
        case BiniFaultKind::kRecordCutShort:
            s << record_name(fault.place) << " cut short: the file ends after " << fault.found << " of its "
              << fault.limit << " bytes";
            break;
        case BiniFaultKind::kNameOutsideBlock:
            s << (fault.place == BiniPlace::kSection ? "section" : "entry") << " name offset " << fault.found
              << " past the string block of " << fault.limit << " bytes";
            break;
        case BiniFaultKind::kStringOutsideBlock:
            s << "string offset " << fault.found << " past the string block of " << fault.limit << " bytes";
            break;
        case BiniFaultKind::kBadValueType:
            s << "value type " << fault.found << " (not 1, 2 or 3)";
            break;
        case BiniFaultKind::kReadError:
            s << "read error";
            // Other places are named by where(), which gives only a byte position for these two.
            if (fault.place == BiniPlace::kHeader || fault.place == BiniPlace::kStringBlock) {
                s << " in the " << record_name(fault.place);
            }
            break;
        case BiniFaultKind::kOutOfMemory:
            // Returns early, so no byte position follows.
            if (fault.place == BiniPlace::kHeader) {
                s << "no memory for the read buffer";
                return s.finish();
            }
            if (fault.place == BiniPlace::kStringBlock) {
                s << "no memory for the string block of " << fault.found << " bytes";
            } else {
                s << "no memory to read the records";
            }
            break;
    }
    where(s, fault);
    return s.finish();
}

// ---- Lookup -----------------------------------------------------------------

float BiniValue::real() const {
    float value;
    // Copies the bits instead of converting the number: datum 0x3F800000 gives 1.0.
    std::memcpy(&value, &datum, sizeof value);
    return value;
}

// A number's text lies in `scratch` and lasts until that is reused. A string's text points at its
// own bytes and leaves `scratch` untouched.
ValueText bini_value_text(const BiniValue& value, char (&scratch)[kMaxNumberText]) {
    const auto* const bytes = reinterpret_cast<const std::uint8_t*>(scratch);
    if (value.type == kBiniInteger) return {bytes, format_int(value.integer(), scratch)};
    if (value.type == kBiniFloat) return {bytes, format_float(value.real(), scratch)};
    return {value.string.bytes, value.string.size};
}

// Keeps the pointers without copying the names, so both must stay valid while the lookup is used.
// Nothing is read until the first next().
BiniLookup::BiniLookup(ByteSource& in, const std::uint8_t* section, std::size_t section_size, const std::uint8_t* name,
                       std::size_t name_size)
    : walk_(in), section_(section), section_size_(section_size), name_(name), name_size_(name_size) {}

bool BiniLookup::is(const BlockString& text, const std::uint8_t* bytes, std::size_t size) const {
    // Compares exact bytes, case included. The size test first keeps memcmp from being given a
    // null pointer for an empty name.
    return text.size == size && (size == 0 || std::memcmp(text.bytes, bytes, size) == 0);
}

// Resumes after the previous match, so repeated calls yield duplicates in file order. False means
// either the end or a failure; result() tells them apart.
bool BiniLookup::next(BiniEntryMatch& match) {
    if (!opened_) {
        // Set before opening, so a failed open is not tried again.
        opened_ = true;
        if (walk_.open() != INICODEC_OK) return false;
    }
    BiniRecord record;
    while (walk_.next(record) == BiniWalk::Step::kRecord) {
        if (record.kind == BiniPlace::kSection) {
            // Decided anew at each section record, so several sections of the same name are all
            // searched.
            in_matching_section_ = is(walk_.string_at(record.name), section_, section_size_);
            continue;
        }
        // Values of entries that do not match also arrive here and are skipped by their kind.
        if (record.kind != BiniPlace::kEntry || !in_matching_section_ ||
            !is(walk_.string_at(record.name), name_, name_size_)) {
            continue;
        }
        // Copied now because reading the values below overwrites `record`.
        match.section = record.section;
        match.entry = record.entry;
        match.at = record.at;
        match.value_count = record.count;
        for (std::uint32_t i = 0; i < match.value_count; ++i) {
            // A failure here leaves `match` partly filled, so its contents count only when true is
            // returned.
            if (walk_.next(record) != BiniWalk::Step::kRecord) return false;
            BiniValue& value = match.values[i];
            value.type = record.type;
            value.datum = record.datum;
            // Cleared for numbers, so a reused `match` keeps no string from an earlier entry.
            value.string = record.type == kBiniString ? walk_.string_at(record.datum) : BlockString{nullptr, 0};
        }
        return true;
    }
    return false;
}

// Reads through to the end, keeping the latest match. `found` can be true alongside a failing
// result, when a fault comes after a match; without a match, `match` is left untouched.
std::int32_t BiniLookup::last(BiniEntryMatch& match, bool& found) {
    found = false;
    // Separate from `match`, so an entry cut off among its values cannot spoil the last complete
    // one.
    BiniEntryMatch candidate;
    while (next(candidate)) {
        match.section = candidate.section;
        match.entry = candidate.entry;
        match.at = candidate.at;
        match.value_count = candidate.value_count;
        // Copies just the values in use; later slots keep their old contents, so value_count must
        // be respected.
        for (std::uint32_t i = 0; i < candidate.value_count; ++i) match.values[i] = candidate.values[i];
        found = true;
    }
    return result();
}

}  // namespace inicodec
