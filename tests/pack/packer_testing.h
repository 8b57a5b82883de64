// What the packer's tests share: packing a text in memory with its notes
// collected, the reference's reading of the result, and the promises every
// text BINIToFile writes must keep.
#ifndef INICODEC_TESTS_PACK_PACKER_TESTING_H
#define INICODEC_TESTS_PACK_PACKER_TESTING_H

#include "bini_canonical.h"
#include "bini_reference.h"
#include "frame/byte_io.h"
#include "inicodec.h"
#include "memory_bytes.h"
#include "pack/packer.h"
#include "plain_reading.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace packer_test {

using inicodec::kTextNotPackable;
using inicodec::PackLimits;
using inicodec::PackNoteKind;
using inicodec::PackOptions;
using inicodec_test::ByteVector;

inline ByteVector bytes_of(const std::string& text) { return ByteVector(text.begin(), text.end()); }
inline std::string text_of(const ByteVector& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct Note {
    PackNoteKind kind;
    std::uint64_t line;
    std::string text;
    std::string section;
    PackNoteKind cause;
    std::uint64_t cause_line;
    bool fatal;
    std::size_t value_count;
    std::uint8_t reference_type;
    std::uint8_t stored_type;
    std::uint64_t first_line;
    std::string types;  // value_types: each value's type as a digit, "113"
};

struct Packed {
    std::int32_t result;
    ByteVector bytes;
    std::vector<Note> notes;
};

inline void collect_note(void* context, const inicodec::PackNote& note) {
    std::string types;
    for (std::size_t i = 0; note.values != nullptr && i < note.value_count; ++i) {
        types += static_cast<char>('0' + note.values[i].type);
    }
    static_cast<std::vector<Note>*>(context)->push_back(
        {note.kind, note.line, std::string(reinterpret_cast<const char*>(note.text), note.text_size),
         std::string(reinterpret_cast<const char*>(note.section), note.section_size), note.cause, note.cause_line,
         note.fatal, note.value_count, note.reference_type, note.stored_type, note.first_line, types});
}

inline PackOptions options_of(const PackLimits& limits, bool multiline_values) {
    PackOptions options;
    options.limits = limits;
    options.multiline_values = multiline_values;
    return options;
}

// With `reference` (a BINI file) as the text's reference.
inline PackOptions like(const ByteVector& reference, PackOptions options = PackOptions()) {
    options.has_reference = true;
    options.reference = reference.data();
    options.reference_size = reference.size();
    return options;
}

inline Packed pack_with(const std::string& text, const PackOptions& options, std::size_t chunk = SIZE_MAX) {
    inicodec::MemorySource source(text.data(), text.size(), chunk);
    inicodec_test::MemorySink sink;
    Packed packed{};
    packed.result = inicodec::pack_text(source, sink, collect_note, &packed.notes, options);
    packed.bytes = std::move(sink.bytes);
    return packed;
}

// As the tool packs by default: every line read as it looks.
inline Packed pack(const std::string& text, const PackLimits& limits = PackLimits(), std::size_t chunk = SIZE_MAX) {
    return pack_with(text, options_of(limits, false), chunk);
}

// As `ini2bini --multiline-values` packs: values may span lines where the
// text would not fit otherwise.
inline Packed pack_multiline(const std::string& text, const PackLimits& limits = PackLimits(),
                             std::size_t chunk = SIZE_MAX) {
    return pack_with(text, options_of(limits, true), chunk);
}

inline inicodec_test::PlainReading read_plain(const std::string& text) {
    return inicodec_test::read_plain(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The reference's text of a BINI file that it must decode whole.
inline std::string decode(const ByteVector& file) {
    const inicodec_test::BiniText decoded = inicodec_test::bini_to_text(file);
    EXPECT_EQ(decoded.result, INICODEC_OK);
    return text_of(decoded.text);
}

inline std::vector<Note> notes_of_kind(const Packed& packed, PackNoteKind kind) {
    std::vector<Note> found;
    for (const Note& note : packed.notes) {
        if (note.kind == kind) found.push_back(note);
    }
    return found;
}

// Whether the packer read lines as continued values, so that values may hold LF.
inline bool values_span_lines(const Packed& packed) {
    return !notes_of_kind(packed, PackNoteKind::lines_continue_values).empty() ||
           !notes_of_kind(packed, PackNoteKind::all_lines_continue_values).empty();
}

// The promises for a text BINIToFile writes: it packs, decodes back exactly,
// as the entries it reads as, canonically laid out, packs again to the same
// bytes, and reading it in small pieces changes nothing, nor allowing values
// over lines. Returns the packed bytes.
inline ByteVector expect_exact_round_trip(const std::string& text) {
    const Packed packed = pack(text);
    EXPECT_EQ(packed.result, INICODEC_OK);
    if (packed.result != INICODEC_OK) return {};
    for (const Note& note : packed.notes) EXPECT_FALSE(inicodec::is_pack_error(note.kind));
    EXPECT_FALSE(values_span_lines(packed));
    EXPECT_EQ(decode(packed.bytes), text);
    EXPECT_EQ(inicodec_test::sections_fault(packed.bytes, read_plain(text)), "");
    EXPECT_EQ(inicodec_test::canonical_fault(packed.bytes), "");
    EXPECT_TRUE(pack_multiline(text).bytes == packed.bytes) << "values over lines, where no limit called for them";
    EXPECT_TRUE(pack(decode(packed.bytes)).bytes == packed.bytes) << "packing its own text gave other bytes";
    for (std::size_t chunk : {1u, 3u, 7u}) {
        EXPECT_TRUE(pack(text, PackLimits(), chunk).bytes == packed.bytes) << "read in pieces of " << chunk;
    }
    // Records made again from a second reading, from the start or once the
    // kept ones pass 100 bytes.
    for (std::size_t kept : {0u, 100u}) {
        PackLimits reread;
        reread.records_in_memory = kept;
        EXPECT_TRUE(pack(text, reread, 4093).bytes == packed.bytes) << "records kept up to " << kept << " bytes";
    }
    return packed.bytes;
}

inline std::string lines_of(int count, const std::string& before, const char* format) {
    std::string text = before;
    char line[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, format, i);
        text += line;
    }
    return text;
}

// A text past the read buffer, with one line longer than the buffer.
inline std::string large_text() {
    return lines_of(20000, "[s]\r\n", "k = %d, 2.500000, value\r\n") + "long = " + std::string(300000, 'v') +
           "\r\n\r\n";
}

inline std::string values_line(int count, const std::string& name) {
    std::string line = name + " = ";
    for (int i = 1; i <= count; ++i) line += std::to_string(i) + (i < count ? ", " : "\r\n");
    return line;
}

inline PackLimits limits(std::uint32_t names, std::uint32_t entries, std::uint64_t offsets) {
    PackLimits lowered;
    lowered.name_offset_limit = names;
    lowered.entries_per_section = entries;
    lowered.offset_limit = offsets;
    return lowered;
}

// Notes that stand once the packer is done: those after the last withdrawal.
inline std::vector<Note> standing_notes(const Packed& packed) {
    std::vector<Note> standing;
    for (const Note& note : packed.notes) {
        if (note.kind == PackNoteKind::warnings_withdrawn) {
            standing.clear();
        } else {
            standing.push_back(note);
        }
    }
    return standing;
}

}  // namespace packer_test

#endif
