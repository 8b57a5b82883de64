// Text INI back to BINI. The bytes read as a BINI file: whenever the plain
// reference decodes them whole, their text packs and decodes back to itself
// exactly. The same bytes read as text: they pack or are refused with one
// error note last and nothing written; what packs is canonical, its text
// packs again to the same bytes, in any read size, with records kept between
// the passes or made again, and lowered limits change nothing, or read lines
// as continued values, or refuse it for a limit.
#include "bini/packer.h"
#include "bini_canonical.h"
#include "bini_reference.h"
#include "frame/byte_io.h"
#include "frame/memory_bytes.h"
#include "fuzz_check.h"
#include "inicodec.h"

#include <cstddef>
#include <cstdint>

namespace {

using inicodec::MemorySink;
using inicodec::MemorySource;
using inicodec::PackNoteKind;
using inicodec_fuzz::ByteVector;

// Texts beyond this are not packed: a few hundred bytes of records can
// repeat one long string into hundreds of megabytes of text.
constexpr std::size_t kLargestText = std::size_t{4} << 20;

struct Notes {
    std::size_t count = 0;
    std::size_t errors = 0;
    PackNoteKind last = PackNoteKind::numeric_looking_string;
    std::uint64_t last_line = 0;
    bool out_of_order = false;
    // How lines were read: 0 as entries, 1 lines without " = " continuing
    // values, 2 every line continuing values.
    int reading = 0;
};

void count_note(void* context, const inicodec::PackNote& note) {
    Notes& notes = *static_cast<Notes*>(context);
    // A second reading withdraws what the first told and starts again.
    if (note.kind == PackNoteKind::warnings_withdrawn) {
        notes.last_line = 0;
        notes.reading = 0;
    }
    if (note.line < notes.last_line) notes.out_of_order = true;
    if (note.kind == PackNoteKind::lines_continue_values) notes.reading = 1;
    if (note.kind == PackNoteKind::all_lines_continue_values) notes.reading = 2;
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

Packed pack(const std::uint8_t* data, std::size_t size, std::size_t chunk = SIZE_MAX,
            const inicodec::PackLimits& limits = inicodec::PackLimits()) {
    MemorySource source(data, size, chunk);
    MemorySink sink;
    Packed packed{};
    packed.result = inicodec::pack_text(source, sink, count_note, &packed.notes, limits);
    packed.bytes = std::move(sink.bytes);
    return packed;
}

Packed pack(const ByteVector& text) { return pack(text.data(), text.size()); }

void check_refusal(const Packed& packed) {
    FUZZ_CHECK(packed.bytes.empty());
    FUZZ_CHECK(packed.notes.errors == 1);
    FUZZ_CHECK(inicodec::is_pack_error(packed.notes.last));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // As a BINI file.
    const inicodec_fuzz::BiniText decoded = inicodec_fuzz::bini_to_text(data, size);
    if (decoded.result == INICODEC_OK && decoded.text.size() <= kLargestText) {
        const Packed packed = pack(decoded.text);
        // Only a format limit may stop it, and only on a text large enough:
        // 64 KiB of names (names in the file may share their bytes, strings
        // may hold lines), or 65,536 lines in one section.
        if (packed.result == inicodec::kTextNotPackable) {
            check_refusal(packed);
            FUZZ_CHECK((packed.notes.last == PackNoteKind::names_past_16_bits && decoded.text.size() >= 65536) ||
                       (packed.notes.last == PackNoteKind::too_many_entries && decoded.text.size() >= 2 * 65536));
        } else {
            FUZZ_CHECK(packed.result == INICODEC_OK);
            const inicodec_fuzz::BiniText again = inicodec_fuzz::bini_to_text(packed.bytes);
            FUZZ_CHECK(again.result == INICODEC_OK);
            FUZZ_CHECK(again.text == decoded.text);
            FUZZ_CHECK(inicodec_fuzz::canonical_fault(packed.bytes, packed.notes.reading != 0).empty());
        }
    }

    // As text.
    const Packed packed = pack(data, size);
    FUZZ_CHECK(!packed.notes.out_of_order);
    if (packed.result == inicodec::kTextNotPackable) {
        check_refusal(packed);
    } else {
        FUZZ_CHECK(packed.result == INICODEC_OK);
        FUZZ_CHECK(packed.notes.errors == 0);
        FUZZ_CHECK(inicodec_fuzz::canonical_fault(packed.bytes, packed.notes.reading != 0).empty());
        const inicodec_fuzz::BiniText text = inicodec_fuzz::bini_to_text(packed.bytes);
        FUZZ_CHECK(text.result == INICODEC_OK);
        const Packed again = pack(text.text);
        FUZZ_CHECK(again.result == INICODEC_OK);
        FUZZ_CHECK(again.bytes == packed.bytes);
        FUZZ_CHECK(again.notes.reading == packed.notes.reading);
    }

    // Read in small pieces, with the records made again from a second
    // reading past a few bytes, the same.
    inicodec::PackLimits reread;
    reread.records_in_memory = size % 3 == 0 ? 0 : size % 97;
    const Packed pieces = pack(data, size, 1 + size % 7, reread);
    FUZZ_CHECK(pieces.result == packed.result);
    FUZZ_CHECK(pieces.bytes == packed.bytes);
    FUZZ_CHECK(pieces.notes.count == packed.notes.count);

    // Lowered limits, picked by the input: the same bytes, or the same text
    // with lines read as continued values, or a refusal for a limit.
    inicodec::PackLimits lowered;
    lowered.name_offset_limit = 1 + static_cast<std::uint32_t>(size % 61);
    lowered.entries_per_section = 1 + static_cast<std::uint32_t>(size % 5);
    lowered.offset_limit = 12 + size % 257;
    const Packed limited = pack(data, size, SIZE_MAX, lowered);
    if (limited.result == INICODEC_OK) {
        FUZZ_CHECK(packed.result == INICODEC_OK);
        if (limited.notes.reading == packed.notes.reading) {
            FUZZ_CHECK(limited.bytes == packed.bytes);
        } else {
            FUZZ_CHECK(limited.notes.reading > packed.notes.reading);
            FUZZ_CHECK(inicodec_fuzz::canonical_fault(limited.bytes, true).empty());
            FUZZ_CHECK(inicodec_fuzz::bini_to_text(limited.bytes).text == inicodec_fuzz::bini_to_text(packed.bytes).text);
        }
    } else {
        FUZZ_CHECK(limited.result == inicodec::kTextNotPackable);
        check_refusal(limited);
        FUZZ_CHECK(packed.result == inicodec::kTextNotPackable || limited.notes.last == PackNoteKind::names_past_16_bits ||
                   limited.notes.last == PackNoteKind::too_many_entries || limited.notes.last == PackNoteKind::past_4_gib);
    }
    return 0;
}
