// The JSON of BINI as JSON read token by token, for the JSON packer: strings
// with their escapes and UTF-8, hex strings, numbers, objects of the shape's
// keys and lists, with the line and column of each byte and the first fault.
#ifndef INICODEC_PACK_JSON_READER_H
#define INICODEC_PACK_JSON_READER_H

#include "bini/records.h"
#include "frame/byte_io.h"
#include "frame/memory.h"
#include "frame/streams.h"
#include "inicodec.h"
#include "pack/json_pack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inicodec {
namespace packing {

constexpr std::size_t kJsonInputBufferSize = std::size_t{64} << 10;

// A place in the input, counted from 1.
struct JsonPlace {
    std::uint64_t line;
    std::uint64_t column;
};

// The input's bytes one at a time, with the place of the next one, from a
// window of the binary reader's buffer. A column is a character: UTF-8
// continuation bytes do not count.
class JsonInput {
public:
    explicit JsonInput(ByteSource& source) : reader_(source, kJsonInputBufferSize) {}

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

    JsonPlace place() const { return {line_, column_}; }
    bool failed() const { return reader_.failed(); }

private:
    bool next_window() {
        reader_.skip(size_);
        window_ = reader_.peek(kJsonInputBufferSize, size_);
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

// The keys each object of the shape takes, as bits of a mask.
enum JsonKey : unsigned {
    kSectionsKey = 1,
    kNameKey = 2,
    kEntriesKey = 4,
    kValuesKey = 8,
    kHexKey = 16,
    kFloatKey = 32,
};

// The keys as the JSON spells them.
struct JsonKeyName {
    JsonKey key;
    const char* text;
};
inline constexpr JsonKeyName kJsonKeyNames[] = {{kSectionsKey, "sections"}, {kNameKey, "name"},
                                                {kEntriesKey, "entries"},   {kValuesKey, "values"},
                                                {kHexKey, "hex"},           {kFloatKey, "float"}};

// The reader: each call reads one thing whose first byte is next (after
// whitespace where it says so) and returns false at the first fault, which
// stops the reading. The fault is then in `fault` with result()
// kJsonNotPackable, or result() is INICODEC_INPUT_ERROR (the input failed to
// read) or INICODEC_OUT_OF_MEMORY.
class JsonReader {
public:
    JsonReader(ByteSource& source, JsonFault& fault) : in_(source), fault_(fault) {}

    bool has_memory() const { return in_.has_memory(); }
    std::int32_t result() const { return result_; }

    int peek() { return in_.peek(); }
    JsonPlace place() const { return in_.place(); }
    // Whether a number starts with the byte `c`.
    static bool starts_number(int c) { return c == '-' || (c >= '0' && c <= '9'); }

    // ---- Faults ----

    // Stops the reading with `cause` at `place`: a refusal, unless the input
    // failed to read (its end is then no fault of the JSON's).
    bool refuse(JsonPlace place, const char* cause);
    // "expected `what`, found" the next byte, at the next byte.
    bool expected(const char* what);
    // expected() of `format` with `what` in it: built only for a refusal.
    bool expected(const char* format, const char* what);
    bool no_memory() { return stop(INICODEC_OUT_OF_MEMORY); }

    // ---- Tokens ----

    // A UTF-8 byte-order mark at the start, skipped; another byte 0xEF there
    // is refused.
    bool byte_order_mark();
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
    // Whitespace, then the end of the input; else refuses, expecting `what`.
    bool end(const char* what);

    // A JSON string, its '"' next, its bytes into text().
    bool string();
    // The hex digits of {"hex": "..."}, its '"' next, as bytes into text().
    bool hex_string();
    // The string, hex string or number last read.
    const PlainArray<std::uint8_t>& text() const { return scratch_; }
    // A JSON number, its first byte next: an integer without "." or
    // exponent, else a float, as the BINI value's type and datum.
    bool number(BiniValueType& type, std::uint32_t& datum);

    // Reads an object whose '{' is next, of the keys in `allowed`, each at
    // most once: `member(key)` reads each one's value (after its ':'). With
    // `one_key` it holds exactly one of them, else all. `what` names the
    // object in messages ("a section"); `keys` lists its keys ("\"name\" or
    // \"entries\"").
    template <typename Member>
    bool object(unsigned allowed, bool one_key, const char* what, const char* keys, Member&& member) {
        in_.skip();
        unsigned seen = 0;
        for (bool more = true; more;) {
            space();
            if (in_.peek() == '}' && seen == 0 && !one_key) {
                close_ = in_.place();
                in_.skip();
                break;
            }
            JsonKey key = JsonKey{};
            if (!object_key(allowed, what, keys, seen, key) || !member(key)) return false;
            if (!object_next(one_key, what, more)) return false;
        }
        return one_key || seen == allowed || missing_key(allowed, seen, what);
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

private:
    bool stop(std::int32_t result) {
        result_ = result;
        return false;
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
    // An object's key, its '"' next, one of `allowed` and not yet `seen`
    // (then added to it), and its ':' with the whitespace after it. Inline
    // with the object it reads, so that the keys `allowed` are known there.
    bool object_key(unsigned allowed, const char* what, const char* keys, unsigned& seen, JsonKey& key) {
        if (in_.peek() != '"') return expected_key(what, keys);
        const JsonPlace at = in_.place();
        if (!string()) return false;
        key = JsonKey{};
        for (const JsonKeyName& known : kJsonKeyNames) {
            const std::size_t size = std::strlen(known.text);
            if ((allowed & known.key) != 0 && scratch_.size() == size &&
                std::memcmp(scratch_.data(), known.text, size) == 0) {
                key = known.key;
            }
        }
        if (key == JsonKey{} || (seen & key) != 0) return wrong_key(at, key, what, keys);
        seen |= key;
        if (!take(':', "':' after the key")) return false;
        space();
        return true;
    }
    // After a member: ',' (`more`) or '}'; one ',' too many for `one_key`.
    bool object_next(bool one_key, const char* what, bool& more) {
        if (!next_or_close('}', one_key ? "'}': %s holds one key" : "',' or '}' in %s", what, more)) return false;
        return !(one_key && more) || one_key_only(what);
    }

    // The refusals of an object: no key where one goes; a key that is not
    // one of those it takes (JsonKey{}), or is one it holds already; a ','
    // in an object of one key; a key it needs missing, told at its '}'.
    bool expected_key(const char* what, const char* keys);
    bool wrong_key(JsonPlace at, JsonKey key, const char* what, const char* keys);
    bool one_key_only(const char* what);
    bool missing_key(unsigned allowed, unsigned seen, const char* what);

    bool utf8_character(PlainArray<std::uint8_t>& out);
    bool hex4(JsonPlace escape, std::uint32_t& code);
    bool escape(PlainArray<std::uint8_t>& out);
    bool integer(JsonPlace start, const std::uint8_t* text, std::size_t size, std::uint32_t& datum);
    bool real(JsonPlace start, const std::uint8_t* text, std::size_t size, std::uint32_t& datum);

    JsonInput in_;
    JsonFault& fault_;
    std::int32_t result_ = INICODEC_OK;
    PlainArray<std::uint8_t> scratch_;  // the string or number being read
    JsonPlace close_{1, 1};             // the last ',', '}' or ']' read after a member or item
};

}  // namespace packing
}  // namespace inicodec

#endif
