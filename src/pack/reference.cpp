// The packer's reference: its records indexed by name, matched as the text
// is read, and the test for a text that is the reference's own.
#include "reference.h"

#include "bini/bini.h"
#include "bini/number_format.h"
#include "inicodec.h"

#include <algorithm>
#include <cstring>

namespace inicodec {
namespace packing {
namespace {

bool holds_line_feed(const BlockString& text) {
    return text.size != 0 && std::memchr(text.bytes, '\n', text.size) != nullptr;
}

// CR LF folded into LF, a byte at a time: a CR waits for the byte after it.
// The state is only whether the last byte was a CR.
inline std::size_t fold_line_end(bool& cr, std::uint8_t byte, std::uint8_t (&out)[2]) {
    // The return value says how many bytes of out to use, 0 to 2. For the bytes CR CR LF the calls
    // give 0, then one CR while the second CR stays pending, then one LF. CR followed by 'A' gives
    // 0 and then two bytes, CR and 'A'.
    if (cr) {
        if (byte == '\n') {
            cr = false;
            out[0] = '\n';
            return 1;
        }
        out[0] = '\r';
        if (byte == '\r') return 1;  // the new CR waits in turn
        cr = false;
        out[1] = byte;
        return 2;
    }
    if (byte == '\r') {
        cr = true;
        return 0;
    }
    out[0] = byte;
    return 1;
}

// Takes the reference's text as BINIToFile writes it and compares it, line
// ends folded, with a text read from its source; stops at the first
// difference. Where both sides stand alike, equal runs of bytes are passed
// over whole.
class TextComparer final : public ByteSink {
public:
    // Keeps a reference to the text, which must outlive the comparer and stand at its start. The
    // buffer may fail to allocate, so has_memory() has to be asked before the first write.
    explicit TextComparer(ByteSource& text) : text_(text), buffer_(allocate_array<std::uint8_t>(kBufferSize)) {}

    bool has_memory() const { return buffer_ != nullptr; }
    bool differs() const { return differs_; }
    bool read_failed() const { return read_failed_; }

    // Returns false at the first difference, which tells the writer to stop. It returns true when
    // every folded byte of this piece matched; text left over after the last piece is found only
    // by ends_alike().
    bool write(const std::uint8_t* p, std::size_t count) override {
        const std::uint8_t* const end = p + count;
        while (p < end) {
            // Raw bytes may be compared only when both sides are in the same folding state: no
            // folded text byte still queued, and a CR pending on both or on neither. Otherwise LF
            // against CR LF would count as a difference. The shortcut also needs unread text in
            // the buffer; when there is none, the slow path below refills it.
            if (queued_ == 0 && reference_cr_ == text_cr_ && at_ < filled_) {
                std::size_t run = static_cast<std::size_t>(end - p);
                if (run > filled_ - at_) run = filled_ - at_;
                const std::size_t equal = common_prefix(p, buffer_.get() + at_, run);
                if (equal != 0) {
                    // After an equal run the pending state depends on its last byte alone, so both
                    // flags are set from it. A CR ending the run waits on both sides for the byte
                    // that follows.
                    reference_cr_ = text_cr_ = p[equal - 1] == '\r';
                    p += equal;
                    at_ += equal;
                    continue;
                }
            }
            std::uint8_t folded[2];
            // One reference byte at a time. It may fold to nothing (a CR that now waits), and then
            // no text byte is taken, so the two sides may be out of step until the next turn.
            const std::size_t n = fold_line_end(reference_cr_, *p++, folded);
            for (std::size_t i = 0; i < n; ++i) {
                if (!compare(folded[i])) return false;
            }
        }
        return true;
    }

    // After the reference's last byte: whether the text ends there too.
    bool ends_alike() {
        // A CR as the reference's last byte is still waiting and has not been compared, so it is
        // flushed first. The text's own last CR is flushed by next_text_byte().
        if (reference_cr_ && !compare('\r')) return false;
        return next_text_byte() == kEnd && !read_failed_;
    }

private:
    static constexpr std::size_t kBufferSize = std::size_t{64} << 10;
    static constexpr int kEnd = -1;

