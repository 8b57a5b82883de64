// BINI as JSON (the form: inspect.h), streamed record by record from the
// checking walk into a buffered writer.
#include "inspect.h"

#include "frame/file_io.h"
#include "frame/streams.h"
#include "frame/utf8.h"
#include "inicodec.h"

#include <charconv>
#include <cstring>

namespace inicodec {

std::size_t format_json_float(float value, char (&text)[kJsonFloatText]) {
    // The shortest digits that read back as the same float, exact and
    // locale-free, in scientific notation: "-1.2345679e+08". (The shared
    // library spells numbers without the C++ runtime's to_chars; this
    // library is not part of it.)
    char scientific[kJsonFloatText];
    const std::to_chars_result written =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    const auto scientific_size = static_cast<std::size_t>(written.ptr - scientific);
    const char* const e = static_cast<const char*>(std::memchr(scientific, 'e', scientific_size));
    const bool negative = scientific[0] == '-';
    // The digits without their point, and the power of ten of the first.
    char digits[kJsonFloatText];
    std::size_t count = 0;
    for (const char* p = scientific + negative; p != e; ++p) {
        if (*p != '.') digits[count++] = *p;
    }
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), written.ptr, exponent);
    // The same digits in fixed notation where that is no longer, ties to
    // fixed (as to_chars chooses, the ".0" of a whole number aside): 640.0,
    // 10000.0 and 0.001, but 1e+05 and 1e-07. Zeros pad the digits out to
    // the point: 1.2345679e+08 is 123456790.0.
    const auto n = static_cast<int>(count);
    const int fixed_size = negative + (exponent >= n - 1 ? exponent + 1      // "123456790"
                                       : exponent >= 0   ? n + 1             // "1.5"
                                                         : 1 - exponent + n);  // "0.001"
    if (fixed_size > static_cast<int>(scientific_size)) {
        std::memcpy(text, scientific, scientific_size);
        return scientific_size;
    }
    char* out = text;
    if (negative) *out++ = '-';
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = -1; i > exponent; --i) *out++ = '0';
        std::memcpy(out, digits, count);
        out += count;
    } else {
        for (int i = 0; i <= exponent || i < n; ++i) {
            if (i == exponent + 1) *out++ = '.';
            *out++ = i < n ? digits[i] : '0';
        }
        if (exponent >= n - 1) {
            std::memcpy(out, ".0", 2);
            out += 2;
        }
    }
    return static_cast<std::size_t>(out - text);
}

namespace {

// Whether `bytes` are well-formed UTF-8 (frame/utf8.h).
bool is_utf8(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size;) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        Utf8Lead form{};
        if (!utf8_lead(lead, form) || size - i <= form.continuations) return false;
        for (std::size_t k = 1; k <= form.continuations; ++k) {
            if (!utf8_continues(form, k, bytes[i + k])) return false;
        }
        i += form.continuations + 1;
    }
    return true;
}

// JSON written through the text writer's plain path: bytes stored as they
// are, LF line ends included.
class JsonWriter {
public:
    explicit JsonWriter(TextWriter& out) : out_(out) {}

    void put(const char* text) { out_.write_plain(text, std::strlen(text)); }

    // A name or string: a JSON string when it is UTF-8, else its bytes in hex.
    void text(const BlockString& text) {
        if (is_utf8(text.bytes, text.size)) {
            quoted(text.bytes, text.size);
        } else {
            hex(text.bytes, text.size);
        }
    }

