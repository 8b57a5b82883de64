// BINI records formatted on two threads: the calling thread reads the records
// in order and cuts them into jobs at record boundaries; it and one worker
// thread format jobs alternately, and the text goes out strictly in order.
#ifndef INICODEC_BINI_PARALLEL_H
#define INICODEC_BINI_PARALLEL_H

#include "frame/streams.h"

#include <cstddef>
#include <cstdint>

namespace inicodec {

// The formatting itself, supplied by the converter.
class RecordFormatter {
public:
    virtual ~RecordFormatter() = default;
    // Writes the text of `size` bytes of whole records, cut at a record
    // boundary: first `open_entries` entry records of a section whose heading
    // an earlier job wrote, then whole sections (the last one possibly cut
    // after any of its entries). Returns 0 or the result of the faulty record,
    // everything before it written.
    virtual std::int32_t format(const std::uint8_t* records, std::size_t size, std::uint32_t open_entries,
                                TextWriter& out) = 0;
    // Converts the rest of the input from `rest` exactly as the one-thread
    // conversion does, starting with `open_entries` entry records as above;
    // `records_end` is the string-block offset counted from the start of
    // `rest` (0 when already passed).
    virtual std::int32_t finish(BinaryReader& rest, std::uint64_t records_end, std::uint32_t open_entries,
                                TextWriter& out) = 0;
};

struct RecordJobSizes {
    std::size_t records;  // record bytes read per job
    std::size_t text;     // text a job formatted ahead of its turn may hold
};

// Jobs of 128 KiB of records keep both threads busy with little waiting;
// their text, about three times the records, fits in the cap with room to
// spare (a job with more text waits for its turn to write the rest).
constexpr RecordJobSizes kRecordJobSizes = {std::size_t{128} << 10, std::size_t{512} << 10};

// Converts the records from `in`'s position (just after the header) on, two
// threads formatting. Returns false, having read nothing, when no thread can
// be started; else true with the conversion's result in `result`. The worker
// is joined before this returns, on every path.
bool write_records_in_parallel(BinaryReader& in, std::uint64_t records_end, RecordFormatter& formatter, TextWriter& out,
                               const RecordJobSizes& sizes, std::int32_t& result);

}  // namespace inicodec

#endif
