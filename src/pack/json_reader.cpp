// The JSON of BINI as JSON read token by token: strings, escapes and UTF-8,
// hex strings, numbers, objects and lists, each fault at its line and column.
#include "json_reader.h"

#include "frame/utf8.h"
#include "pack/number_parse.h"

#include <cstdio>
#include <cstring>

namespace inicodec {
namespace packing {
namespace {

// Takes an int so that peek()'s -1, at the end of the input or after a read error, is simply no
// digit and ends a digit loop.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A hex digit's value, or -1.
int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // peek()'s -1 lands here too, so callers refuse a cut-off input by the same test as a wrong
    // character.
    return -1;
}

// Writes from bytes[0] and sets `size` to 1 to 4. It checks nothing: escape() has already joined
// surrogate pairs and refused lone halves and 0, so `code` is at most 0x10FFFF. For example, 0xE9
// takes the two-byte branch and gives C3 A9.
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

const char* key_text(JsonKey key) {
    for (const JsonKeyName& known : kJsonKeyNames) {
        if (known.key == key) return known.text;
    }
    // No row matches JsonKey{}, which is 0. wrong_key() asks only for a key it has matched.
    return "";
}

}  // namespace

// ---- Faults ----

bool JsonReader::refuse(JsonPlace place, const char* cause) {
    // Callers see a read error as the end of the input, since peek() gives -1 for both. Testing
    // here lets them refuse without telling the two apart; `fault_` is then left as it was.
    if (in_.failed()) return stop(INICODEC_INPUT_ERROR);
    fault_.line = place.line;
    fault_.column = place.column;
    // The cause goes through "%s" because it can quote a '%' from the input. One too long for the
    // array is cut, still with its NUL.
    std::snprintf(fault_.cause, sizeof fault_.cause, "%s", cause);
    return stop(kJsonNotPackable);
}

bool JsonReader::expected(const char* what) {
    const JsonPlace place = in_.place();
    const int c = in_.peek();
    char found[32];
    if (c < 0) {
        std::snprintf(found, sizeof found, "the end of the input");
    } else if (c == '"') {
        std::snprintf(found, sizeof found, "a string");
    } else if (starts_number(c)) {
        std::snprintf(found, sizeof found, "a number");
    } else if (c > 0x20 && c < 0x7F) {
        // Only visible ASCII is quoted as itself. A space, a control character or a byte from 0x80
        // up is shown in hex, so a space reads "byte 0x20".
        std::snprintf(found, sizeof found, "'%c'", c);
    } else {
        std::snprintf(found, sizeof found, "byte 0x%02x", static_cast<unsigned>(c));
    }
    char cause[kJsonCauseSize];
    std::snprintf(cause, sizeof cause, "expected %s, found %s", what, found);
    return refuse(place, cause);
}

bool JsonReader::expected(const char* format, const char* what) {
    char text[96];
    // `format` has at most one "%s"; with none, as in take()'s "':' after the key", `what` goes
    // unused. The built text is then passed on as an argument, never as a format.
    std::snprintf(text, sizeof text, format, what);
    return expected(text);
}

// ---- Tokens ----

bool JsonReader::byte_order_mark() {
    // Without a mark nothing is consumed, and the reading starts at this byte.
    if (in_.peek() != 0xEF) return true;
    const JsonPlace at = in_.place();
    for (const int mark : {0xEF, 0xBB, 0xBF}) {
        // The fault is placed at the first byte even when the second or third is the wrong one. A
        // whole mark counts as one character, so text right after it starts at column 2.
        if (in_.peek() != mark) return refuse(at, "expected '{' to open the file's object, found byte 0xef");
        in_.skip();
    }
    return true;
}

bool JsonReader::end(const char* what) {
    space();
    // A failed read also makes peek() negative. Without the failed() test, input cut short by a
    // read error could pass as complete.
    return in_.peek() < 0 && !in_.failed() ? true : expected(what);
}

// One UTF-8 character whose lead byte is next, appended to `out`.
bool JsonReader::utf8_character(PlainArray<std::uint8_t>& out) {
    // Taken before any byte is skipped, so a fault in a later byte still points at the character's
    // start.
    const JsonPlace place = in_.place();
    const char* const cause = "invalid UTF-8 in a string (bytes that are not UTF-8 are written {\"hex\": ...})";
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(in_.peek()), 0, 0, 0};
    Utf8Lead form{};
    if (!utf8_lead(bytes[0], form)) return refuse(place, cause);
    in_.skip();
    for (std::size_t k = 1; k <= form.continuations; ++k) {
        const int c = in_.peek();
        // The end is tested before the cast, which would turn -1 into the byte 0xFF. Nothing
        // reaches `out` until the whole sequence has passed.
        if (c < 0 || !utf8_continues(form, k, static_cast<std::uint8_t>(c))) return refuse(place, cause);
        bytes[k] = static_cast<std::uint8_t>(c);
        in_.skip();
    }
    return out.append(bytes, form.continuations + 1) || no_memory();
}

