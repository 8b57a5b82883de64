// The command line in one table: each invocation runs the tool once in a folder
// of every kind of file, and its output, errors, exit status and the files it
// leaves are checked (the forms, folders, output names, existing outputs, in
// place, standard output and usage errors).
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using inicodec_test::CliTest;
using inicodec_test::Content;
using inicodec_test::content_of;
using inicodec_test::Invocation;
using inicodec_test::kMalformed;
using inicodec_test::usage;

// Each row gives a test name, the arguments, the exit status, the exact standard output, the exact
// standard error and the files to look at afterwards. The suite below turns every row into its own
// test, which builds the input folders, runs the row and looks for leftovers, so rows do not build
// on one another. Status 2 goes with usage errors, 1 with a failed file, and 0 with runs that at
// most skip some. For example, decoding mixed with -r converts window.bini, notes.kvs and
// sub/deep.bini, skips readme.txt and fails on sub/broken.bini: 3, 1 and 1, status 1.
const Invocation kInvocations[] = {
    // One input, one output.
    {"DecodeBini", "decode mixed/window.bini out.ini", 0, "", "",
     {{"out.ini", Content::window_ini}, {"mixed/window.bini", Content::window_bini}}},
    {"DecodeScrambled", "decode mixed/notes.kvs notes.txt", 0, "", "", {{"notes.txt", Content::notes_plain}}},
    // No output named: beside each input (beside_test.cpp has the names).
    {"OneInputBesideItself", "decode mixed/window.bini", 0, "", "", {{"mixed/window.ini", Content::window_ini}}},
    {"ThreeInputsMissing", "decode a b c", 1, "",
     "inicodec: a: no such file or folder\ninicodec: b: no such file or folder\ninicodec: c: no such file or folder\n"
     "inicodec: 0 converted, 0 skipped, 3 failed\n", {}},
    {"ScramblePlain", "scramble mixed/readme.txt readme.kvs", 0, "", "",
     {{"readme.kvs", Content::readme_scrambled}}},
    {"DecodePlainFailsWhenOutputNamed", "decode mixed/readme.txt out.txt", 1, "",
     "inicodec: mixed/readme.txt: not a BINI or scrambled file\n", {{"out.txt", Content::absent}}},
    {"Bini2iniRefusesScrambled", "bini2ini mixed/notes.kvs out.ini", 1, "", "inicodec: mixed/notes.kvs: not a BINI file\n",
     {{"out.ini", Content::absent}}},
    {"UnscrambleRefusesBini", "unscramble mixed/window.bini out.txt", 1, "",
     "inicodec: mixed/window.bini: not a scrambled file\n", {{"out.txt", Content::absent}}},
    {"OtherBiniVersion", "bini2ini odd/v2.bini v2.ini", 1, "", "inicodec: odd/v2.bini: not a BINI file of version 1\n",
     {{"v2.ini", Content::absent}}},
    {"BrokenBiniLeavesNoOutput", "decode mixed/sub/broken.bini out.ini", 1, "", "inicodec: mixed/sub/broken.bini: " + kMalformed + "\n",
     {{"out.ini", Content::absent}}},
    {"PipeIsNotAnInput", "decode odd/pipe out.ini", 1, "", "inicodec: odd/pipe: not a regular file\n", {}},
    {"Ini2biniRefusesBini", "ini2bini mixed/window.bini out.bini", 1, "", "inicodec: mixed/window.bini: is a BINI file already\n",
     {{"out.bini", Content::absent}}},
    {"Ini2biniRefusesScrambled", "ini2bini mixed/notes.kvs out.bini", 1, "",
     "inicodec: mixed/notes.kvs: is scrambled text; unscramble it first\n", {{"out.bini", Content::absent}}},

    // Many inputs into a folder.
    {"DecodeFolderIntoFolder", "decode -r -o out mixed", 1, "",
     "inicodec: mixed/sub/broken.bini: " + kMalformed + "\n"
     "inicodec: 3 converted, 1 skipped, 1 failed\n",
     {{"out/window.ini", Content::window_ini},
      {"out/notes.kvs", Content::notes_plain},
      {"out/sub/deep.ini", Content::window_ini},
      {"out/readme.txt", Content::absent},
      {"out/sub/broken.ini", Content::absent},
      {"mixed/window.bini", Content::window_bini},
      {"mixed/notes.kvs", Content::notes_scrambled}}},
    {"VerboseListsEachFile", "decode -v -o out mixed/window.bini mixed/notes.kvs", 0,
     "converted mixed/window.bini -> out/window.ini (BINI to text)\n"
     "converted mixed/notes.kvs -> out/notes.kvs (scrambled to plain text)\n",
     "inicodec: 2 converted, 0 skipped, 0 failed\n", {{"out/window.ini", Content::window_ini}}},
    // Skipped files are listed with -v only.
    {"ScrambleSkipsScrambledAndBini", "scramble -v -o out mixed/notes.kvs mixed/window.bini mixed/readme.txt", 0,
     "converted mixed/readme.txt -> out/readme.txt (plain text to scrambled)\n",
     "inicodec: mixed/notes.kvs: already scrambled (skipped)\ninicodec: mixed/window.bini: a BINI file, not text (skipped)\n"
     "inicodec: 1 converted, 2 skipped, 0 failed\n",
     {{"out/notes.kvs", Content::absent}, {"out/window.bini", Content::absent},
      {"out/readme.txt", Content::readme_scrambled}}},
    {"FolderNeedsRecursion", "decode -o out mixed", 1, "",
     "inicodec: mixed: is a folder (add -r to convert the files in it)\n"
     "inicodec: 0 converted, 0 skipped, 1 failed\n", {}},
    {"MissingInputIsReportedOthersGoOn", "decode -o out nothere.bini mixed/window.bini", 1, "", "inicodec: nothere.bini: no such file or folder\n"
     "inicodec: 1 converted, 0 skipped, 1 failed\n",
     {{"out/window.ini", Content::window_ini}}},
    {"WalkIgnoresPipes", "decode -r -o out odd", 1, "",
     "inicodec: odd/v2.bini: not a BINI file of version 1\n"
     "inicodec: 0 converted, 0 skipped, 1 failed\n", {}},
    {"SameFileNamedTwiceConvertsOnce", "decode -o out mixed/window.bini ./mixed/../mixed/window.bini", 0, "", "inicodec: 1 converted, 0 skipped, 0 failed\n", {{"out/window.ini", Content::window_ini}}},

    // Output names under -o DIR: the text of NAME.bini is NAME.ini.
    {"DecodeNamesTextIni", "decode -r -o out names", 0, "", "inicodec: 3 converted, 0 skipped, 0 failed\n",
     {{"out/WINDOW.INI", Content::window_ini},
      {"out/archive.bini.bak", Content::window_ini},
      {"out/window.ini", Content::notes_plain},
      {"out/WINDOW.BINI", Content::absent}}},
    {"Bini2iniAndUnscrambleNameTextIni", "bini2ini -o out mixed/window.bini", 0, "", "inicodec: 1 converted, 0 skipped, 0 failed\n",
     {{"out/window.ini", Content::window_ini}}},
    // A run that converts nothing prints its summary alone.
    {"ScrambleKeepsTheName", "scramble -o out names/window.ini", 0, "",
     "inicodec: 0 converted, 1 skipped, 0 failed\n", {{"out/window.ini", Content::absent}}},
    {"BiniAndIniOfOneName", "decode -o out mixed/window.bini names/window.ini", 1, "",
     "inicodec: names/window.ini: another input has the same output path\n"
     "inicodec: 1 converted, 0 skipped, 1 failed\n", {{"out/window.ini", Content::window_ini}}},

    // An existing output file is replaced only with -f; in place needs none.
    {"ExistingOutputLeftAlone", "decode mixed/window.bini mixed/readme.txt", 1, "",
     "inicodec: mixed/window.bini: the output exists, left alone (add -f to replace it)\n", {{"mixed/readme.txt", Content::readme}}},
    {"ForceReplacesOutput", "decode -f mixed/window.bini mixed/readme.txt", 0, "", "",
     {{"mixed/readme.txt", Content::window_ini}}},
    {"ExistingOutputInFolderSkipped", "decode -o names mixed/window.bini mixed/notes.kvs", 0, "",
     "inicodec: 1 converted, 1 skipped, 0 failed\n",
     {{"names/window.ini", Content::notes_scrambled}, {"names/notes.kvs", Content::notes_plain}}},
    {"ForceInOutputFolder", "decode --force -o names mixed/window.bini", 0, "", "inicodec: 1 converted, 0 skipped, 0 failed\n",
     {{"names/window.ini", Content::window_ini}}},
    {"DryRunTellsOfExistingOutput", "decode -nv -o names mixed/window.bini", 0, "",
     "inicodec: mixed/window.bini: the output exists, left alone (add -f to replace it) (skipped)\n"
     "inicodec: dry run: 0 to convert, 1 to skip, 0 failed\n",
     {{"names/window.ini", Content::notes_scrambled}}},
    {"DeviceNeedsNoForce", "decode mixed/window.bini /dev/null", 0, "", "", {}},

    // No output ever replaces an input.
    {"OutputNamesInput", "decode names/window.ini ./names/../names/window.ini", 1, "",
     "inicodec: names/window.ini: the output names the input file\n", {{"names/window.ini", Content::notes_scrambled}}},
    {"OutputFolderHoldsInput", "decode -o mixed mixed/notes.kvs", 1, "",
     "inicodec: mixed/notes.kvs: the output names the input file\n"
     "inicodec: 0 converted, 0 skipped, 1 failed\n", {{"mixed/notes.kvs", Content::notes_scrambled}}},
    {"OutputWouldOverwriteAnotherInput", "decode -o mixed other/notes.kvs mixed/notes.kvs", 1, "",
     "inicodec: other/notes.kvs: the output would overwrite another input file\n"
     "inicodec: mixed/notes.kvs: the output names the input file\n"
     "inicodec: 0 converted, 0 skipped, 2 failed\n",
     {{"mixed/notes.kvs", Content::notes_scrambled}}},
    {"TwoInputsOneOutput", "decode -o out mixed/notes.kvs other/notes.kvs", 1, "",
     "inicodec: other/notes.kvs: another input has the same output path\n"
     "inicodec: 1 converted, 0 skipped, 1 failed\n", {{"out/notes.kvs", Content::notes_plain}}},
    {"OutputFolderMissing", "decode mixed/window.bini mixed/readme.txt/out.ini", 1, "",
     "inicodec: mixed/window.bini: the output's folder is missing or not writable (mixed/readme.txt/out.ini: Not a directory)\n",
     {}},

    // In place.
    {"DecodeFolderInPlace", "decode -r --in-place mixed", 1, "",
     "inicodec: mixed/sub/broken.bini: " + kMalformed + "\n"
     "inicodec: 3 converted, 1 skipped, 1 failed\n",
     {{"mixed/window.bini", Content::window_ini},
      {"mixed/notes.kvs", Content::notes_plain},
      {"mixed/readme.txt", Content::readme},
      {"mixed/sub/deep.bini", Content::window_ini},
      {"mixed/sub/broken.bini", Content::broken}}},
    {"QuietReportsFailuresOnly", "decode -rq --in-place mixed", 1, "", "inicodec: mixed/sub/broken.bini: " + kMalformed + "\n",
     {{"mixed/window.bini", Content::window_ini}}},
    {"DryRunChangesNothing", "decode -r -n --in-place -j 2 mixed", 0,
     "would convert mixed/notes.kvs in place (scrambled to plain text)\n"
     "would convert mixed/sub/broken.bini in place (BINI to text)\n"
     "would convert mixed/sub/deep.bini in place (BINI to text)\n"
     "would convert mixed/window.bini in place (BINI to text)\n",
     "inicodec: dry run: 4 to convert, 1 to skip, 0 failed\n",
     {{"mixed/window.bini", Content::window_bini}, {"mixed/notes.kvs", Content::notes_scrambled}}},
    {"Ini2biniDryRunSkipsBiniAndScrambled", "ini2bini -r -nv --in-place -j 2 mixed", 0,
     "would convert mixed/readme.txt in place (text to BINI)\n",
     "inicodec: mixed/notes.kvs: is scrambled text; unscramble it first (skipped)\n"
     "inicodec: mixed/sub/broken.bini: is a BINI file already (skipped)\n"
     "inicodec: mixed/sub/deep.bini: is a BINI file already (skipped)\n"
     "inicodec: mixed/window.bini: is a BINI file already (skipped)\n"
     "inicodec: dry run: 1 to convert, 4 to skip, 0 failed\n",
     {{"mixed/readme.txt", Content::readme}}},

    {"JoinedAndLongOptionForms", "decode -rqj2 --output-dir=out --jobs=1 mixed", 1, "",
     "inicodec: mixed/sub/broken.bini: " + kMalformed + "\n", {{"out/window.ini", Content::window_ini}}},

    // Standard output: the text alone, byte for byte (CR LF kept), in the
    // order of the inputs; lists and summaries go to standard error.
    {"StdoutOption", "decode -c mixed/window.bini", 0, content_of(Content::window_ini), "", {}},
    {"DashOutputIsStdout", "decode mixed/notes.kvs -", 0, content_of(Content::notes_plain), "",
     {{"-", Content::absent}}},
    {"StdoutLongOptionScrambles", "scramble --stdout mixed/readme.txt", 0, content_of(Content::readme_scrambled), "", {}},
    {"StdoutPrintsAFileNamedTwiceTwice", "decode -c mixed/window.bini ./mixed/window.bini", 0,
     content_of(Content::window_ini) + content_of(Content::window_ini), "inicodec: 2 converted, 0 skipped, 0 failed\n", {}},
    {"StdoutConcatenatesInOrder", "decode -c -j 4 mixed/notes.kvs mixed/window.bini", 0,
     content_of(Content::notes_plain) + content_of(Content::window_ini), "inicodec: 2 converted, 0 skipped, 0 failed\n", {}},
    {"StdoutVerboseListsOnStderr", "decode -vc mixed/window.bini", 0, content_of(Content::window_ini),
     "inicodec: converted mixed/window.bini -> - (BINI to text)\n", {}},
    {"StdoutSkippedFileFails", "decode -c mixed/readme.txt", 1, "", "inicodec: mixed/readme.txt: not a BINI or scrambled file\n",
     {}},
    {"StdoutBrokenFileWritesNothing", "decode -c mixed/sub/broken.bini", 1, "", "inicodec: mixed/sub/broken.bini: " + kMalformed + "\n",
     {}},
    {"StdoutExcludesOutputFolder", "decode -c -o out mixed/window.bini", 2, "",
     usage("-c writes to standard output: it excludes -o DIR"), {}},
    {"StdoutExcludesInPlace", "decode -c -i mixed/window.bini", 2, "",
     usage("-c writes to standard output: it excludes --in-place"), {{"mixed/window.bini", Content::window_bini}}},
    {"StdinNeedsAnOutput", "decode -o out -", 2, "", usage("standard input (-) needs an OUTPUT or -c (write ./- for a file named -)"),
     {}},
    {"StdinNamedTwice", "decode -c - -", 2, "", usage("standard input (-) can be named once"), {}},

    // Usage errors: nothing is read or written.
    {"NoVerb", "", 2, "", usage("no verb given"), {}},
    {"UnknownVerb", "frobnicate a b", 2, "",
     usage("unknown verb 'frobnicate' (decode, scramble, bini2ini, unscramble, ini2bini, edit, test or get)"), {}},
    {"RecursionNeedsFolderForm", "decode -r mixed out", 2, "", usage("-r needs -o DIR or --in-place"), {}},
    {"InPlaceAndOutputFolder", "decode --in-place -o out mixed/window.bini", 2, "",
     usage("--in-place and -o DIR exclude each other"), {{"mixed/window.bini", Content::window_bini}}},
    {"ZeroJobs", "decode -j 0 -o out mixed/window.bini", 2, "", usage("-j needs a whole number from 1 to 1024, not '0'"),
     {{"out/window.ini", Content::absent}}},
    {"UnknownOption", "decode --bogus mixed/window.bini out.ini", 2, "", usage("unknown option --bogus"), {}},
    {"MultilineValuesOnlyPack", "decode --multiline-values mixed/window.bini out.ini", 2, "",
     usage("--multiline-values is for ini2bini only"), {{"out.ini", Content::absent}}},
    {"OptionWithoutValue", "decode mixed/window.bini -o", 2, "", usage("option -o needs a value"), {}},
    {"FlagWithValue", "decode --in-place=yes mixed/window.bini", 2, "", usage("option --in-place takes no value"),
     {{"mixed/window.bini", Content::window_bini}}},
    {"FolderAsSingleInput", "decode mixed out.ini", 2, "",
     usage("mixed is a folder: convert folders with -r and -o DIR or --in-place"), {}},
    {"FolderAsSingleOutput", "decode mixed/window.bini odd", 2, "",
     usage("odd is a folder: to write into it, use -o odd"), {}},
};