    static std::size_t common_prefix(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
        // Tries the whole run with memcmp first, as long equal runs are the usual case for a
        // matching text. The loop below needs no bound, because a difference is then known to lie
        // within n bytes.
        if (std::memcmp(a, b, n) == 0) return n;
        std::size_t i = 0;
        while (a[i] == b[i]) ++i;
        return i;
    }

    bool compare(std::uint8_t byte) {
        // kEnd is -1 and equals no byte, so a text that ends early, or whose read fails, also sets
        // differs_. That is why callers look at read_failed() before they trust a difference.
        if (next_text_byte() == byte) return true;
        differs_ = true;
        return false;
    }

    // The text's next byte, line ends folded; kEnd at its end (or a failed read).
    int next_text_byte() {
        while (queued_ == 0) {
            if (at_ == filled_ && !fill()) {
                // At the end a CR still pending is a real byte of the text. It is given out once,
                // and the next call returns kEnd.
                if (!text_cr_) return kEnd;
                text_cr_ = false;
                return '\r';
            }
            // Folding a CR queues nothing, so the loop goes on to the following byte. Folding CR
            // and 'A' queues two bytes, of which the second is returned by the next call without
            // reading further.
            queued_ = fold_line_end(text_cr_, buffer_[at_++], queue_);
            taken_ = 0;
        }
        --queued_;
        return queue_[taken_++];
    }

    bool fill() {
        // Once the source has ended or failed it is not read again, so kEnd can be asked for
        // repeatedly.
        if (ended_) return false;
        const std::ptrdiff_t got = text_.read(buffer_.get(), kBufferSize);
        // 0 is the end of the text and a negative count a failed read. A short positive count is
        // just a smaller buffer fill. Overwriting the buffer loses nothing, since fill() is called
        // only when at_ has reached filled_.
        if (got <= 0) {
            read_failed_ = got < 0;
            ended_ = true;
            return false;
        }
        at_ = 0;
        filled_ = static_cast<std::size_t>(got);
        return true;
    }

