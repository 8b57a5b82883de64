// BINI as JSON packed back to BINI, in one reading: the JSON is read by a
// reader of its one shape (so nesting is bounded by the shape, never by the
// input), its records kept in memory with string values as string indices
// and its strings in the packers' string table; then the header, the records
// and the canonical string block are written, in file order.
#include "json_pack.h"

#include "bini/records.h"
#include "frame/file_io.h"
#include "frame/memory.h"
#include "frame/streams.h"
#include "frame/utf8.h"
#include "inicodec.h"
#include "pack/number_parse.h"
#include "pack/string_table.h"

#include <cstdio>
#include <cstring>

namespace inicodec {
namespace {

using namespace packing;

constexpr std::size_t kInputBufferSize = std::size_t{64} << 10;
constexpr std::size_t kOutputBufferSize = std::size_t{64} << 10;

// A place in the input, counted from 1.
struct Place {
    std::uint64_t line;
    std::uint64_t column;
};

// The input's bytes one at a time, with the place of the next one, from a
// window of the binary reader's buffer. A column is a character: UTF-8
// continuation bytes do not count.
class JsonInput {
public:
    explicit JsonInput(ByteSource& source) : reader_(source, kInputBufferSize) {}

    bool has_memory() const { return reader_.has_memory(); }

    // The next byte, or -1 at the end of the input or after a read error.
    int peek() {
        if (at_ == size_ && !next_window()) return -1;
        return window_[at_];
    }
    // Steps past the byte peek() gave.
    void skip() {
        const std::uint8_t c = window_[at_++];
        if (c == '\n') {
            ++line_;
            column_ = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column_;
        }
    }
    // The window's bytes from the next one on, at least one unless at the
    // end; skip_run(count) steps past `count` of them that hold no LF and
    // no UTF-8 continuation byte.
    const std::uint8_t* run(std::size_t& available) {
        available = peek() < 0 ? 0 : size_ - at_;
        return window_ + at_;
    }
    void skip_run(std::size_t count) {
        at_ += count;
        column_ += count;
    }

    Place place() const { return {line_, column_}; }
    bool failed() const { return reader_.failed(); }

private:
    bool next_window() {
        reader_.skip(size_);
        window_ = reader_.peek(kInputBufferSize, size_);
        at_ = 0;
        return size_ != 0;
    }

    BinaryReader reader_;
    const std::uint8_t* window_ = nullptr;
    std::size_t at_ = 0;
    std::size_t size_ = 0;
    std::uint64_t line_ = 1;
    std::uint64_t column_ = 1;
};

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A hex digit's value, or -1.
int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::uint32_t code, std::uint8_t (&bytes)[4], std::size_t& size) {
    if (code < 0x80) {
        bytes[0] = static_cast<std::uint8_t>(code);
        size = 1;
    } else if (code < 0x800) {
        bytes[0] = static_cast<std::uint8_t>(0xC0 | code >> 6);
        bytes[1] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
        size = 2;
    } else if (code < 0x10000) {
        bytes[0] = static_cast<std::uint8_t>(0xE0 | code >> 12);
        bytes[1] = static_cast<std::uint8_t>(0x80 | (code >> 6 & 0x3F));
        bytes[2] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
        size = 3;
    } else {
        bytes[0] = static_cast<std::uint8_t>(0xF0 | code >> 18);
        bytes[1] = static_cast<std::uint8_t>(0x80 | (code >> 12 & 0x3F));
        bytes[2] = static_cast<std::uint8_t>(0x80 | (code >> 6 & 0x3F));
        bytes[3] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
        size = 4;
    }
}

// The keys each object of the shape takes, as bits of a mask.
enum Key : unsigned {
    kSectionsKey = 1,
    kNameKey = 2,
    kEntriesKey = 4,
    kValuesKey = 8,
    kHexKey = 16,
    kFloatKey = 32,
};

struct KeyName {
    Key key;
    const char* text;
};
constexpr KeyName kKeyNames[] = {{kSectionsKey, "sections"}, {kNameKey, "name"}, {kEntriesKey, "entries"},
                                 {kValuesKey, "values"},     {kHexKey, "hex"},   {kFloatKey, "float"}};

const char* key_text(Key key) {
    for (const KeyName& known : kKeyNames) {
        if (known.key == key) return known.text;
    }
    return "";
}

// An entry name met before its section's: placed once the section's name
// is, so that names are placed in file order whatever the keys' order.
struct PendingName {
    std::size_t record;  // the entry record's offset in the kept records
    std::uint32_t index;
    Place place;
};

// The packer: reads the JSON whole, then writes the BINI.
class JsonPacker {
public:
    JsonPacker(ByteSource& input, JsonFault& fault, const PackLimits& limits)
        : in_(input), fault_(fault), limits_(limits) {
        records_.prefer_large_pages();
    }