// Four hex digits after "\u".
bool JsonReader::hex4(JsonPlace escape, std::uint32_t& code) {
    code = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_value(in_.peek());
        if (digit < 0) return refuse(escape, "expected four hex digits after \\u");
        // Each digit shifts the earlier ones up four bits: "20AC" goes 0x2, 0x20, 0x20A, 0x20AC.
        code = code << 4 | static_cast<std::uint32_t>(digit);
        in_.skip();
    }
    return true;
}

// An escape, its backslash next, appended to `out` as UTF-8.
bool JsonReader::escape(PlainArray<std::uint8_t>& out) {
    // The place of the backslash, where each refusal of this escape is reported, those in the
    // second half of a surrogate pair included.
    const JsonPlace place = in_.place();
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
    // The low half of a proper pair is consumed further down together with its high half, so one
    // met here has no partner.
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
        if (low < 0xDC00 || low > 0xDFFF) return refuse(place, "a high surrogate escape without a low one after it");
        // Each half carries ten bits, counted from 0x10000. D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    if (code == 0) return refuse(place, "a string cannot hold a NUL byte (BINI strings end at one)");
    std::uint8_t bytes[4];
    std::size_t size = 0;
    append_utf8(code, bytes, size);
    return out.append(bytes, size) || no_memory();
}

