// What a verb does with a file, told by the file's first four bytes: the
// one place that reads the magics, for the plan and for the conversion.
#ifndef INICODEC_PROGRAMS_CONVERT_FILE_KIND_H
#define INICODEC_PROGRAMS_CONVERT_FILE_KIND_H

#include "convert/options.h"

#include "frame/byte_io.h"

#include <cstddef>
#include <cstdint>

namespace inicodec_cli {

class LockedInput;

enum class Operation { none, bini_to_text, unscramble, scramble, pack, bini_to_json, pack_json };

struct Decision {
    Operation operation = Operation::none;
    std::int32_t outcome = 0;  // why not, when operation is none (a skip by kind, or a read failure)
};

// How many of a file's first bytes tell its kind.
constexpr std::size_t kMagicSize = 4;

// The decision for a file that starts with `start` (`count` bytes, fewer
// for a shorter file).
Decision decide(Verb verb, const unsigned char* start, std::size_t count);

// The same for an open input, read from its start.
Decision decide(Verb verb, const LockedInput& input);

// The same for a source, read from its start and seeked back there. A
// source that cannot be read or seeked gets INICODEC_INPUT_ERROR.
Decision decide(Verb verb, inicodec::ByteSource& source);

// The decision with --json (`json`): decode writes a BINI file as JSON and
// skips a scrambled one, which has no JSON form; ini2bini packs JSON.
Decision with_json(bool json, Decision decision);

// Reads the first bytes of the file at `path` (links followed as the job
// says) and decides. A file that cannot be opened or read gets an outcome
// of INICODEC_INPUT_ERROR.
Decision decide_at(Verb verb, const std::string& path, bool follow_links);

// A short name of the operation, for lists ("BINI to text").
const char* operation_label(Operation operation);

}  // namespace inicodec_cli

#endif
