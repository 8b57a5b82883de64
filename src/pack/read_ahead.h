// The packer's passes over a large text on two threads: a second thread
// reads the lines, splits them, types the values and hashes the strings,
// while the calling thread takes what it found, in order, and does the rest
// (the string table, the records, the notes).
#ifndef INICODEC_PACK_READ_AHEAD_H
#define INICODEC_PACK_READ_AHEAD_H

#include "frame/memory.h"
#include "pack/string_table.h"
#include "pack/text_grammar.h"
#include "pack/text_lines.h"
#include "pack/text_walk.h"

#include <cstddef>
#include <cstdint>

namespace inicodec {
namespace packing {

// How a walk may use the second thread.
struct ReadAhead {
    // Texts of at least this many bytes (as their source gives the size)
    // are read on a second thread; smaller ones on the calling thread alone,
    // where starting a thread would cost more than it saves.
    std::uint64_t from_size = std::uint64_t{1} << 20;
    // The text the second thread hands over at a time, about.
    std::size_t job_bytes = std::size_t{256} << 10;
    // Whether the second thread hashes string values for the calling
    // thread's lookups. The second pass, which reads each string's first use
    // in the order the first pass met it, looks few up; it hashes the few.
    bool hash_values = true;
};

// Walks the text as TextWalk does: `events` is told the same things in the
// same order, on the calling thread, and the result is the same. A text of
// `ahead.from_size` bytes or more is read on a second thread meanwhile, its
// entries told with what that thread worked out (EntryLine::prepared, hashed
// by `strings`, which only the calling thread changes; a string value's hash
// is 0 unless `ahead.hash_values`); where no thread can
// be started (the WebAssembly build has none), the calling thread reads it
// as TextWalk does. `reader`, `scratch` and `held` are the second thread's
// until the walk returns, and so is `reference`, the walk's own cursor over
// the text's reference (TextWalk), where not null.
std::int32_t walk_text(LineReader& reader, PlainArray<std::uint8_t>& scratch, HeldEntry& held, PassEvents& events,
                       Reading reading, const StringTable& strings, const ReadAhead& ahead,
                       ReferenceCursor* reference = nullptr);

}  // namespace packing
}  // namespace inicodec

#endif