    // Reads the JSON: INICODEC_OK, or the result of its first fault.
    std::int32_t read() {
        if (!in_.has_memory()) return INICODEC_OUT_OF_MEMORY;
        if (!file()) return result_;
        std::uint32_t past = 0;
        if (!place_value_strings(strings_, value_order_, names_size_, limits_.offset_limit, past)) {
            refuse(first_places_[past],
                   "the strings pass the 32-bit offsets that reach them (4 GiB): this one starts past them");
            return result_;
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
    // ---- Faults ----

    // Stops the reading with `cause` at `place`: a refusal, unless the input
    // failed to read (its end is then no fault of the JSON's).
    bool refuse(Place place, const char* cause) {
        if (in_.failed()) return stop(INICODEC_INPUT_ERROR);
        fault_.line = place.line;
        fault_.column = place.column;
        std::snprintf(fault_.cause, sizeof fault_.cause, "%s", cause);
        return stop(kJsonNotPackable);
    }

    // "expected `what`, found" the next byte, at the next byte.
    bool expected(const char* what) {
        const Place place = in_.place();
        const int c = in_.peek();
        char found[32];
        if (c < 0) {
            std::snprintf(found, sizeof found, "the end of the input");
        } else if (c == '"') {
            std::snprintf(found, sizeof found, "a string");
        } else if (c == '-' || is_digit(c)) {
            std::snprintf(found, sizeof found, "a number");
        } else if (c > 0x20 && c < 0x7F) {
            std::snprintf(found, sizeof found, "'%c'", c);
        } else {
            std::snprintf(found, sizeof found, "byte 0x%02x", static_cast<unsigned>(c));
        }
        char cause[kJsonCauseSize];
        std::snprintf(cause, sizeof cause, "expected %s, found %s", what, found);
        return refuse(place, cause);
    }

    // expected() of `format` with `what` in it: built only for a refusal.
    bool expected(const char* format, const char* what) {
        char text[96];
        std::snprintf(text, sizeof text, format, what);
        return expected(text);
    }

    bool stop(std::int32_t result) {
        result_ = result;
        return false;
    }
    bool no_memory() { return stop(INICODEC_OUT_OF_MEMORY); }

    // ---- Tokens ----

    void space() {
        for (int c = in_.peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = in_.peek()) in_.skip();
    }

    // Skips whitespace and then `c`; else refuses, expecting `format` of `what`.
    bool take(char c, const char* format, const char* what = "") {
        space();
        if (in_.peek() != c) return expected(format, what);
        in_.skip();
        return true;
    }

    // After a member or item: whitespace, then ',' (`more`) or `close`,
    // whose place is kept in close_; else refuses, expecting `format` of `what`.
    bool next_or_close(char close, const char* format, const char* what, bool& more) {
        space();
        const int c = in_.peek();
        if (c == ',' || c == close) {
            close_ = in_.place();
            in_.skip();
            more = c == ',';
            return true;
        }
        return expected(format, what);
    }

    // One UTF-8 character whose lead byte is next, appended to `out`.
    bool utf8_character(PlainArray<std::uint8_t>& out) {
        const Place place = in_.place();
        const char* const cause = "invalid UTF-8 in a string (bytes that are not UTF-8 are written {\"hex\": ...})";
        std::uint8_t bytes[4] = {static_cast<std::uint8_t>(in_.peek()), 0, 0, 0};
        Utf8Lead form{};
        if (!utf8_lead(bytes[0], form)) return refuse(place, cause);
        in_.skip();
        for (std::size_t k = 1; k <= form.continuations; ++k) {
            const int c = in_.peek();
            if (c < 0 || !utf8_continues(form, k, static_cast<std::uint8_t>(c))) return refuse(place, cause);
            bytes[k] = static_cast<std::uint8_t>(c);
            in_.skip();
        }
        return out.append(bytes, form.continuations + 1) || no_memory();
    }

    // Four hex digits after "\u".
    bool hex4(Place escape, std::uint32_t& code) {
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_value(in_.peek());
            if (digit < 0) return refuse(escape, "expected four hex digits after \\u");
            code = code << 4 | static_cast<std::uint32_t>(digit);
            in_.skip();
        }
        return true;
    }

    // An escape, its backslash next, appended to `out` as UTF-8.
    bool escape(PlainArray<std::uint8_t>& out) {
        const Place place = in_.place();
        in_.skip();
        const int c = in_.peek();
        std::uint8_t byte = 0;
        switch (c) {
            case '"':
                byte = '"';
                break;
            case '\\':
                byte = '\\';
                break;
            case '/':
                byte = '/';
                break;
            case 'b':
                byte = '\b';
                break;
            case 'f':
                byte = '\f';
                break;
            case 'n':
                byte = '\n';
                break;
            case 'r':
                byte = '\r';
                break;
            case 't':
                byte = '\t';
                break;
            case 'u':
                break;
            default:
                if (c < 0) return refuse(place, "the input ends inside an escape");
                return refuse(place, "unknown escape in a string (JSON has \\\" \\\\ \\/ \\b \\f \\n \\r \\t \\uXXXX)");
        }
        in_.skip();
        if (c != 'u') return out.push(byte) || no_memory();
        std::uint32_t code = 0;
        if (!hex4(place, code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return refuse(place,
                          "a low surrogate escape without a high one before it (bytes that are not UTF-8 are written "
                          "{\"hex\": ...})");
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (in_.peek() != '\\') return refuse(place, "a high surrogate escape without a low one after it");
            in_.skip();
            if (in_.peek() != 'u') return refuse(place, "a high surrogate escape without a low one after it");
            in_.skip();
            if (!hex4(place, low)) return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return refuse(place, "a high surrogate escape without a low one after it");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (code == 0) return refuse(place, "a string cannot hold a NUL byte (BINI strings end at one)");
        std::uint8_t bytes[4];
        std::size_t size = 0;
        append_utf8(code, bytes, size);
        return out.append(bytes, size) || no_memory();
    }

    // A JSON string, its '"' next, its bytes into `out`.
    bool string(PlainArray<std::uint8_t>& out) {
        out.clear();
        const Place start = in_.place();
        in_.skip();
        for (;;) {
            // Plain ASCII in bulk: most strings are nothing else.
            std::size_t available = 0;
            const std::uint8_t* run = in_.run(available);
            std::size_t plain = 0;
            while (plain < available && run[plain] >= 0x20 && run[plain] < 0x80 && run[plain] != '"' &&
                   run[plain] != '\\') {
                ++plain;
            }
            if (plain != 0) {
                if (!out.append(run, plain)) return no_memory();
                in_.skip_run(plain);
                continue;
            }
            const int c = in_.peek();
            if (c < 0) return refuse(start, "a string that is not closed before the end of the input");
            if (c == '"') {
                in_.skip();
                return true;
            }
            if (c == '\\') {
                if (!escape(out)) return false;
            } else if (c < 0x20) {
                if (c == 0) return refuse(in_.place(), "a string cannot hold a NUL byte (BINI strings end at one)");
                return refuse(in_.place(), "a control character in a string must be escaped (as \\n, \\t or \\u00XX)");
            } else if (!utf8_character(out)) {
                return false;
            }
        }
    }

    // The hex digits of {"hex": "..."}, its '"' next, as bytes into `out`.
    bool hex_string(PlainArray<std::uint8_t>& out) {
        out.clear();
        const Place start = in_.place();
        in_.skip();
        Place pair{0, 0};
        int high = -1;  // the first digit of a byte, once read
        for (;;) {
            const int c = in_.peek();
            if (c < 0) return refuse(start, "a string that is not closed before the end of the input");
            if (c == '"') {
                if (high >= 0) return refuse(in_.place(), "an odd number of hex digits: two make a byte");
                in_.skip();
                return true;
            }
            const int digit = hex_value(c);
            if (digit < 0) return expected("a hex digit (two make a byte)");
            if (high < 0) {
                pair = in_.place();
                high = digit;
            } else {
                const auto byte = static_cast<std::uint8_t>(high << 4 | digit);
                if (byte == 0) return refuse(pair, "a string cannot hold a NUL byte (BINI strings end at one)");
                if (!out.push(byte)) return no_memory();
                high = -1;
            }
            in_.skip();
        }
    }

    // ---- Objects ----

    // Reads an object whose '{' is next, of the keys in `allowed`, each at
    // most once: `member(key)` reads each one's value (after its ':'). With
    // `one_key` it holds exactly one of them, else all. `what` names the
    // object in messages ("a section"); `keys` lists its keys ("\"name\" or
    // \"entries\"").
    template <typename Member>
    bool object(unsigned allowed, bool one_key, const char* what, const char* keys, Member&& member) {
        in_.skip();
        unsigned seen = 0;
        char cause[kJsonCauseSize];
        for (bool more = true; more;) {
            space();
            if (in_.peek() == '}' && seen == 0 && !one_key) {
                close_ = in_.place();
                in_.skip();
                break;
            }
            if (in_.peek() != '"') {
                char wanted[96];
                std::snprintf(wanted, sizeof wanted, "%s as the key of %s", keys, what);
                return expected(wanted);
            }
            const Place at = in_.place();
            if (!string(scratch_)) return false;
            Key key = Key{};
            for (const KeyName& known : kKeyNames) {
                const std::size_t size = std::strlen(known.text);
                if ((allowed & known.key) != 0 && scratch_.size() == size &&
                    std::memcmp(scratch_.data(), known.text, size) == 0) {
                    key = known.key;
                }
            }
            if (key == Key{}) {
                std::snprintf(cause, sizeof cause, "expected %s as the key of %s, found another key", keys, what);
                return refuse(at, cause);
            }
            if ((seen & key) != 0) {
                std::snprintf(cause, sizeof cause, "a second \"%s\" in %s", key_text(key), what);
                return refuse(at, cause);
            }
            seen |= key;
            if (!take(':', "':' after the key")) return false;
            space();
            if (!member(key)) return false;
            if (!next_or_close('}', one_key ? "'}': %s holds one key" : "',' or '}' in %s", what, more)) return false;
            if (one_key && more) {
                std::snprintf(cause, sizeof cause, "expected '}': %s holds one key, found ','", what);
                return refuse(close_, cause);
            }
        }
        if (one_key || seen == allowed) return true;
        // Closed without a key it needs: told at its '}'.
        for (const KeyName& known : kKeyNames) {
            if ((allowed & ~seen & known.key) == 0) continue;
            std::snprintf(cause, sizeof cause, "%s needs \"%s\"", what, known.text);
            return refuse(close_, cause);
        }
        return true;
    }

    // ---- The shape ----

    bool file() {
        // A byte-order mark before the JSON is skipped.
        if (in_.peek() == 0xEF) {
            const Place at = in_.place();
            for (const int mark : {0xEF, 0xBB, 0xBF}) {
                if (in_.peek() != mark) return refuse(at, "expected '{' to open the file's object, found byte 0xef");
                in_.skip();
            }
        }
        space();
        if (in_.peek() != '{') return expected("'{' to open the file's object");
        if (!object(kSectionsKey, false, "the file's object", "\"sections\"", [this](Key) { return sections(); })) {
            return false;
        }
        space();
        return in_.peek() < 0 && !in_.failed() ? true : expected("the end of the input after the file's object");
    }

    // A list whose '[' comes next: `item()` reads each item, its first byte
    // next; `what` names the list in messages, `after` its items.
    template <typename Item>
    bool list(const char* what, const char* after, Item&& item) {
        if (!take('[', "'[' to open the list of %s", what)) return false;
        space();
        if (in_.peek() == ']') {
            in_.skip();
            return true;
        }
        for (bool more = true; more;) {
            space();
            if (!item() || !next_or_close(']', "',' or ']' after %s", after, more)) return false;
        }
        return true;
    }

    bool sections() {
        return list("sections", "a section", [this] { return section(); });
    }

    bool section() {
        if (in_.peek() != '{') return expected("'{' to open a section");
        section_at_ = records_.size();
        entries_ = 0;
        section_named_ = false;
        pending_.clear();
        if (!add_record(kSectionRecordSize, in_.place())) return false;
        std::uint32_t offset = 0;
        const bool read = object(kNameKey | kEntriesKey, false, "a section", "\"name\" or \"entries\"", [&](Key key) {
            if (key == kEntriesKey) return entries();
            std::uint32_t index = 0;
            const Place at = in_.place();
            if (!name("a string for the section's name", at, index) || !place_name_at(index, at, offset)) return false;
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
        return list("a section's entries", "an entry", [this] { return entry(); });
    }

    bool entry() {
        if (in_.peek() != '{') return expected("'{' to open an entry");
        const Place start = in_.place();
        if (++entries_ > limits_.entries_per_section) {
            char cause[kJsonCauseSize];
            std::snprintf(cause, sizeof cause, "a section holds at most %llu entries",
                          static_cast<unsigned long long>(limits_.entries_per_section));
            return refuse(start, cause);
        }
        const std::size_t entry_at = records_.size();
        if (!add_record(kEntryRecordSize, start)) return false;
        std::uint32_t offset = 0;
        std::size_t values = 0;
        const bool read = object(kNameKey | kValuesKey, false, "an entry", "\"name\" or \"values\"", [&](Key key) {
            if (key == kValuesKey) return entry_values(values);
            std::uint32_t index = 0;
            const Place at = in_.place();
            if (!name("a string for the entry's name", at, index)) return false;
            if (section_named_) return place_name_at(index, at, offset);
            return pending_.push({entry_at, index, at}) || no_memory();
        });
        if (!read) return false;
        std::uint8_t* const record = records_.data() + entry_at;
        // A pending name's offset is stored once its section's name is placed.
        store_entry_head(record, static_cast<std::uint16_t>(offset), static_cast<std::uint8_t>(values));
        return true;
    }

    bool entry_values(std::size_t& count) {
        return list("an entry's values", "a value", [&] {
            if (count == kMaxValuesPerEntry) return refuse(in_.place(), "an entry holds at most 255 values");
            ++count;
            return value();
        });
    }

    // A section's or an entry's name at `at`: a string or {"hex": "..."},
    // added to the strings as `index`.
    bool name(const char* what, Place at, std::uint32_t& index) {
        const int c = in_.peek();
        if (c == '"') {
            if (!string(scratch_)) return false;
        } else if (c == '{') {
            if (!object(kHexKey, true, "a name's object", "\"hex\"", [this](Key) { return hex_value_string(); })) {
                return false;
            }
        } else {
            return expected(what);
        }
        return add_string(at, false, index);
    }

    bool hex_value_string() {
        if (in_.peek() != '"') return expected("a string of hex digits");
        return hex_string(scratch_);
    }

    // A value, its record kept: a number, a string, {"hex": ...} or {"float": ...}.
    bool value() {
        const Place start = in_.place();
        const int c = in_.peek();
        if (!add_record(kValueRecordSize, start)) return false;
        BiniValueType type = kBiniString;
        std::uint32_t datum = 0;
        bool read = false;
        if (c == '-' || is_digit(c)) {
            read = number(type, datum);
        } else if (c == '"') {
            read = string(scratch_) && add_string(start, true, datum);
        } else if (c == '{') {
            read = object(kHexKey | kFloatKey, true, "a value's object", "\"hex\" or \"float\"", [&](Key key) {
                if (key == kHexKey) return hex_value_string() && add_string(start, true, datum);
                type = kBiniFloat;
                return spelled_float(datum);
            });
        } else {
            return expected("a value: a number, a string, {\"hex\": ...} or {\"float\": ...}");
        }
        if (!read) return false;
        store_value_record(records_.data() + records_.size() - kValueRecordSize, type, datum);
        return true;
    }

    // "inf", "-inf", "nan" or "-nan" as the string of {"float": ...}.
    bool spelled_float(std::uint32_t& bits) {
        static const struct {
            const char* text;
            std::uint32_t bits;
        } kSpelled[] = {{"inf", 0x7F800000u}, {"-inf", 0xFF800000u}, {"nan", 0x7FC00000u}, {"-nan", 0xFFC00000u}};
        const char* const what = "\"inf\", \"-inf\", \"nan\" or \"-nan\" as a float that is not a number";
        if (in_.peek() != '"') return expected(what);
        const Place at = in_.place();
        if (!string(scratch_)) return false;
        for (const auto& spelled : kSpelled) {
            const std::size_t size = std::strlen(spelled.text);
            if (scratch_.size() == size && std::memcmp(scratch_.data(), spelled.text, size) == 0) {
                bits = spelled.bits;
                return true;
            }
        }
        char cause[kJsonCauseSize];
        std::snprintf(cause, sizeof cause, "expected %s, found another string", what);
        return refuse(at, cause);
    }

    // A JSON number, its first byte next: an integer without "." or
    // exponent, else a float.
    bool number(BiniValueType& type, std::uint32_t& datum) {
        const Place start = in_.place();
        scratch_.clear();
        const auto take_digits = [this](bool& any) {
            any = false;
            for (int c = in_.peek(); is_digit(c); c = in_.peek()) {
                const auto digit = static_cast<std::uint8_t>(c);
                if (!scratch_.push(digit)) return no_memory();
                in_.skip();
                any = true;
            }
            return true;
        };
        const auto take_byte = [this]() {
            const auto byte = static_cast<std::uint8_t>(in_.peek());
            in_.skip();
            return scratch_.push(byte) || no_memory();
        };
        bool any = false;
        if (in_.peek() == '-' && !take_byte()) return false;
        const bool leading_zero = in_.peek() == '0';
        if (!take_digits(any)) return false;
        if (!any) return expected("a digit after '-'");
        if (leading_zero && scratch_.size() > 1u + (scratch_[0] == '-')) {
            return refuse(start, "a number with a leading 0 (JSON writes no leading zeros)");
        }
        bool is_float = false;
        if (in_.peek() == '.') {
            is_float = true;
            if (!take_byte() || !take_digits(any)) return false;
            if (!any) return expected("a digit after the decimal point");
        }
        if (in_.peek() == 'e' || in_.peek() == 'E') {
            is_float = true;
            if (!take_byte()) return false;
            if ((in_.peek() == '+' || in_.peek() == '-') && !take_byte()) return false;
            if (!take_digits(any)) return false;
            if (!any) return expected("a digit in the exponent");
        }
        const std::uint8_t* const text = scratch_.data();
        const std::size_t size = scratch_.size();
        if (!is_float) {
            type = kBiniInteger;
            return integer(start, text, size, datum);
        }
        type = kBiniFloat;
        return real(start, text, size, datum);
    }

    bool integer(Place start, const std::uint8_t* text, std::size_t size, std::uint32_t& datum) {
        if (size == 2 && text[0] == '-' && text[1] == '0') {
            return refuse(start, "-0 is no 32-bit integer: write 0, or -0.0 for the float");
        }
        std::int32_t value = 0;
        if (!read_decimal_int(text, size, value)) {
            return refuse(start, "an integer outside the signed 32-bit range (a number with \".0\" is a float)");
        }
        datum = static_cast<std::uint32_t>(value);
        return true;
    }

    bool real(Place start, const std::uint8_t* text, std::size_t size, std::uint32_t& datum) {
        // The JSON's grammar is checked: only a number past the largest
        // float fails here (one too small for the least is 0, with its sign).
        float value = 0;
        if (!read_decimal_float(text, size, value)) {
            return refuse(start, "a number past the largest float (write {\"float\": \"inf\"} for infinity)");
        }
        std::memcpy(&datum, &value, sizeof datum);
        return true;
    }

    // ---- Strings and records ----

    // Adds the string in scratch_, first met at `first`, to the strings: a
    // new one among the values' strings when met as a value (a name's are
    // placed as it is).
    bool add_string(Place first, bool as_value, std::uint32_t& index) {
        StringTable::Found found{};
        if (!strings_.find_or_add(scratch_.data(), scratch_.size(), first.line, found)) return no_memory();
        index = found.index;
        if (!found.added) return true;
        if (!first_places_.push(first)) return no_memory();
        return !as_value || value_order_.push(index) || no_memory();
    }

    bool place_name_at(std::uint32_t index, Place place, std::uint32_t& offset) {
        switch (place_name(strings_, index, limits_.name_offset_limit, names_size_, name_order_, offset)) {
            case NamePlacing::placed:
                return true;
            case NamePlacing::past_16_bits:
                return refuse(place, "the names (each once) pass the 16-bit offsets that reach them (64 KiB)");
            case NamePlacing::no_memory:
                break;
        }
        return no_memory();
    }

    // Room for a record of `size` bytes after the kept ones, zeroed.
    bool add_record(std::size_t size, Place place) {
        // The string block's offset is a 32-bit field.
        if (kBiniHeaderSize + records_.size() + size >= limits_.offset_limit) {
            return refuse(place, "the records pass the 32-bit offset of the string block (4 GiB)");
        }
        return records_.append_zeros(size) || no_memory();
    }

    JsonInput in_;
    JsonFault& fault_;
    const PackLimits limits_;  // a copy: callers may pass a temporary
    std::int32_t result_ = INICODEC_OK;
    StringTable strings_;
    PlainArray<std::uint8_t> scratch_;  // the string or number being read
    Place close_{1, 1};                 // the last ',', '}' or ']' read after a member or item
    PlainArray<Place> first_places_;    // by string: where it was first used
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
    const OutputOpening opened = open_output(input, output_path, output);
    if (opened == OutputOpening::kSameFile) return INICODEC_SAME_FILE;
    if (opened != OutputOpening::kOpened) return INICODEC_OUTPUT_ERROR;
    result = packer->write(output);
    const bool closed = output.close();
    return result == INICODEC_OK && !closed ? INICODEC_OUTPUT_ERROR : result;
}

}  // namespace inicodec