    void value(const BiniRecord& value, const BiniWalk& walk) {
        char number[kJsonFloatText > kMaxNumberText ? kJsonFloatText : kMaxNumberText];
        if (value.type == kBiniInteger) {
            out_.write_plain(
                number, static_cast<std::size_t>(write_int(static_cast<std::int32_t>(value.datum), number) - number));
        } else if (value.type == kBiniFloat) {
            float real;
            std::memcpy(&real, &value.datum, sizeof real);
            if ((value.datum & 0x7F800000u) == 0x7F800000u) {  // all exponent bits: infinite or NaN
                const bool negative = (value.datum >> 31) != 0;
                const bool nan = (value.datum & 0x007FFFFFu) != 0;
                put(nan ? (negative ? "{\"float\": \"-nan\"}" : "{\"float\": \"nan\"}")
                        : (negative ? "{\"float\": \"-inf\"}" : "{\"float\": \"inf\"}"));
            } else {
                char text[kJsonFloatText];
                out_.write_plain(text, format_json_float(real, text));
            }
        } else {
            text(walk.string_at(value.datum));
        }
    }

private:
    void quoted(const std::uint8_t* bytes, std::size_t size) {
        out_.write_plain("\"", 1);
        std::size_t run = 0;  // the start of the bytes not yet written
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint8_t c = bytes[i];
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            out_.write_plain(bytes + run, i - run);
            run = i + 1;
            char escape[7] = {'\\', 0, 0, 0, 0, 0, 0};
            std::size_t length = 2;
            switch (c) {
                case '"':
                    escape[1] = '"';
                    break;
                case '\\':
                    escape[1] = '\\';
                    break;
                case '\n':
                    escape[1] = 'n';
                    break;
                case '\r':
                    escape[1] = 'r';
                    break;
                case '\t':
                    escape[1] = 't';
                    break;
                case '\b':
                    escape[1] = 'b';
                    break;
                case '\f':
                    escape[1] = 'f';
                    break;
                default:
                    std::memcpy(escape + 1, "u00", 3);
                    escape[4] = kHexDigits[c >> 4];
                    escape[5] = kHexDigits[c & 15];
                    length = 6;
                    break;
            }
            out_.write_plain(escape, length);
        }
        out_.write_plain(bytes + run, size - run);
        out_.write_plain("\"", 1);
    }

    void hex(const std::uint8_t* bytes, std::size_t size) {
        put("{\"hex\": \"");
        char digits[256];
        std::size_t used = 0;
        for (std::size_t i = 0; i < size; ++i) {
            digits[used++] = kHexDigits[bytes[i] >> 4];
            digits[used++] = kHexDigits[bytes[i] & 15];
            if (used == sizeof digits) {
                out_.write_plain(digits, used);
                used = 0;
            }
        }
        out_.write_plain(digits, used);
        put("\"}");
    }

    static constexpr char kHexDigits[] = "0123456789abcdef";

    TextWriter& out_;
};

// Writes the records as JSON; returns the walk's result, or -3 as soon as
// the output has failed.
std::int32_t write_records(BiniWalk& walk, TextWriter& out) {
    JsonWriter json(out);
    json.put("{\"sections\": [");
    bool any_section = false;
    bool section_has_entries = false;
    std::uint32_t entry_values = 0;
    // Closes the open section, if any.
    auto close_section = [&] {
        if (any_section) json.put(section_has_entries ? "\n  ]}" : "]}");
    };
    BiniRecord record;
    for (;;) {
        const BiniWalk::Step step = walk.next(record);
        if (step == BiniWalk::Step::kFault) return walk.result();
        if (step == BiniWalk::Step::kEnd) break;
        switch (record.kind) {
            case BiniPlace::kSection:
                // A failed output stays failed: stop reading early.
                if (out.failed()) return INICODEC_OUTPUT_ERROR;
                close_section();
                json.put(any_section ? ",\n  {\"name\": " : "\n  {\"name\": ");
                json.text(walk.string_at(record.name));
                json.put(", \"entries\": [");
                any_section = true;
                section_has_entries = false;
                break;
            case BiniPlace::kEntry:
                json.put(section_has_entries ? ",\n    {\"name\": " : "\n    {\"name\": ");
                json.text(walk.string_at(record.name));
                json.put(record.count == 0 ? ", \"values\": []}" : ", \"values\": [");
                section_has_entries = true;
                entry_values = record.count;
                break;
            default:
                if (record.value > 1) json.put(", ");
                json.value(record, walk);
                if (record.value == entry_values) json.put("]}");
                break;
        }
    }
    close_section();
    json.put(any_section ? "\n]}\n" : "]}\n");
    return INICODEC_OK;
}

// The JSON of a file whose header and string block `walk` has read.
std::int32_t write_opened_json(BiniWalk& walk, ByteSink& out) {
    // JSON takes a few times the records' bytes: small files get a small
    // buffer, written at once.
    TextWriter writer(out, stream_buffer_for(8 * walk.file_size()));
    if (!writer.has_memory()) return INICODEC_OUT_OF_MEMORY;
    const std::int32_t result = write_records(walk, writer);
    if (!writer.flush()) return INICODEC_OUTPUT_ERROR;
    return result;
}

}  // namespace

std::int32_t write_bini_json(ByteSource& in, ByteSink& out) {
    BiniWalk walk(in);
    const std::int32_t result = walk.open();
    return result == INICODEC_OK ? write_opened_json(walk, out) : result;
}

std::int32_t write_bini_json_file(const char* input_path, const char* output_path) {
    InputFile input;
    if (input_path == nullptr || !input.open(input_path)) return INICODEC_INPUT_ERROR;
    BiniWalk walk(input);
    std::int32_t result = walk.open();
    if (result != INICODEC_OK) return result;  // refused: the output is not created
    OutputFile output;
    result = open_output(input, output_path, output);
    if (result != INICODEC_OK) return result;
    result = write_opened_json(walk, output);
    const bool closed = output.close();
    return result == INICODEC_OK && !closed ? INICODEC_OUTPUT_ERROR : result;
}

}  // namespace inicodec
