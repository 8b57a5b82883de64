// A strict JSON reader (RFC 8259) for the tests and fuzzers: the whole text
// must be exactly one value with only JSON whitespace around it; strings must
// be well-formed UTF-8 with valid escapes (surrogates in pairs); numbers take
// JSON's form only; objects may not repeat a key. Written plainly, apart from
// the library, so that it can judge the library's JSON.
#ifndef INICODEC_TESTS_SUPPORT_JSON_READER_H
#define INICODEC_TESTS_SUPPORT_JSON_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace inicodec_test {

// Parses JSON text by recursive descent into a tree of Json nodes, accepting nothing beyond the
// strict grammar. JsonReader::parse starts value at depth 0; value picks a routine by the first
// byte, and array and object call it again for their members. They all move one shared position
// forward and never back up over a failure, so a false from any level ends the whole parse.
// Numbers stay as written, leaving range and type to the caller, whereas strings are stored
// decoded.
struct Json {
    enum Kind { kNull, kFalse, kTrue, kNumber, kString, kArray, kObject };
    Kind kind = kNull;
    std::string text;               // a number as written; a string's bytes, unescaped (UTF-8)
    std::vector<Json> items;        // an array's items, or an object's values
    std::vector<std::string> keys;  // an object's keys, in order

    // The value of `key` in an object, or null.
    const Json* find(const std::string& key) const {
        // Keys and items run in step, so the same index serves both. Outside objects there are no
        // keys and the result is null. The pointer goes stale once items grows.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key) return &items[i];
        }
        return nullptr;
    }
};

// Lives only inside parse. Once a routine returns false, the position and the output may be
// anywhere midway.
class JsonReader {
public:
    // Reads `text` whole into `out`; false when it is not exactly one JSON value.
    static bool parse(const std::string& text, Json& out) {
        // `out` should be a fresh Json, because array and object append to its items without
        // clearing them. After a false it holds the part read so far.
        JsonReader reader(text);
        reader.space();
        if (!reader.value(out, 0)) return false;
        reader.space();
        // Anything left after the value and its whitespace, as in "1 2", makes the text invalid.
        return reader.at_ == text.size();
    }

private:
    // Bounds the recursion, and so the stack, for hostile nesting. The outermost value has depth 0
    // and depth 64 still passes, so 65 nested arrays are accepted when the innermost is empty and
    // 66 are not.
    static constexpr int kMaxDepth = 64;

    explicit JsonReader(const std::string& text) : s_(text) {}

    bool more() const { return at_ < s_.size(); }
    // Call it only after more() said true. The cast keeps bytes from 0x80 up positive, which the
    // range comparisons rely on.
    unsigned char peek() const { return static_cast<unsigned char>(s_[at_]); }
    void space() {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
    }
    // Leaves the position alone on a mismatch, so a caller can try one character after another.
    bool take(char c) {
        if (!more() || s_[at_] != c) return false;
        ++at_;
        return true;
    }
    // May stop partway through the word, which is harmless as value then fails at once. It does
    // not look at what follows: in "nullx" the x is refused by the caller.
    bool word(const char* w) {
        for (; *w != '\0'; ++w) {
            if (!take(*w)) return false;
        }
        return true;
    }
    static bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

    bool value(Json& out, int depth) {
        if (!more() || depth > kMaxDepth) return false;
        const unsigned char c = peek();
        if (c == 'n' || c == 't' || c == 'f') {
            out.kind = c == 'n' ? Json::kNull : c == 't' ? Json::kTrue : Json::kFalse;
            return word(c == 'n' ? "null" : c == 't' ? "true" : "false");
        }
        if (c == '"') {
            out.kind = Json::kString;
            return string(out.text);
        }
        if (c == '[') return array(out, depth);
        if (c == '{') return object(out, depth);
        // Every other first byte lands here, stray punctuation included, and number refuses what
        // is neither a minus nor a digit.
        return number(out);
    }

