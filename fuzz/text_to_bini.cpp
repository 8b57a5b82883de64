// Text INI back to BINI. The bytes read as a BINI file: whenever the plain
// reference decodes them whole, their text packs (or is refused for a limit of
// the format) and decodes back to itself exactly. The same bytes read as text,
// with the format's limits and with limits the input lowers: they pack exactly
// when the plain reading of tests/support/plain_reading.h passes no limit and
// stops at no NUL byte or missing heading, else they are refused with one error
// note last, its kind and line those of the reading's first fault, and nothing
// written; what packs holds the sections and entries of that reading, decodes
// to its text, is canonical and packs again to the same bytes, in any read
// size, with records kept between the passes or made again, on one thread or
// read ahead on a second. With values over lines allowed, a text that fits as
// read packs to the same bytes; one that passes a limit packs to the same text
// with values over lines told, or is refused for that same first limit. With a
// reference: a BINI file's own text packs to its own bytes, a text packed like
// its own packing gives that packing again, and a reference that does not
// decode whole is refused. Strict: a text packs to the same bytes when it draws
// no warning, else its first warning is its error.
#include "bini_canonical.h"
#include "bini_reference.h"
#include "frame/byte_io.h"
#include "fuzz_check.h"
#include "inicodec.h"
#include "memory_bytes.h"
#include "pack/packer.h"
#include "plain_reading.h"

#include <cstddef>
#include <cstdint>

