// What the packer tells about a text (ini2bini), turned into lines for the
// user: the reason a text cannot be packed, and warnings about texts that
// pack all the same.
#ifndef INICODEC_PROGRAMS_CONVERT_PACK_NOTES_H
#define INICODEC_PROGRAMS_CONVERT_PACK_NOTES_H

#include "convert/options.h"

#include "pack/packer.h"

#include <cstddef>
#include <string>
#include <vector>

namespace inicodec_cli {

// How many notes of one kind a file gets before the rest are only counted,
// so that a hostile file can flood neither the terminal nor memory.
constexpr std::size_t kNotesPerKind = 20;
// Collects the notes of one packing, for one file. The packer calls
// `listen` (a PackListener) during the call, on whatever thread it runs;
// the lines are printed later, with the file's report, in plan order.
class PackNotes {
public:
    explicit PackNotes(Verbosity verbosity) : verbosity_(verbosity) {}

    static void listen(void* context, const inicodec::PackNote& note) noexcept;

    // Forgets what an earlier attempt at the same file collected.
    void clear();

    // A line told before the packer's own (which clear() keeps).
    void set_preface(std::string line);

    // The warnings to print, one line each without the path (with a line
    // per kind that had more than kNotesPerKind), and the reason the text
    // cannot be packed (empty when none came).
    void take(std::vector<std::string>& warnings, std::string& failure);

private:
    void add(const inicodec::PackNote& note);

    static constexpr std::size_t kKinds = static_cast<std::size_t>(inicodec::PackNoteKind::unedited_reference) + 1;

    Verbosity verbosity_;
    std::vector<std::string> warnings_;
    std::string failure_;
    std::string preface_;
    std::size_t counts_[kKinds] = {};
};

}  // namespace inicodec_cli

#endif