bool JsonReader::string() {
    // The buffer is shared with hex_string(), number() and the keys object_key() reads, so text()
    // must be used before the next of these is read.
    PlainArray<std::uint8_t>& out = scratch_;
    out.clear();
    const JsonPlace start = in_.place();
    in_.skip();
    for (;;) {
        // Plain ASCII in bulk: most strings are nothing else.
        std::size_t available = 0;
        const std::uint8_t* run = in_.run(available);
        std::size_t plain = 0;
        // Stopping below 0x20 and from 0x80 up keeps LF and continuation bytes out of the run, as
        // skip_run() needs: it adds the byte count straight to the column.
        while (plain < available && run[plain] >= 0x20 && run[plain] < 0x80 && run[plain] != '"' &&
               run[plain] != '\\') {
            ++plain;
        }
        if (plain != 0) {
            if (!out.append(run, plain)) return no_memory();
            in_.skip_run(plain);
            // A run may end only because the window does. Going round again lets run() load the
            // next window, so a string can span any number of them.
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

bool JsonReader::hex_string() {
    PlainArray<std::uint8_t>& out = scratch_;
    out.clear();
    const JsonPlace start = in_.place();
    in_.skip();
    // Where the current byte's first digit stands, so that a refused "00" is reported there and
    // not at its second digit.
    JsonPlace pair{0, 0};
    int high = -1;  // the first digit of a byte, once read
    for (;;) {
        const int c = in_.peek();
        if (c < 0) return refuse(start, "a string that is not closed before the end of the input");
        if (c == '"') {
            // The quote came with half a byte pending, as in "414". An empty string passes and
            // leaves text() empty.
            if (high >= 0) return refuse(in_.place(), "an odd number of hex digits: two make a byte");
            in_.skip();
            return true;
        }
        const int digit = hex_value(c);
        // Escapes are not read in hex strings: a backslash is refused here like any other
        // character.
        if (digit < 0) return expected("a hex digit (two make a byte)");
        if (high < 0) {
            pair = in_.place();
            high = digit;
        } else {
            // The first digit is the high half: "4a" gives 4 << 4 | 10 = 0x4A.
            const auto byte = static_cast<std::uint8_t>(high << 4 | digit);
            if (byte == 0) return refuse(pair, "a string cannot hold a NUL byte (BINI strings end at one)");
            if (!out.push(byte)) return no_memory();
            high = -1;
        }
        in_.skip();
    }
}

bool JsonReader::expected_key(const char* what, const char* keys) {
    char wanted[96];
    std::snprintf(wanted, sizeof wanted, "%s as the key of %s", keys, what);
    return expected(wanted);
}

bool JsonReader::wrong_key(JsonPlace at, JsonKey key, const char* what, const char* keys) {
    char cause[kJsonCauseSize];
    // JsonKey{} means object_key() matched none of the allowed keys, so a key that belongs to
    // another kind of object is "another key" here. Otherwise the key was matched but is already
    // in `seen`.
    if (key == JsonKey{}) {
        std::snprintf(cause, sizeof cause, "expected %s as the key of %s, found another key", keys, what);
    } else {
        std::snprintf(cause, sizeof cause, "a second \"%s\" in %s", key_text(key), what);
    }
    return refuse(at, cause);
}

bool JsonReader::one_key_only(const char* what) {
    char cause[kJsonCauseSize];
    std::snprintf(cause, sizeof cause, "expected '}': %s holds one key, found ','", what);
    // next_or_close() has already skipped the ',' and kept its place in close_. expected() would
    // report the byte after it instead.
    return refuse(close_, cause);
}

bool JsonReader::missing_key(unsigned allowed, unsigned seen, const char* what) {
    for (const JsonKeyName& known : kJsonKeyNames) {
        // `allowed & ~seen` leaves the missing keys. With name and entries allowed (6) and only
        // name seen (2), 4 is left, which is entries. Just the first missing key in table order is
        // reported.
        if ((allowed & ~seen & known.key) == 0) continue;
        char cause[kJsonCauseSize];
        std::snprintf(cause, sizeof cause, "%s needs \"%s\"", what, known.text);
        return refuse(close_, cause);
    }
    return true;
}

bool JsonReader::number(BiniValueType& type, std::uint32_t& datum) {
    const JsonPlace start = in_.place();
    // The characters are gathered first, because a number may straddle two windows and the parsers
    // take one contiguous text.
    scratch_.clear();
    // Returns false only when memory runs out. Whether there was a digit comes back in `any`, so
    // each caller can word its own refusal.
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
    // The caller has seen '-' or a digit next, so having no digits means a lone '-'.
    if (!any) return expected("a digit after '-'");
    // Runs before '.' or an exponent is added, so the size counts only the sign and the integer
    // digits. "0" and "-0" pass, "-01" has size 3 against a limit of 2 and is refused, and "0.5"
    // is still just "0" here.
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
    // The number ends at the first byte that cannot continue it. That byte is left unread for the
    // caller to judge.
    const std::uint8_t* const text = scratch_.data();
    const std::size_t size = scratch_.size();
    if (!is_float) {
        type = kBiniInteger;
        return integer(start, text, size, datum);
    }
    type = kBiniFloat;
    return real(start, text, size, datum);
}

bool JsonReader::integer(JsonPlace start, const std::uint8_t* text, std::size_t size, std::uint32_t& datum) {
    // Leading zeros are already refused, so "-0" is the only spelling of a negative zero that can
    // arrive here.
    if (size == 2 && text[0] == '-' && text[1] == '0') {
        return refuse(start, "-0 is no 32-bit integer: write 0, or -0.0 for the float");
    }
    std::int32_t value = 0;
    if (!read_decimal_int(text, size, value)) {
        return refuse(start, "an integer outside the signed 32-bit range (a number with \".0\" is a float)");
    }
    // Keeps the two's complement bits: -1 becomes 0xFFFFFFFF.
    datum = static_cast<std::uint32_t>(value);
    return true;
}

bool JsonReader::real(JsonPlace start, const std::uint8_t* text, std::size_t size, std::uint32_t& datum) {
    // The JSON's grammar is checked: only a number past the largest
    // float fails here (one too small for the least is 0, with its sign).
    float value = 0;
    if (!read_decimal_float(text, size, value)) {
        return refuse(start, "a number past the largest float (write {\"float\": \"inf\"} for infinity)");
    }
    // Copies the float's bits, where a cast would convert the value: 1.0 is stored as 0x3F800000,
    // not 1.
    std::memcpy(&datum, &value, sizeof datum);
    return true;
}

}  // namespace packing
}  // namespace inicodec