    ByteSource& text_;
    HeapArray<std::uint8_t> buffer_;
    std::size_t at_ = 0;
    std::size_t filled_ = 0;
    bool ended_ = false;
    bool read_failed_ = false;
    bool reference_cr_ = false;
    bool text_cr_ = false;
    std::uint8_t queue_[2] = {};  // the text's folded bytes not yet compared
    std::size_t queued_ = 0;
    std::size_t taken_ = 0;
    bool differs_ = false;
};

}  // namespace

// Section and entry names share one table. Each newly added name also gets a slot in
// first_section_, so the two stay parallel and a name's index can be used directly in both.
std::int32_t ReferenceIndex::add_name(const BiniWalk& walk, std::uint32_t offset, std::uint32_t& index) {
    const BlockString name = walk.string_at(offset);
    StringTable::Found found{};
    if (!names_.find_or_add(name.bytes, name.size, 0, found)) return INICODEC_OUT_OF_MEMORY;
    index = found.index;
    if (found.added && !first_section_.push(kNoMatch)) return INICODEC_OUT_OF_MEMORY;
    return INICODEC_OK;
}

std::int32_t ReferenceIndex::load(const std::uint8_t* data, std::size_t size) {
    // Only the pointer is kept. reads_as_its_text(), list_value_types() and holds_spaced_string()
    // read these bytes later, so they must stay in place and unchanged as long as the index is
    // used.
    data_ = data;
    size_ = size;
    MemorySource source(data, size);
    HeapObject<BiniWalk> walk = make_object<BiniWalk>(source);
    if (walk == nullptr) return INICODEC_OUT_OF_MEMORY;
    std::int32_t result = walk->open();
    // The entry being read, for its text where it spans lines.
    HeapArray<BiniRecord> values = allocate_array<BiniRecord>(kMaxValuesPerEntry);
    if (values == nullptr) return INICODEC_OUT_OF_MEMORY;
    // Lent to append_values_text() and add_entry_splits(), which look strings up through it. It is
    // cleared after the loop because the walk is destroyed when load() returns.
    walk_ = walk.get();
    BlockString entry_name{nullptr, 0};
    std::size_t wanted = 0, got = 0;
    bool holds_lf = false;
    BiniRecord record;
    while (result == INICODEC_OK) {
        const BiniWalk::Step step = walk->next(record);
        if (step == BiniWalk::Step::kEnd) break;
        if (step == BiniWalk::Step::kFault) {
            result = walk->result();
            break;
        }
        std::uint32_t name = 0;
        switch (record.kind) {
            case BiniPlace::kSection: {
                result = add_name(*walk, record.name, name);
                // The section's entries follow it directly, so the present size of entries_ is the
                // index of its first one. Entries find their values in types_ in the same way.
                // next_same stays kNoMatch until link_same_names().
                if (result == INICODEC_OK &&
                    !sections_.push({name, kNoMatch, static_cast<std::uint32_t>(entries_.size()), record.count})) {
                    result = INICODEC_OUT_OF_MEMORY;
                }
                const BlockString heading = walk->string_at(record.name);
                // A heading that holds LF spans several lines of the text, so its full form,
                // brackets included, is kept to be recognised there. The flag true marks a
                // section, and the number is its index in sections_.
                if (result == INICODEC_OK && holds_line_feed(heading)) {
                    span_.clear();
                    if (!span_.push('[') || !span_.append(heading.bytes, heading.size) || !span_.push(']') ||
                        !spans_.add(span_.data(), span_.size(), true,
                                    static_cast<std::uint32_t>(sections_.size() - 1))) {
                        result = INICODEC_OUT_OF_MEMORY;
                    }
                }
                break;
            }
            case BiniPlace::kEntry:
                result = add_name(*walk, record.name, name);
                if (result == INICODEC_OK &&
                    !entries_.push({name, kNoMatch, static_cast<std::uint32_t>(types_.size()), record.count})) {
                    result = INICODEC_OUT_OF_MEMORY;
                }
                entry_name = walk->string_at(record.name);
                holds_lf = holds_line_feed(entry_name);
                wanted = record.count;
                got = 0;
                // An entry without values has no value record after it to complete it, so its span
                // is added here. The others are added when their last value arrives.
                if (result == INICODEC_OK && wanted == 0 && !add_entry_span(entry_name, nullptr, 0, holds_lf)) {
                    result = INICODEC_OUT_OF_MEMORY;
                }
                break;
            default:
                // One type is pushed for each value, so a value's index in types_ serves as its
                // number throughout the index. The push must come before note_spaced_string(),
                // which takes the number from types_.size() - 1.
                if (!types_.push(record.type)) result = INICODEC_OUT_OF_MEMORY;
                if (result == INICODEC_OK && record.type == kBiniString) result = note_spaced_string(*walk, record);
                if (record.type == kBiniString && holds_line_feed(walk->string_at(record.datum))) holds_lf = true;
                values[got] = record;
                // The count goes up only while nothing has failed. When the last value is in,
                // entries_ still ends with this entry, which both helpers rely on when they record
                // its index.
                if (result == INICODEC_OK && ++got == wanted &&
                    (!add_entry_span(entry_name, values.get(), got, holds_lf) ||
                     !add_entry_splits(values.get(), got))) {
                    result = INICODEC_OUT_OF_MEMORY;
                }
                break;
        }
    }
    walk_ = nullptr;
    if (result == INICODEC_OK) {
        if (!link_same_names()) result = INICODEC_OUT_OF_MEMORY;
    } else {
        // Copied out now, as the walk that holds the fault goes away on return.
        fault_ = walk->fault();
    }
    return result;
}

// Joins the values with ", " into out. If sizes is given, it receives each value's length without
// the separators: the integer 1 and the string "a, b" give "1, a, b" with sizes 1 and 4. On
// failure out may hold part of the text.
bool ReferenceIndex::append_values_text(const BiniRecord* values, std::size_t count, PlainArray<std::uint8_t>& out,
                                        std::uint32_t* sizes) const {
    char number[kMaxNumberText];
    for (std::size_t i = 0; i < count; ++i) {
        const BiniRecord& value = values[i];
        if (i != 0 && !out.append(reinterpret_cast<const std::uint8_t*>(", "), 2)) return false;
        const std::size_t from = out.size();
        if (value.type == kBiniString) {
            const BlockString text = walk_->string_at(value.datum);
            if (!out.append(text.bytes, text.size)) return false;
        } else {
            float single;
            // A number's datum holds its bits: those of an integer are cast, those of a float are
            // copied into one. For an integer the copied float goes unused.
            std::memcpy(&single, &value.datum, sizeof single);
            const std::size_t size = value.type == kBiniInteger
                                         ? format_int(static_cast<std::int32_t>(value.datum), number)
                                         : format_float(single, number);
            if (!out.append(reinterpret_cast<const std::uint8_t*>(number), size)) return false;
        }
        if (sizes != nullptr) sizes[i] = static_cast<std::uint32_t>(out.size() - from);
    }
    return true;
}

bool ReferenceIndex::add_entry_span(const BlockString& name, const BiniRecord* values, std::size_t count,
                                    bool holds_lf) {
    // Entries on a single line are found by name, so only those whose name or a string value holds
    // LF are kept, as "name = a, b". An entry with no values is its name alone.
    if (!holds_lf) return true;
    span_.clear();
    if (!span_.append(name.bytes, name.size)) return false;
    if (count != 0 && !span_.append(reinterpret_cast<const std::uint8_t*>(" = "), 3)) return false;
    return append_values_text(values, count, span_, nullptr) &&
           spans_.add(span_.data(), span_.size(), false, static_cast<std::uint32_t>(entries_.size() - 1));
}

// Finds entries whose written text would be split into more values than the record has, because a
// string value holds ", ". Their joined text and value sizes are kept, so that the same line can
// later be divided as the reference divides it.
bool ReferenceIndex::add_entry_splits(const BiniRecord* values, std::size_t count) {
    // The 255th value takes the rest of the line: a ", " there splits nothing.
    bool splits = false;
    for (std::size_t i = 0; i < count && i + 1 < kMaxValuesPerEntry && !splits; ++i) {
        if (values[i].type != kBiniString) continue;
        const BlockString text = walk_->string_at(values[i].datum);
        for (std::size_t at = 0; at + 1 < text.size && !splits; ++at) {
            splits = text.bytes[at] == ',' && text.bytes[at + 1] == ' ';
        }
    }
    if (!splits) return true;
    // The offsets are taken before anything is appended. Entries come in rising order, so splits_
    // ends up sorted by entry and entry_splits() can search it by halves.
    const EntrySplits kept{static_cast<std::uint32_t>(entries_.size() - 1), split_text_.size(), 0, split_sizes_.size(),
                           count};
    // The sizes array is grown first and its data pointer taken only afterwards, since growing may
    // move it. Values "x" and "a, b" store the 7 bytes "x, a, b" and the sizes 1 and 4.
    if (!split_sizes_.append_zeros(count) ||
        !append_values_text(values, count, split_text_, split_sizes_.data() + kept.sizes_at)) {
        return false;
    }
    EntrySplits done = kept;
    done.text_size = split_text_.size() - kept.text_at;
    return splits_.push(done);
}

std::int32_t ReferenceIndex::note_spaced_string(const BiniWalk& walk, const BiniRecord& record) {
    const BlockString text = walk.string_at(record.datum);
    // Only strings ending in a space or tab are noted; an empty one has no last byte to look at.
    if (text.size == 0 || (text.bytes[text.size - 1] != ' ' && text.bytes[text.size - 1] != '\t')) return INICODEC_OK;
    // Turns the string's place in the walk's block into an offset from data_, so it can be
    // compared after the walk is gone. The value numbers rise from call to call, which keeps
    // spaced_strings_ sorted for the search in holds_spaced_string().
    const std::size_t at = walk.string_block_offset() + static_cast<std::size_t>(text.bytes - walk.block());
    const auto value = static_cast<std::uint32_t>(types_.size() - 1);
    return spaced_strings_.push({value, at, text.size}) ? INICODEC_OK : INICODEC_OUT_OF_MEMORY;
}

// Chains each section to the next of its name, and each entry to the next
// of its name in its section, from the last one back.
bool ReferenceIndex::link_same_names() {
    PlainArray<std::uint32_t> next_entry, entry_section;
    if (!next_entry.append_zeros(names_.count()) || !entry_section.append_zeros(names_.count())) return false;
    // Going backwards, the slot for a name holds the nearest later section of that name. With
    // sections A, B, A, section 2 gets kNoMatch and section 0 gets 2, and first_section_ ends with
    // 0 for A and 1 for B.
    for (std::size_t s = sections_.size(); s-- != 0;) {
        Section& section = sections_[s];
        section.next_same = first_section_[section.name];
        first_section_[section.name] = static_cast<std::uint32_t>(s);
        // The stamp tells whether next_entry was set in this section, so the arrays need no
        // clearing between sections. It is the index plus 1 because 0, the initial content, must
        // mean no section.
        const auto stamp = static_cast<std::uint32_t>(s + 1);
        for (std::uint32_t e = section.first_entry + section.entries; e-- != section.first_entry;) {
            Entry& entry = entries_[e];
            entry.next_same = entry_section[entry.name] == stamp ? next_entry[entry.name] : kNoMatch;
            next_entry[entry.name] = e;
            entry_section[entry.name] = stamp;
        }
    }
    return true;
}

std::int32_t ReferenceIndex::reads_as_its_text(ByteSource& text, bool& same) const {
    same = false;
    HeapObject<TextComparer> comparer = make_object<TextComparer>(text);
    if (comparer == nullptr || !comparer->has_memory()) return INICODEC_OUT_OF_MEMORY;
    MemorySource reference(data_, size_);
    // Writes the reference out as text straight into the comparer, which stops the conversion at
    // the first difference, so an unlike text is usually read only in part.
    const std::int32_t result = convert_bini(reference, *comparer);
    // Has to come before the result is judged: a failed read looks like a difference to the
    // comparer and would otherwise be reported as an unlike text.
    if (comparer->read_failed()) return INICODEC_INPUT_ERROR;
    if (result == INICODEC_OUT_OF_MEMORY) return result;
    // Any other result than 0 is a difference: the index was made from a
    // reference that decodes whole.
    same = result == INICODEC_OK && !comparer->differs() && comparer->ends_alike();
    // ends_alike() may have read more of the text, so a failure is checked for once more.
    if (comparer->read_failed()) return INICODEC_INPUT_ERROR;
    // The text is rewound, whether alike or not, so that it can be read from the start. The error
    // returns above leave it where reading stopped.
    return text.seek(0) ? INICODEC_OK : INICODEC_INPUT_ERROR;
}

namespace {

std::uint64_t line_feeds(const BlockString& text) {
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < text.size; ++i) count += text.bytes[i] == '\n';
    return count;
}

}  // namespace

// Calls tell once for each entry that has values, with the line the entry starts on. The value
// array and the number texts are reused for the next entry, so the callback must copy what it
// wants to keep.
std::int32_t ReferenceIndex::list_value_types(EntryTypes tell, void* context) const {
    MemorySource source(data_, size_);
    HeapObject<BiniWalk> walk = make_object<BiniWalk>(source);
    HeapArray<char> numbers = allocate_array<char>(kMaxValuesPerEntry * kMaxNumberText);
    HeapArray<PackValue> values = allocate_array<PackValue>(kMaxValuesPerEntry);
    if (walk == nullptr || numbers == nullptr || values == nullptr) return INICODEC_OUT_OF_MEMORY;
    // Loaded whole before: only memory can fail now.
    if (walk->open() != INICODEC_OK) return INICODEC_OUT_OF_MEMORY;
    // Lines as BINIToFile writes the records: each name and string holding
    // LF takes more than one.
    std::uint64_t line = 1, entry_line = 0;
    bool first_section = true;
    BlockString name{nullptr, 0};
    std::size_t wanted = 0, got = 0;
    BiniRecord record;
    while (walk->next(record) == BiniWalk::Step::kRecord) {
        switch (record.kind) {
            case BiniPlace::kSection:
                if (!first_section) ++line;  // the blank line after a section
                first_section = false;
                line += 1 + line_feeds(walk->string_at(record.name));
                break;
            case BiniPlace::kEntry:
                name = walk->string_at(record.name);
                // Taken before the name's own line feeds are added, so it is the entry's first
                // line even where the name or values span several.
                entry_line = line;
                line += 1 + line_feeds(name);
                wanted = record.count;
                got = 0;
                break;
            default: {
                PackValue& value = values[got];
                value.type = record.type;
                // Each value has its own stretch of the buffer, as all numbers of an entry must
                // stay readable until tell is called.
                char* const scratch = numbers.get() + got * kMaxNumberText;
                if (record.type == kBiniString) {
                    const BlockString text = walk->string_at(record.datum);
                    value.text = text.bytes;
                    value.size = text.size;
                    line += line_feeds(text);
                } else {
                    float single;
                    std::memcpy(&single, &record.datum, sizeof single);
                    value.size = record.type == kBiniInteger
                                     ? format_int(static_cast<std::int32_t>(record.datum), scratch)
                                     : format_float(single, scratch);
                    value.text = reinterpret_cast<const std::uint8_t*>(scratch);
                }
                if (++got == wanted) tell(context, entry_line, name, values.get(), got);
                break;
            }
        }
    }
    // The loop ends at a fault as well as at the end; the walk's result tells the two apart.
    return walk->result() == INICODEC_OK ? INICODEC_OK : INICODEC_OUT_OF_MEMORY;
}

// On success text and sizes point into the index and hold as long as it is unchanged. On false the
// outputs are left as they were.
bool ReferenceCursor::entry_splits(std::uint32_t entry, Line& text, const std::uint32_t*& sizes,
                                   std::size_t& count) const {
    if (entry == kNoMatch) return false;
    const PlainArray<ReferenceIndex::EntrySplits>& splits = index_->splits_;
    const ReferenceIndex::EntrySplits* const end = splits.data() + splits.size();
    const ReferenceIndex::EntrySplits* const found =
        std::lower_bound(splits.data(), end, entry,
                         [](const ReferenceIndex::EntrySplits& s, std::uint32_t wanted) { return s.entry < wanted; });
    if (found == end || found->entry != entry) return false;
    text = {index_->split_text_.data() + found->text_at, found->text_size};
    sizes = index_->split_sizes_.data() + found->sizes_at;
    count = found->count;
    return true;
}

// Copies what a walk uses up, so the index itself stays unchanged and several cursors can go over
// it independently. The index must outlive the cursor.
bool ReferenceCursor::start(const ReferenceIndex& index) {
    index_ = &index;
    const std::size_t names = index.names_.count();
    next_section_.clear();
    next_entry_.clear();
    entry_section_.clear();
    if (!next_section_.append(index.first_section_.data(), names) || !next_entry_.append_zeros(names) ||
        !entry_section_.append_zeros(names)) {
        return false;
    }
    restart();
    return true;
}

void ReferenceCursor::restart() {
    const std::size_t names = next_section_.size();
    // Without names the arrays are empty, and memcpy and memset must not be given a null pointer
    // even for a size of 0.
    if (names != 0) {
        std::memcpy(next_section_.data(), index_->first_section_.data(), names * sizeof(std::uint32_t));
        // Old stamps would make enter_section() skip entries as already met and keep positions
        // moved on by the previous pass. next_entry_ needs no reset, as it is read only where the
        // stamp matches.
        std::memset(entry_section_.data(), 0, names * sizeof(std::uint32_t));
    }
    section_ = kNoMatch;
}

// Matches sections of one name in order: the text's second [A] gets the reference's second A. When
// they have run out, or the name is unknown, section_ is kNoMatch and the entries that follow
// match nothing.
void ReferenceCursor::enter_section(const std::uint8_t* name, std::size_t size) {
    section_ = kNoMatch;
    StringTable::Found found{};
    if (!index_->names_.find(name, size, found)) return;
    section_ = next_section_[found.index];
    if (section_ == kNoMatch) return;
    const ReferenceIndex::Section& section = index_->sections_[section_];
    next_section_[found.index] = section.next_same;
    // Each section is handed out at most once in a pass, because its chain moves on, so its stamp
    // cannot be left over from an earlier entry into it.
    const auto stamp = section_ + 1;
    for (std::uint32_t e = section.first_entry; e != section.first_entry + section.entries; ++e) {
        const std::uint32_t entry_name = index_->entries_[e].name;
        // Keeps the first entry of each name as the starting point; later ones are reached through
        // next_same.
        if (entry_section_[entry_name] == stamp) continue;  // a later one of a name met already
        next_entry_[entry_name] = e;
        entry_section_[entry_name] = stamp;
    }
}

std::uint32_t ReferenceCursor::enter_entry(const std::uint8_t* name, std::size_t size) {
    if (section_ == kNoMatch) return kNoMatch;
    StringTable::Found found{};
    // The stamp check rejects names known only from other sections, whose next_entry_ slot belongs
    // to a section entered before.
    if (!index_->names_.find(name, size, found) || entry_section_[found.index] != section_ + 1) return kNoMatch;
    const std::uint32_t entry = next_entry_[found.index];
    // Moves on to the next entry of the name. If the reference section has k twice, the first two
    // calls for k return those entries in order and a third returns kNoMatch.
    if (entry != kNoMatch) next_entry_[found.index] = index_->entries_[entry].next_same;
    return entry;
}

// Looks ahead only: it returns what enter_section() would match for this name, without using it
// up.
std::uint32_t ReferenceCursor::next_section(const std::uint8_t* name, std::size_t size) const {
    StringTable::Found found{};
    return index_->names_.find(name, size, found) ? next_section_[found.index] : kNoMatch;
}

// The same look ahead for entries, within the section entered last.
std::uint32_t ReferenceCursor::next_entry(const std::uint8_t* name, std::size_t size) const {
    StringTable::Found found{};
    if (section_ == kNoMatch || !index_->names_.find(name, size, found) ||
        entry_section_[found.index] != section_ + 1) {
        return kNoMatch;
    }
    return next_entry_[found.index];
}

// Returns 0 where the entry is unmatched or has fewer values than place, counted from 0.
std::uint8_t ReferenceCursor::type_at(std::uint32_t entry, std::size_t place) const {
    if (entry == kNoMatch) return 0;
    const ReferenceIndex::Entry& found = index_->entries_[entry];
    return place < found.values ? index_->types_[found.first_value + place] : 0;
}

// Whether the reference has, at this very place, a string with exactly these bytes, its trailing
// spaces and tabs included. Strings without such an ending are not in the list and give false.
bool ReferenceCursor::holds_spaced_string(std::uint32_t entry, std::size_t place, const std::uint8_t* text,
                                          std::size_t size) const {
    if (entry == kNoMatch || place >= index_->entries_[entry].values) return false;
    const auto value = static_cast<std::uint32_t>(index_->entries_[entry].first_value + place);
    const PlainArray<ReferenceIndex::SpacedString>& strings = index_->spaced_strings_;
    const ReferenceIndex::SpacedString* const end = strings.data() + strings.size();
    const ReferenceIndex::SpacedString* const found =
        std::lower_bound(strings.data(), end, value,
                         [](const ReferenceIndex::SpacedString& s, std::uint32_t wanted) { return s.value < wanted; });
    return found != end && found->value == value && found->size == size &&
           std::memcmp(index_->data_ + found->at, text, size) == 0;
}

}  // namespace packing
}  // namespace inicodec
