// What can happen to one file, and the one table that gives each outcome its
// message and tells whether it counts as converted, skipped or failed.
#ifndef INICODEC_PROGRAMS_CONVERT_RESULTS_H
#define INICODEC_PROGRAMS_CONVERT_RESULTS_H

#include <cstdint>
#include <string>

namespace inicodec_cli {

// The library's result codes are used as they are; the tool's own outcomes
// take values far from them, so one number names any outcome.
enum ToolOutcome : std::int32_t {
    kNotBiniOrScrambled = 1000,  // decode: the first bytes are neither "BINI" nor "KVS1"
    kNotBiniMagic,               // bini2ini: the first bytes are not "BINI"
    kNotScrambledMagic,          // unscramble: the first bytes are not "KVS1"
    kAlreadyScrambled,           // scramble: the input already starts with "KVS1"
    kBiniNotText,                // scramble: the input is a BINI file, not text
    kIsFolder,                   // a folder named without -r
    kNotRegularFile,             // a device, pipe or socket named as input
    kNoSuchFile,                 // an input operand that does not exist
    kFolderUnreadable,           // a folder whose entries cannot be listed
    kOutputIsAnotherInput,       // the output path names another input of the run
    kOutputTaken,                // another input of the run has the same output path
    kOutputFolderFailed,         // the folder for the output cannot be created
    kTemporaryFailed,            // no temporary file can be created beside the output
    kReplaceFailed,              // the converted file cannot be renamed over the target
    kSymlinkNotFollowed,         // -r without --follow-symlinks: a symbolic link in a folder
    kPathTooLong,                // a path longer than the system takes
    kCannotExamine,              // a folder entry whose type or identity cannot be had
    kChangedByAnotherRun,        // another run converted or replaced the file first
    kHasHardLinks,               // in place: the file has other names, which would keep the old bytes
    kLockFailed,                 // the file cannot be locked against other runs
    kOutputLinkLoop,             // the output is a chain of symbolic links that does not end
    kUnexpectedFailure,          // anything else that went wrong inside the tool
    kOutputExists,               // without -f: the output file exists and is left alone
    kNameNotSpellable,           // Windows: a name with characters the ANSI code page lacks
    kBiniAlready,                // ini2bini: the input is a BINI file already
    kScrambledNotText,           // ini2bini: the input is scrambled text, to unscramble first
    kCopiedUnchanged,            // -c -f: not of the kind the verb decodes, so copied as it is
    kDecodedInPart,              // -c -f: a damaged BINI file, written up to its fault
    kScrambledNotJson,           // decode --json: scrambled text, which has no JSON form
    kReferenceUnreadable,        // ini2bini --like: the reference file cannot be read
    kInputLinkLoop,              // an input, or a link -r follows, is a chain of links that does not end
    kOutputFolderLeftOut,        // -r: the output folder, met below an input folder, is not walked
};

enum class Tally { converted, skipped, failed };

// The message for an outcome, for lines of the form "path: message"; null
// for a value the table does not know.
const char* outcome_message(std::int32_t outcome);

// The same as text, "unexpected result N" for a value the table does not
// know: for the verbs that tell one file's outcome at a time.
std::string outcome_text(std::int32_t outcome);

// How an outcome counts in the summary and the exit status. `one_output`
// is the form "VERB INPUT OUTPUT" (or -c): there a skipped file is a
// failure, since the output the user named is not made, except a file
// copied unchanged by -c -f, which makes it.
Tally outcome_tally(std::int32_t outcome, bool one_output);

}  // namespace inicodec_cli

#endif
