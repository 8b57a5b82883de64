// The one table of outcomes: every message the tool prints about a file.
#include "results.h"

#include "inicodec.h"

namespace inicodec_cli {
namespace {

// Turns a numeric outcome into the text printed for it and the count it goes under. Both lookups
// go through find_outcome to one constant table, so a message and its tally cannot drift apart. A
// code without a row still gets an answer: a generic message and a failed tally.
struct OutcomeInfo {
    std::int32_t outcome;
    const char* message;
    Tally tally;
};

// Library codes and the tool's own share one number space, and the search stops at the first
// match, so a repeated number would hide the later row. Only the tool's own codes are tallied as
// skipped.
constexpr OutcomeInfo kOutcomes[] = {
    // The library's result codes.
    {INICODEC_OK, "converted", Tally::converted},
    {INICODEC_NOT_BINI, "not a BINI file of version 1", Tally::failed},
    {INICODEC_BAD_VALUE_TYPE, "BINI value of an unknown type", Tally::failed},
    {INICODEC_INPUT_ERROR, "the input cannot be opened or read", Tally::failed},
    {INICODEC_OUTPUT_ERROR, "the output cannot be created or written", Tally::failed},
    {INICODEC_SAME_FILE, "the output names the input file", Tally::failed},
    {INICODEC_MALFORMED_BINI, "malformed BINI file (cut short, or an offset out of range)", Tally::failed},
    {INICODEC_UNSCRAMBLABLE_TEXT, "the text holds a byte the scrambled format cannot carry", Tally::failed},
    {INICODEC_OUT_OF_MEMORY, "out of memory", Tally::failed},
    // The tool's own.
    {kNotBiniOrScrambled, "not a BINI or scrambled file", Tally::skipped},
    {kNotBiniMagic, "not a BINI file", Tally::skipped},
    {kNotScrambledMagic, "not a scrambled file", Tally::skipped},
    {kAlreadyScrambled, "already scrambled", Tally::skipped},
    {kBiniNotText, "a BINI file, not text", Tally::skipped},
    {kIsFolder, "is a folder (add -r to convert the files in it)", Tally::failed},
    {kNotRegularFile, "not a regular file", Tally::failed},
    {kNoSuchFile, "no such file or folder", Tally::failed},
    {kFolderUnreadable, "the folder cannot be read", Tally::failed},
    {kOutputIsAnotherInput, "the output would overwrite another input file", Tally::failed},
    {kOutputTaken, "another input has the same output path", Tally::failed},
    {kOutputFolderFailed, "the output folder cannot be created", Tally::failed},
    {kTemporaryFailed, "the output's folder is missing or not writable", Tally::failed},
    {kReplaceFailed, "the converted file cannot replace the output", Tally::failed},
};

const OutcomeInfo* find_outcome(std::int32_t outcome) {
    for (const OutcomeInfo& info : kOutcomes) {
        if (info.outcome == outcome) return &info;
    }
    return nullptr;
}

}  // namespace

// An unlisted 99 would give "unexpected result 99 from the library", so the number is not lost.
std::string outcome_message(std::int32_t outcome) {
    if (const OutcomeInfo* info = find_outcome(outcome)) return info->message;
    return "unexpected result " + std::to_string(outcome) + " from the library";
}

// With a single output, a skip means that output was not made, so it counts as failed:
// kAlreadyScrambled is failed there and skipped otherwise, with the same message.
Tally outcome_tally(std::int32_t outcome, bool one_output) {
    const OutcomeInfo* info = find_outcome(outcome);
    if (info == nullptr) return Tally::failed;
    if (info->tally == Tally::skipped && one_output) return Tally::failed;
    return info->tally;
}

}  // namespace inicodec_cli