    // Takes the longest prefix that has JSON's form. For "01" it stops after the 0 and succeeds,
    // and the caller then fails on the leftover 1.
    bool number(Json& out) {
        const std::size_t start = at_;
        take('-');
        if (take('0')) {
            // no leading zeros
        } else if (more() && digit(peek()) && peek() != '0') {
            while (more() && digit(peek())) ++at_;
        } else {
            return false;
        }
        if (take('.')) {
            if (!more() || !digit(peek())) return false;
            while (more() && digit(peek())) ++at_;
        }
        if (more() && (peek() == 'e' || peek() == 'E')) {
            ++at_;
            // At most one sign is taken, so "1e+-5" fails the digit test below.
            if (!take('+')) take('-');
            if (!more() || !digit(peek())) return false;
            while (more() && digit(peek())) ++at_;
        }
        out.kind = Json::kNumber;
        out.text = s_.substr(start, at_ - start);
        return true;
    }

    bool hex4(std::uint32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (!more()) return false;
            const unsigned char c = peek();
            const int v = digit(c)               ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (v < 0) return false;
            out = out << 4 | static_cast<std::uint32_t>(v);
            ++at_;
        }
        return true;
    }

    // Encodes a code point in the shortest form: 0xE9 becomes C3 A9. It checks nothing itself; the
    // caller has already ruled out lone surrogates, and a pair reaches 0x10FFFF at most.
    static void utf8(std::uint32_t code, std::string& out) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // One raw UTF-8 character from the text, checked, appended to `out`.
    bool raw_character(std::string& out) {
        // The caller has checked that a byte is there.
        const unsigned char lead = peek();
        std::uint32_t code;
        int continuations;
        if (lead < 0x80) {
            code = lead;
            continuations = 0;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            code = lead & 0x1Fu;
            continuations = 1;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            code = lead & 0x0Fu;
            continuations = 2;
        } else if (lead >= 0xF0 && lead < 0xF8) {
            code = lead & 0x07u;
            continuations = 3;
        } else {
            return false;
        }
        const std::size_t start = at_++;
        for (int i = 0; i < continuations; ++i) {
            if (!more() || (peek() & 0xC0) != 0x80) return false;
            code = code << 6 | (peek() & 0x3Fu);
            ++at_;
        }
        static const std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[continuations] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        out.append(s_, start, at_ - start);
        return true;
    }

    // Serves both values and object keys, so it checks the opening quote itself: a key such as
    // {1:2} fails here.
    bool string(std::string& out) {
        out.clear();
        if (!take('"')) return false;
        for (;;) {
            if (!more()) return false;
            const unsigned char c = peek();
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return false;  // control characters must be escaped
            if (c != '\\') {
                if (!raw_character(out)) return false;
                continue;
            }
            ++at_;
            if (!more()) return false;
            const char e = s_[at_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::uint32_t code;
                    if (!hex4(code)) return false;
                    if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate alone
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        std::uint32_t low;
                        // A high surrogate must be followed directly by an escaped low one. For
                        // D83D DE00 the sum below is 0x10000 + 0xF400 + 0x200 = 0x1F600.
                        if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    utf8(code, out);
                    break;
                }
                default:
                    return false;
            }
        }
    }

    bool array(Json& out, int depth) {
        out.kind = Json::kArray;
        take('[');
        space();
        // The empty array is accepted only here. After a comma the loop demands a value, so "[1,]"
        // fails.
        if (take(']')) return true;
        for (;;) {
            // The item is built in place. Nested values grow their own vectors, so the reference
            // passed on stays valid.
            out.items.emplace_back();
            space();
            if (!value(out.items.back(), depth + 1)) return false;
            space();
            if (take(']')) return true;
            if (!take(',')) return false;
        }
    }

    bool object(Json& out, int depth) {
        out.kind = Json::kObject;
        take('{');
        space();
        if (take('}')) return true;
        for (;;) {
            space();
            std::string key;
            if (!string(key) || out.find(key) != nullptr) return false;
            space();
            if (!take(':')) return false;
            space();
            // Key and item are added together, which keeps the two vectors in step for find.
            out.keys.push_back(key);
            out.items.emplace_back();
            if (!value(out.items.back(), depth + 1)) return false;
            space();
            if (take('}')) return true;
            if (!take(',')) return false;
        }
    }

    // A reference, so the text must outlive the reader; parse keeps the reader local for the
    // length of the call.
    const std::string& s_;
    std::size_t at_ = 0;
};

}  // namespace inicodec_test

#endif