namespace {

using inicodec::MemorySource;
using inicodec::PackNoteKind;
using inicodec_test::ByteVector;
using inicodec_test::MemorySink;

// Texts beyond this are not packed: a few hundred bytes of records can
// repeat one long string into hundreds of megabytes of text.
constexpr std::size_t kLargestText = std::size_t{4} << 20;

struct Notes {
    std::size_t count = 0;
    std::size_t errors = 0;
    PackNoteKind last = PackNoteKind::numeric_looking_string;
    std::uint64_t last_line = 0;
    std::size_t warnings = 0;
    bool unedited = false;
    bool out_of_order = false;
    // How lines were read: 0 as entries, 1 lines without " = " continuing
    // values, 2 every line continuing values.
    int reading = 0;
};

bool is_limit(PackNoteKind kind) {
    return kind == PackNoteKind::names_past_16_bits || kind == PackNoteKind::too_many_entries ||
           kind == PackNoteKind::past_4_gib;
}

void count_note(void* context, const inicodec::PackNote& note) {
    Notes& notes = *static_cast<Notes*>(context);
    // A second reading withdraws what the first told and starts again.
    if (note.kind == PackNoteKind::warnings_withdrawn) {
        notes.last_line = 0;
        notes.reading = 0;
        notes.warnings = 0;
    }
    if (inicodec::is_pack_warning(note.kind)) ++notes.warnings;
    if (note.kind == PackNoteKind::unedited_reference) notes.unedited = true;
    // Only the note that ends the packing is fatal: an error, or a warning under strict.
    FUZZ_CHECK(note.fatal == inicodec::is_pack_error(note.kind) || inicodec::is_pack_warning(note.kind));
    // The error comes last, but may name an earlier line: a string that
    // would start past the offsets is found once every name is placed.
    if (note.line < notes.last_line && !inicodec::is_pack_error(note.kind)) notes.out_of_order = true;
    if (note.kind == PackNoteKind::lines_continue_values) notes.reading = 1;
    if (note.kind == PackNoteKind::all_lines_continue_values) notes.reading = 2;
    if (note.kind == PackNoteKind::lines_continue_values || note.kind == PackNoteKind::all_lines_continue_values) {
        // Values over lines are told with the limit that called for them.
        FUZZ_CHECK(is_limit(note.cause) && note.cause_line != 0);
    }
    ++notes.count;
    if (inicodec::is_pack_error(note.kind)) ++notes.errors;
    notes.last = note.kind;
    notes.last_line = note.line;
}

struct Packed {
    std::int32_t result;
    ByteVector bytes;
    Notes notes;
};

inicodec::PackOptions options_of(const inicodec::PackLimits& limits, bool multiline_values) {
    inicodec::PackOptions options;
    options.limits = limits;
    options.multiline_values = multiline_values;
    return options;
}

Packed pack(const std::uint8_t* data, std::size_t size, const inicodec::PackOptions& options,
            std::size_t chunk = SIZE_MAX) {
    MemorySource source(data, size, chunk);
    MemorySink sink;
    Packed packed{};
    packed.result = inicodec::pack_text(source, sink, count_note, &packed.notes, options);
    packed.bytes = std::move(sink.bytes);
    return packed;
}

Packed pack(const ByteVector& text, bool multiline_values = false) {
    return pack(text.data(), text.size(), options_of(inicodec::PackLimits(), multiline_values));
}

// With `reference` (its bytes) as the text's reference.
inicodec::PackOptions like(const std::uint8_t* reference, std::size_t size,
                           inicodec::PackOptions options = inicodec::PackOptions()) {
    options.has_reference = true;
    options.reference = reference;
    options.reference_size = size;
    return options;
}

void check_refusal(const Packed& packed) {
    FUZZ_CHECK(packed.bytes.empty());
    FUZZ_CHECK(packed.notes.errors == 1);
    FUZZ_CHECK(inicodec::is_pack_error(packed.notes.last));
}

// Refused under strict: the first warning is the error, nothing written.
void check_refusal_by_warning(const Packed& packed) {
    FUZZ_CHECK(packed.result == inicodec::kTextNotPackable);
    FUZZ_CHECK(packed.bytes.empty());
    FUZZ_CHECK(packed.notes.errors == 0 && packed.notes.warnings == 1);
    FUZZ_CHECK(inicodec::is_pack_warning(packed.notes.last));
}

// Packs the text within `limits`, with values over lines and without, and
// holds both to the plain reading; `expected` is the reading's text.
// Returns the packing without.
Packed check_against_plain_reading(const std::uint8_t* data, std::size_t size,
                                   const inicodec_test::PlainReading& reading, const ByteVector& expected,
                                   const inicodec::PackLimits& limits) {
    const inicodec_test::PlainFault fault = inicodec_test::first_plain_fault(reading, limits);
    const Packed plain = pack(data, size, options_of(limits, false));
    FUZZ_CHECK(!plain.notes.out_of_order);
    FUZZ_CHECK(plain.notes.reading == 0);
    if (fault.line != 0) {
        FUZZ_CHECK(plain.result == inicodec::kTextNotPackable);
        check_refusal(plain);
        FUZZ_CHECK(plain.notes.last == fault.kind);
        FUZZ_CHECK(plain.notes.last_line == fault.line);
    } else {
        FUZZ_CHECK(plain.result == INICODEC_OK);
        FUZZ_CHECK(plain.notes.errors == 0);
        FUZZ_CHECK(inicodec_test::canonical_fault(plain.bytes).empty());
        FUZZ_CHECK(inicodec_test::sections_fault(plain.bytes, reading).empty());
        const inicodec_test::BiniText text = inicodec_test::bini_to_text(plain.bytes);
        FUZZ_CHECK(text.result == INICODEC_OK);
        FUZZ_CHECK(text.text == expected);
    }

    const Packed multiline = pack(data, size, options_of(limits, true));
    FUZZ_CHECK(!multiline.notes.out_of_order);
    if (fault.line == 0 || !is_limit(fault.kind)) {
        FUZZ_CHECK(multiline.result == plain.result);
        FUZZ_CHECK(multiline.bytes == plain.bytes);
        FUZZ_CHECK(multiline.notes.count == plain.notes.count);
    } else if (multiline.result == INICODEC_OK) {
        FUZZ_CHECK(multiline.notes.errors == 0);
        FUZZ_CHECK(multiline.notes.reading != 0);
        FUZZ_CHECK(inicodec_test::canonical_fault(multiline.bytes, true).empty());
        FUZZ_CHECK(inicodec_test::bini_to_text(multiline.bytes).text == expected);
    } else {
        FUZZ_CHECK(multiline.result == inicodec::kTextNotPackable);
        check_refusal(multiline);
        FUZZ_CHECK(multiline.notes.reading == 0);
        FUZZ_CHECK(multiline.notes.last == fault.kind);
        FUZZ_CHECK(multiline.notes.last_line == fault.line);
    }
    return plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // As a BINI file: its text reads back as itself, and packs unless a
    // format limit stops it, only on a text large enough: 64 KiB of names
    // (names in the file may share their bytes, strings may hold lines), or
    // 65,536 lines in one section.
    const inicodec_test::BiniText decoded = inicodec_test::bini_to_text(data, size);
    if (decoded.result == INICODEC_OK && decoded.text.size() <= kLargestText) {
        const inicodec_test::PlainReading reading = inicodec_test::read_plain(decoded.text);
        FUZZ_CHECK(reading.stop.line == 0);
        FUZZ_CHECK(inicodec_test::plain_text(reading) == decoded.text);
        for (const bool multiline_values : {false, true}) {
            const Packed packed = pack(decoded.text, multiline_values);
            if (packed.result == inicodec::kTextNotPackable) {
                check_refusal(packed);
                FUZZ_CHECK((packed.notes.last == PackNoteKind::names_past_16_bits && decoded.text.size() >= 65536) ||
                           (packed.notes.last == PackNoteKind::too_many_entries && decoded.text.size() >= 2 * 65536));
            } else {
                FUZZ_CHECK(packed.result == INICODEC_OK);
                const inicodec_test::BiniText again = inicodec_test::bini_to_text(packed.bytes);
                FUZZ_CHECK(again.result == INICODEC_OK);
                FUZZ_CHECK(again.text == decoded.text);
                FUZZ_CHECK(inicodec_test::canonical_fault(packed.bytes, packed.notes.reading != 0).empty());
                if (packed.notes.reading == 0) {
                    FUZZ_CHECK(inicodec_test::sections_fault(packed.bytes, reading).empty());
                }
            }
        }
        // Packed like the file itself, its own text gives its own bytes,
        // whatever their layout, strict or not, and with LF line ends too.
        inicodec::PackOptions strict;
        strict.strict = true;
        const Packed own = pack(decoded.text.data(), decoded.text.size(), like(data, size, strict));
        FUZZ_CHECK(own.result == INICODEC_OK);
        FUZZ_CHECK(own.notes.unedited && own.notes.count == 1);
        FUZZ_CHECK(own.bytes == ByteVector(data, data + size));
        // LF alone for each CR LF: the same lines, unless a line ends in a CR
        // (CR CR LF), which only CR LF can end.
        ByteVector lf;
        bool line_ends_in_cr = false;
        for (std::size_t i = 0; i < decoded.text.size(); ++i) {
            const bool before_lf = i + 1 < decoded.text.size() && decoded.text[i + 1] == '\n';
            if (decoded.text[i] == '\r' && before_lf) {
                line_ends_in_cr = line_ends_in_cr || (i != 0 && decoded.text[i - 1] == '\r');
                continue;
            }
            lf.push_back(decoded.text[i]);
        }
        const Packed packed_lf = pack(lf.data(), lf.size(), like(data, size));
        FUZZ_CHECK(packed_lf.notes.unedited == !line_ends_in_cr);
        if (!line_ends_in_cr) FUZZ_CHECK(packed_lf.bytes == own.bytes);
    } else if (decoded.result != INICODEC_OK) {
        // A reference that does not decode whole is refused, whatever the text.
        const Packed refused = pack(data, size, like(data, size));
        FUZZ_CHECK(refused.result == inicodec::kReferenceUnusable);
        FUZZ_CHECK(refused.bytes.empty() && refused.notes.count == 1);
        FUZZ_CHECK(refused.notes.last == PackNoteKind::reference_unusable);
    }

    // As text.
    const inicodec_test::PlainReading reading = inicodec_test::read_plain(data, size);
    const ByteVector expected = reading.stop.line == 0 ? inicodec_test::plain_text(reading) : ByteVector();
    const Packed packed = check_against_plain_reading(data, size, reading, expected, inicodec::PackLimits());
    if (packed.result == INICODEC_OK) {
        const Packed again = pack(expected);
        FUZZ_CHECK(again.result == INICODEC_OK);
        FUZZ_CHECK(again.bytes == packed.bytes);
        // Packed like its own packing, every value matches a value of its
        // own type: the same bytes, read in pieces, the records kept or
        // made again, and no more warnings.
        const Packed like_own = pack(data, size, like(packed.bytes.data(), packed.bytes.size()), 1 + size % 5);
        FUZZ_CHECK(like_own.result == INICODEC_OK);
        FUZZ_CHECK(like_own.bytes == packed.bytes);
        FUZZ_CHECK(like_own.notes.warnings <= packed.notes.warnings);
        inicodec::PackLimits made_again;
        made_again.records_in_memory = size % 2 == 0 ? 0 : size % 89;
        FUZZ_CHECK(
            pack(data, size, like(packed.bytes.data(), packed.bytes.size(), options_of(made_again, false))).bytes ==
            packed.bytes);
    }
    // Strict: the same where no warning was told, else the first warning
    // is the error.
    inicodec::PackOptions strict;
    strict.strict = true;
    const Packed stopped = pack(data, size, strict);
    if (packed.notes.warnings != 0) {
        check_refusal_by_warning(stopped);
    } else {
        FUZZ_CHECK(stopped.result == packed.result);
        FUZZ_CHECK(stopped.bytes == packed.bytes);
    }

    // Read in small pieces, with the records made again from a second
    // reading past a few bytes, and for every other input read ahead on a
    // second thread in small jobs, the same.
    inicodec::PackLimits reread;
    reread.records_in_memory = size % 3 == 0 ? 0 : size % 97;
    if (size % 2 == 0) {
        reread.read_ahead_from = 0;
        reread.read_ahead_job = 1 + size % 301;
    }
    const Packed pieces = pack(data, size, options_of(reread, false), 1 + size % 7);
    FUZZ_CHECK(pieces.result == packed.result);
    FUZZ_CHECK(pieces.bytes == packed.bytes);
    FUZZ_CHECK(pieces.notes.count == packed.notes.count);

    // Lowered limits, picked by the input: names and entries alone, then
    // the offsets too.
    inicodec::PackLimits lowered;
    lowered.name_offset_limit = 1 + static_cast<std::uint32_t>(size % 61);
    lowered.entries_per_section = 1 + static_cast<std::uint32_t>(size % 5);
    check_against_plain_reading(data, size, reading, expected, lowered);
    lowered.offset_limit = 12 + size % 257;
    check_against_plain_reading(data, size, reading, expected, lowered);
    return 0;
}