// The body is empty because both bases bring what the test needs: CliTest the folders and checks,
// WithParamInterface the GetParam() that hands over the current row. CliTest is itself a
// GoogleTest fixture, so the row is added through WithParamInterface; TestWithParam would bring in
// a second testing::Test base and make the class ambiguous. The class name is also the suite name,
// so TEST_P and INSTANTIATE_TEST_SUITE_P below must use the same one, and renaming it changes the
// names that test filters match.
class Invocations : public CliTest, public testing::WithParamInterface<Invocation> {};

// GoogleTest makes a new fixture object for each row and runs this body once with it. The leftover
// check comes last and applies to every row, failed and refused runs included, so a new row gets
// it without asking. It uses EXPECT, and a fatal failure inside a helper would return from that
// helper alone, so a row with wrong output still has its leftovers looked at. The call to front()
// in the message is evaluated only when the expectation fails, that is when the list has at least
// one entry; on an empty list it is never reached.
TEST_P(Invocations, PrintExitAndFiles) {
    // This has to come before the run, because the rows take their starting state from it: mixed,
    // names, odd and other must hold their files for the expected messages to appear.
    // ExistingOutputLeftAlone, for one, needs mixed/readme.txt to be there already, and
    // PipeIsNotAnInput needs odd/pipe. It is called for each row and not once for the suite, since
    // rows such as DecodeFolderInPlace and ForceReplacesOutput overwrite these very files, and a
    // later row would then read converted content. Changing what the folders hold shifts the
    // counts in the summaries of the rows that walk them with -r.
    make_mixed_folders();
    // The row is compared as a whole, so a changed message, count or order of lines in the tool
    // shows up here. Rows with -j hold the order too: DryRunChangesNothing runs with -j 2 and
    // still expects notes.kvs, sub/broken.bini, sub/deep.bini, window.bini. That dry run also
    // counts 4 to convert where the real one converts 3 and fails 1, as the damage in broken.bini
    // is not reported without converting it. Likewise an existing output is a failure with status
    // 1 when the output is named, but a skip with status 0 under -o, as in
    // ExistingOutputInFolderSkipped: 1 converted, 1 skipped.
    expect_invocation(GetParam());
    // Whatever happened, no temporary file is left behind.
    EXPECT_TRUE(temporary_files().empty()) << temporary_files().front();
}

// ValuesIn takes its rows from the whole array, so a row added to the table becomes a test with
// nothing to register here. The lambda names each test after its row, as in
// Cli/Invocations.PrintExitAndFiles/ZeroJobs; without it GoogleTest would number them, and
// inserting a row would shift the names of all that follow. This makes the row's name part of a
// test name: it must be unique within the table and hold only letters, digits and underscores, or
// GoogleTest stops the program while registering the tests, before any of them runs.
INSTANTIATE_TEST_SUITE_P(Cli, Invocations, testing::ValuesIn(kInvocations),
                         [](const testing::TestParamInfo<Invocation>& param_info) { return param_info.param.name; });

}  // namespace
