// What the packer tells about a text (ini2bini), turned into lines for the
// user: the reason a text cannot be packed, and warnings about texts that
// pack all the same.
#ifndef INICODEC_PROGRAMS_CONVERT_PACK_NOTES_H
#define INICODEC_PROGRAMS_CONVERT_PACK_NOTES_H

#include "convert/options.h"

#include "pack/packer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace inicodec_cli {

// How many notes of one kind a file gets before the rest are only counted,
// so that a hostile file can flood neither the terminal nor memory.
constexpr std::size_t kNotesPerKind = 20;

// The packer's options the tool's options set: values over lines and
// --strict (each verb adds its own).
inline inicodec::PackOptions pack_options_of(const Options& options) {
    inicodec::PackOptions pack;
    pack.multiline_values = options.multiline_values;
    pack.strict = options.strict;
    return pack;
}

// A BINI value type in words: "integer", "float", "string" ("value" for
// another byte).
const char* value_type_name(std::uint8_t type);

// " (2 with warnings)" for a summary's count of files, or nothing for none.
std::string with_warnings(std::size_t files);

// One note in words: the line it is about (from 1; 0 for the count of the
// notes left out) and what it says of it.
struct ToldNote {
    std::uint64_t line = 0;
    std::string message;
};

// The note as the tool prints it: "line N: message", or the message alone.
std::string note_text(const ToldNote& note);

// Collects the notes of one packing, for one file. The packer calls
// `listen` (a PackListener) during the call, on whatever thread it runs;
// the lines are printed later, with the file's report, in plan order.
class PackNotes {
public:
    explicit PackNotes(Verbosity verbosity) : verbosity_(verbosity) {}

    static void listen(void* context, const inicodec::PackNote& note) noexcept;

    // Forgets what an earlier attempt at the same file collected.
    void clear();

    // A line told before the packer's own, without a line number (which
    // clear() keeps).
    void set_preface(std::string line);

    // Why the input cannot be packed, in words of the caller's (the JSON
    // packer's fault), in place of a note.
    void refuse(std::string message);

    // The warnings to tell, in the order of the text (then a count for
    // each kind that had more than kNotesPerKind), and the reason the text
    // cannot be packed (its message empty when none came).
    void take(std::vector<ToldNote>& warnings, ToldNote& failure);
    // The same as the tool prints them, one line each without the path.
    void take(std::vector<std::string>& warnings, std::string& failure);

    // Whether the text taken last had warnings (of the kinds --strict makes
    // errors), told or not: for the summary's count of such files.
    bool had_warnings() const { return had_warnings_; }

private:
    void add(const inicodec::PackNote& note);

    static constexpr std::size_t kKinds = static_cast<std::size_t>(inicodec::PackNoteKind::unedited_reference) + 1;

    Verbosity verbosity_;
    std::vector<ToldNote> warnings_;
    ToldNote failure_;
    std::string preface_;
    std::size_t counts_[kKinds] = {};
    bool read_again_ = false;    // the packer tried other readings of the lines (--multiline-values)
    bool warned_ = false;        // a warning came since the last clear()
    bool had_warnings_ = false;  // as warned_, at the last take()
};

}  // namespace inicodec_cli

#endif
