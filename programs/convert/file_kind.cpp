// The verbs' choices by first bytes.
#include "convert/file_kind.h"

#include "convert/results.h"
#include "os/locked_input.h"

#include "bini/records.h"
#include "inicodec.h"
#include "scramble/scramble.h"

#include <cstring>

namespace inicodec_cli {

// Turns a verb and the first four bytes of a file into an operation, or into no operation plus the
// outcome that says why. The overloads taking an open input or a byte source only gather those
// bytes and hand them to the one that compares them, and decide_at opens a path first. with_json
// is a second step, applied to a decision already made. A failed open, read or seek comes back as
// INICODEC_INPUT_ERROR, apart from the skips by kind.
static_assert(sizeof inicodec::kBiniMagic == kMagicSize && sizeof inicodec::kScrambleMagic == kMagicSize,
              "both magics are four bytes");

Decision decide(Verb verb, const unsigned char* start, std::size_t count) {
    // The count is tested first, so a file shorter than four bytes matches neither magic. A
    // three-byte or empty file is therefore taken as plain text: scramble and ini2bini accept it,
    // while decode gives kNotBiniOrScrambled.
    const bool bini = count == kMagicSize && std::memcmp(start, inicodec::kBiniMagic, kMagicSize) == 0;
    const bool scrambled = count == kMagicSize && std::memcmp(start, inicodec::kScrambleMagic, kMagicSize) == 0;
    switch (verb) {
        case Verb::decode:
        // These read BINI and scrambled files as decode does.
        case Verb::edit:
        case Verb::test:
        case Verb::get:
            if (bini) return {Operation::bini_to_text, INICODEC_OK};
            if (scrambled) return {Operation::unscramble, INICODEC_OK};
            return {Operation::none, kNotBiniOrScrambled};
        case Verb::bini2ini:
            return bini ? Decision{Operation::bini_to_text, INICODEC_OK} : Decision{Operation::none, kNotBiniMagic};
        case Verb::unscramble:
            return scrambled ? Decision{Operation::unscramble, INICODEC_OK}
                             : Decision{Operation::none, kNotScrambledMagic};
        case Verb::scramble:
            if (scrambled) return {Operation::none, kAlreadyScrambled};
            if (bini) return {Operation::none, kBiniNotText};
            // Plain text has no magic of its own, so whatever is neither BINI nor scrambled is
            // accepted here, and likewise for ini2bini.
            return {Operation::scramble, INICODEC_OK};
        case Verb::ini2bini:
            if (bini) return {Operation::none, kBiniAlready};
            if (scrambled) return {Operation::none, kScrambledNotText};
            return {Operation::pack, INICODEC_OK};
    }
    return {Operation::none, INICODEC_INPUT_ERROR};
}

Decision decide(Verb verb, const LockedInput& input) {
    unsigned char start[kMagicSize] = {};
    std::size_t count = 0;
    if (!input.read_start(start, kMagicSize, count)) return {Operation::none, INICODEC_INPUT_ERROR};
    return decide(verb, start, count);
}

Decision decide(Verb verb, inicodec::ByteSource& source) {
    unsigned char start[kMagicSize] = {};
    std::size_t count = 0;
    if (!source.seek(0)) return {Operation::none, INICODEC_INPUT_ERROR};
    // A read may return fewer bytes than asked for, say 1 and then 3, so reading goes on until
    // four are held or a read of 0 marks the end.
    while (count < kMagicSize) {
        const std::ptrdiff_t got = source.read(start + count, kMagicSize - count);
        if (got < 0) return {Operation::none, INICODEC_INPUT_ERROR};
        if (got == 0) break;
        count += static_cast<std::size_t>(got);
    }
    // The caller goes on with the same source, as get does with a BINI file, so its position must
    // not stay past the magic.
    if (!source.seek(0)) return {Operation::none, INICODEC_INPUT_ERROR};
    return decide(verb, start, count);
}

Decision with_json(bool json, Decision decision) {
    if (!json) return decision;
    switch (decision.operation) {
        case Operation::bini_to_text:
            return {Operation::bini_to_json, INICODEC_OK};
        case Operation::unscramble:
            return {Operation::none, kScrambledNotJson};
        case Operation::pack:
            return {Operation::pack_json, INICODEC_OK};
        // A scramble passes through unchanged, as does a none whose outcome is not replaced below,
        // such as a read failure.
        default:
            break;
    }
    // Neither BINI nor scrambled: not what decode --json writes.
    if (decision.outcome == kNotBiniOrScrambled) return {Operation::none, kNotBiniMagic};
    return decision;
}

Decision decide_at(Verb verb, const std::string& path, bool follow_links) {
    LockedInput input;
    if (input.open(path, follow_links) != LockedInput::Opened::ok) return {Operation::none, INICODEC_INPUT_ERROR};
    return decide(verb, input);
}

const char* operation_label(Operation operation) {
    switch (operation) {
        case Operation::bini_to_text:
            return "BINI to text";
        case Operation::unscramble:
            return "scrambled to plain text";
        case Operation::scramble:
            return "plain text to scrambled";
        case Operation::pack:
            return "text to BINI";
        case Operation::bini_to_json:
            return "BINI to JSON";
        case Operation::pack_json:
            return "JSON to BINI";
        case Operation::none:
            break;
    }
    // Operation::none gets an empty string, not null, so the result can be printed as it is.
    return "";
}

}  // namespace inicodec_cli
