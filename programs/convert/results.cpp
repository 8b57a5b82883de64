// The one table of outcomes: every message the tool prints about a file.
#include "convert/results.h"

#include "inicodec.h"
#include "pack/json_pack.h"
#include "pack/packer.h"

namespace inicodec_cli {
namespace {

// Maps an outcome number, whether from the library, the packer or the tool, to fixed text and a
// base tally, so that adding an outcome means adding one row. The lookups below all go through one
// search of the table, and a number without a row is still answered: with null, with a made-up
// text, or as a failure. The rows are constants, so nothing here changes during a run and
// concurrent calls need no lock.
struct OutcomeInfo {
    std::int32_t outcome;
    // A string literal, so pointers handed out stay valid for the whole run and nobody frees them.
    const char* message;
    // The count before the form of the command line is considered; outcome_tally may turn skipped
    // into failed.
    Tally tally;
};

// Rows may stand in any order, since the search compares numbers and not positions. Each number
// should have one row: a second one for the same number would never be reached. The tally also
// picks the branch in the reporter's print: kDecodedInPart gets its own line there only because it
// counts as converted.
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
    // The packer's own; its note tells why, and replaces this message.
    {inicodec::kTextNotPackable, "the text cannot be stored as BINI", Tally::failed},
    {inicodec::kJsonNotPackable, "the JSON is not BINI as JSON, or holds what BINI cannot", Tally::failed},
    {inicodec::kReferenceUnusable, "the reference is not a BINI file that decodes whole", Tally::failed},
    // The tool's own.
    {kNotBiniOrScrambled, "not a BINI or scrambled file", Tally::skipped},
    {kNotBiniMagic, "not a BINI file", Tally::skipped},
    {kNotScrambledMagic, "not a scrambled file", Tally::skipped},
    {kAlreadyScrambled, "already scrambled", Tally::skipped},
    {kBiniNotText, "a BINI file, not text", Tally::skipped},
    {kBiniAlready, "is a BINI file already", Tally::skipped},
    {kScrambledNotText, "is scrambled text; unscramble it first", Tally::skipped},
    {kScrambledNotJson, "is scrambled text, which has no JSON form (--json writes BINI files)", Tally::skipped},
    {kIsFolder, "is a folder (add -r to convert the files in it)", Tally::failed},
    {kNotRegularFile, "not a regular file", Tally::failed},
    {kNoSuchFile, "no such file or folder", Tally::failed},
    {kFolderUnreadable, "the folder cannot be read", Tally::failed},
    {kOutputIsAnotherInput, "the output would overwrite another input file", Tally::failed},
    {kOutputTaken, "another input has the same output path", Tally::failed},
    {kOutputFolderFailed, "the output folder cannot be created", Tally::failed},
    {kTemporaryFailed, "the output's folder is missing or not writable", Tally::failed},
    {kReplaceFailed, "the converted file cannot replace the output", Tally::failed},
    {kSymlinkNotFollowed, "a symbolic link, not followed (add --follow-symlinks)", Tally::skipped},
    {kPathTooLong, "the path is too long", Tally::failed},
    {kCannotExamine, "cannot be examined (no search permission on its folder?)", Tally::failed},
    {kChangedByAnotherRun, "changed by another run", Tally::skipped},
    {kHasHardLinks,
     "has other hard links, which would keep the old content (add --break-hard-links to convert it all the same)",
     Tally::failed},
    {kLockFailed, "cannot be locked against other runs", Tally::failed},
    {kOutputLinkLoop, "the output is a loop of symbolic links", Tally::failed},
    {kUnexpectedFailure, "unexpected failure inside the tool", Tally::failed},
    {kNameNotSpellable,
     "the name has characters this system's code page cannot spell, and the library takes such names only "
     "(Windows 10 version 1903 and later run the tool in UTF-8, where every name works)",
     Tally::failed},
    {kOutputExists, "the output exists, left alone (add -f to replace it)", Tally::skipped},
    // With -c -f, told after the reason the file is not decoded, or not whole.
    {kCopiedUnchanged, "copied unchanged", Tally::skipped},
    {kDecodedInPart, "only the text before the fault was written", Tally::converted},
    {kReferenceUnreadable, "the reference BINI file cannot be read", Tally::failed},
    {kInputLinkLoop, "a loop of symbolic links", Tally::failed},
    {kOutputFolderLeftOut, "the output folder of this run, not searched for inputs", Tally::skipped},
};

// Linear search, returning a pointer into the table, or null when no row matches. The table is
// short and is consulted a few times per file, so it needs no index.
const OutcomeInfo* find_outcome(std::int32_t outcome) {
    for (const OutcomeInfo& info : kOutcomes) {
        if (info.outcome == outcome) return &info;
    }
    return nullptr;
}

}  // namespace

// Allocates nothing, which lets the reporter use it for files that failed for want of memory.
// Callers must test for null before printing a number that may have no row.
const char* outcome_message(std::int32_t outcome) {
    const OutcomeInfo* info = find_outcome(outcome);
    return info != nullptr ? info->message : nullptr;
}

std::string outcome_text(std::int32_t outcome) {
    const char* message = outcome_message(outcome);
    // Both branches become a std::string, so this can allocate, unlike outcome_message. A number
    // with no row, say 9999, gives "unexpected result 9999".
    return message != nullptr ? message : "unexpected result " + std::to_string(outcome);
}

Tally outcome_tally(std::int32_t outcome, bool one_output) {
    const OutcomeInfo* info = find_outcome(outcome);
    // An unknown number must not pass as success or as a harmless skip, whatever the form of the
    // command.
    if (info == nullptr) return Tally::failed;
    // For example, kOutputExists counts as skipped among many files, but as failed when one_output
    // is true. kCopiedUnchanged stays skipped in both cases, and rows tallied as converted or
    // failed are not touched.
    if (info->tally == Tally::skipped && one_output && outcome != kCopiedUnchanged) return Tally::failed;
    return info->tally;
}

}  // namespace inicodec_cli
