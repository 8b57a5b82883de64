// Files named without an output: each converted beside itself, under a name
// made from its own, and the rule that tells two inputs from INPUT OUTPUT.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using inicodec_test::CliTest;
using inicodec_test::Content;
using inicodec_test::content_of;
using inicodec_test::Invocation;
using inicodec_test::read_file;
using inicodec_test::Result;
using inicodec_test::usage;
using inicodec_test::write_file;

// Every file of the folder, below it, with its contents.
std::vector<std::pair<std::string, std::string>> files_below(const fs::path& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files.emplace_back(entry.path().lexically_relative(folder).string(), read_file(entry.path()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The name of the output beside its input, verb by verb: the name -o DIR
// gives where it differs from the input's (.bini and .ini swap), else the
// text of NAME.kvs is NAME, and any other name gets .txt, .kvs or .bini.
TEST_F(CliTest, OutputBesideItsInputIsNamedAfterIt) {
    struct Case {
        const char* verb;
        const char* input;
        Content content;
        const char* output;
        Content expected;  // for ini2bini: the text its output decodes to
    };
    const Case cases[] = {
        {"decode", "w.bini", Content::window_bini, "w.ini", Content::window_ini},
        {"decode", "W.BINI", Content::window_bini, "W.INI", Content::window_ini},
        {"decode", "sub/deep.bini", Content::window_bini, "sub/deep.ini", Content::window_ini},
        {"decode", "notes.kvs", Content::notes_scrambled, "notes", Content::notes_plain},
        {"decode", "NOTES.KVS", Content::notes_scrambled, "NOTES", Content::notes_plain},
        {"decode", "options.ini", Content::notes_scrambled, "options.ini.txt", Content::notes_plain},
        {"decode", "game.ini", Content::window_bini, "game.ini.txt", Content::window_ini},
        {"decode", "w.bini.bak", Content::window_bini, "w.bini.bak.txt", Content::window_ini},
        {"bini2ini", "w.bini", Content::window_bini, "w.ini", Content::window_ini},
        {"unscramble", "notes.kvs", Content::notes_scrambled, "notes", Content::notes_plain},
        {"unscramble", "notes.bini", Content::notes_scrambled, "notes.ini", Content::notes_plain},
        {"scramble", "readme.txt", Content::readme, "readme.txt.kvs", Content::readme_scrambled},
        {"scramble", "README", Content::readme, "README.kvs", Content::readme_scrambled},
        {"ini2bini", "w.ini", Content::window_ini, "w.bini", Content::window_ini},
        {"ini2bini", "W.INI", Content::window_ini, "W.BINI", Content::window_ini},
        {"ini2bini", "w.txt", Content::window_ini, "w.txt.bini", Content::window_ini},
    };
    for (const Case& c : cases) {
        const std::string trace = std::string(c.verb) + " " + c.input;
        SCOPED_TRACE(trace);
        fs::remove_all(dir_ / "f");
        write_file(dir_ / "f" / c.input, content_of(c.content));
        const Result result = run(std::string(c.verb) + " 'f/" + c.input + "'");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");  // one file: no summary, as for INPUT OUTPUT
        const auto files = files_below(dir_ / "f");
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(read_file(dir_ / "f" / c.input), content_of(c.content));
        ASSERT_TRUE(fs::is_regular_file(dir_ / "f" / c.output));
        const std::string made = std::string(c.verb) == "ini2bini"
                                     ? run(std::string("decode -c 'f/") + c.output + "'").out
                                     : read_file(dir_ / "f" / c.output);
        EXPECT_EQ(made, content_of(c.expected));
    }
    // Scrambled beside, and back again: the same name and text.
    write_file(dir_ / "g/notes.txt", content_of(Content::notes_plain));
    EXPECT_EQ(run("scramble g/notes.txt").status, 0);
    fs::rename(dir_ / "g/notes.txt", dir_ / "g/first.txt");
    EXPECT_EQ(run("decode g/notes.txt.kvs").status, 0);
    EXPECT_EQ(read_file(dir_ / "g/notes.txt"), content_of(Content::notes_plain));
}

// Two operands are INPUT OUTPUT, unless the verb writes text and the second
// ends in .bini or .kvs, a name it never gives a text: both are inputs then,
// as one operand and three or more are. Each input named is expected to be
// converted, so one that is skipped fails the run, and an output that exists
// is left alone without -f.
TEST_F(CliTest, OperandsWithoutAnOutputAreInputs) {
    make_mixed_folders();
    const std::string two = "inicodec: 2 converted, 0 skipped, 0 failed\n";
    const Invocation cases[] = {
        {"TwoBiniNames",
         "decode mixed/window.bini mixed/sub/deep.bini",
         0,
         "",
         two,
         {{"mixed/window.ini", Content::window_ini}, {"mixed/sub/deep.ini", Content::window_ini}}},
        {"BiniAndKvs",
         "decode mixed/window.bini other/notes.kvs",
         0,
         "",
         two,
         {{"mixed/window.ini", Content::window_ini}, {"other/notes", Content::notes_plain}}},
        {"UpperCaseSuffix",
         "bini2ini mixed/window.bini names/WINDOW.BINI",
         0,
         "",
         two,
         {{"mixed/window.ini", Content::window_ini}, {"names/WINDOW.INI", Content::window_ini}}},
        {"UnscrambleTwo",
         "unscramble mixed/notes.kvs other/notes.kvs",
         0,
         "",
         two,
         {{"mixed/notes", Content::notes_plain}, {"other/notes", Content::notes_plain}}},
        {"SameFileTwice",
         "decode mixed/window.bini ./mixed/window.bini",
         0,
         "",
         "",
         {{"mixed/window.ini", Content::window_ini}}},
        {"SecondIsTheOutput",
         "decode mixed/window.bini out.txt",
         0,
         "",
         "",
         {{"out.txt", Content::window_ini}, {"mixed/window.ini", Content::absent}}},
        {"ScrambleKvsIsTheOutput",
         "scramble mixed/readme.txt out.kvs",
         0,
         "",
         "",
         {{"out.kvs", Content::readme_scrambled}, {"mixed/readme.txt.kvs", Content::absent}}},
        {"ThreeAndOneSkipped",
         "decode mixed/window.bini mixed/notes.kvs mixed/readme.txt",
         1,
         "",
         "inicodec: mixed/readme.txt: not a BINI or scrambled file\ninicodec: 2 converted, 0 skipped, 1 failed\n",
         {{"mixed/window.ini", Content::window_ini},
          {"mixed/notes", Content::notes_plain},
          {"mixed/readme.txt.txt", Content::absent}}},
        {"ScrambledIniAmongOthers",
         "decode names/window.ini other/notes.kvs mixed/notes.kvs",
         0,
         "",
         "inicodec: 3 converted, 0 skipped, 0 failed\n",
         {{"names/window.ini.txt", Content::notes_plain}, {"other/notes", Content::notes_plain}}},
        {"DryRunListsOutputs",
         "decode -n mixed/window.bini mixed/notes.kvs",
         0,
         "would convert mixed/window.bini -> mixed/window.ini (BINI to text)\n"
         "would convert mixed/notes.kvs -> mixed/notes (scrambled to plain text)\n",
         "inicodec: dry run: 2 to convert, 0 to skip, 0 failed\n",
         {{"mixed/window.ini", Content::absent}}},
        {"FolderIsAUsageError",
         "decode mixed/window.bini mixed/sub.bini mixed",
         2,
         "",
         usage("mixed is a folder: convert folders with -r and -o DIR or --in-place"),
         {{"mixed/window.ini", Content::absent}}},
        {"StandardInputHasNoName",
         "decode mixed/window.bini - mixed/notes.kvs",
         2,
         "",
         usage("standard input (-) needs an OUTPUT or -c (write ./- for a file named -)"),
         {}},
        {"StandardInputAloneToStandardOutput", "decode -", 1, "", "inicodec: -: not a BINI or scrambled file\n", {}},
    };
    for (const Invocation& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* made : {"mixed/window.ini", "mixed/sub/deep.ini", "mixed/notes", "other/notes",
                                 "names/WINDOW.INI", "names/window.ini.txt", "out.txt", "out.kvs"}) {
            fs::remove(dir_ / made);
        }
        expect_invocation(c);
    }

    // An output that is another input of the run is refused.
    write_file(dir_ / "mixed/window.ini", content_of(Content::readme));
    Result result = run("decode mixed/window.bini mixed/notes.kvs mixed/window.ini");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "inicodec: mixed/window.bini: the output would overwrite another input file\n"
              "inicodec: mixed/window.ini: not a BINI or scrambled file\n"
              "inicodec: 1 converted, 0 skipped, 2 failed\n");
    EXPECT_EQ(read_file(dir_ / "mixed/window.ini"), content_of(Content::readme));
    EXPECT_TRUE(temporary_files().empty());
    fs::remove(dir_ / "mixed/window.ini");

    // Run again, each output is there: left alone and named, as the user
    // did not name it; -f replaces it.
    ASSERT_EQ(run("decode mixed/window.bini").status, 0);
    write_file(dir_ / "mixed/window.ini", "mine\n");
    result = run("decode mixed/window.bini");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "inicodec: mixed/window.bini: the output exists, left alone (add -f to replace it) (mixed/window.ini)\n");
    EXPECT_EQ(read_file(dir_ / "mixed/window.ini"), "mine\n");
    result = run("decode -f mixed/window.bini");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir_ / "mixed/window.ini"), content_of(Content::window_ini));
}

}  // namespace
