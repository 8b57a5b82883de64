// --json through the tool: decode writes BINI files as JSON in every form
// (scrambled and other files skipped, names NAME.json), ini2bini packs that
// JSON back to BINI files of the same text and JSON, JSON that does not read
// is refused with its line, column and cause, and the options that read or
// write text are refused beside it.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using inicodec_test::CliTest;
using inicodec_test::Content;
using inicodec_test::content_of;
using inicodec_test::Invocation;
using inicodec_test::kMalformed;
using inicodec_test::kWindowJson;
using inicodec_test::read_file;
using inicodec_test::usage;
using inicodec_test::write_file;

const std::string kScrambledSkip = "is scrambled text, which has no JSON form (--json writes BINI files)";

const Invocation kJsonInvocations[] = {
    // decode --json: BINI files only.
    {"DecodeOneOutput",
     "decode --json mixed/window.bini out.json",
     0,
     "",
     "",
     {{"out.json", Content::window_json}, {"mixed/window.bini", Content::window_bini}}},
    {"DecodeBeside",
     "decode --json mixed/window.bini",
     0,
     "",
     "",
     {{"mixed/window.json", Content::window_json}, {"mixed/window.ini", Content::absent}}},
    {"DecodeToStandardOutput", "decode --json -c mixed/window.bini", 0, kWindowJson, "", {}},
    {"DecodeFolder",
     "decode --json -r -o out mixed",
     1,
     "",
     "inicodec: mixed/sub/broken.bini: " + kMalformed + "\ninicodec: 2 converted, 2 skipped, 1 failed\n",
     {{"out/window.json", Content::window_json},
      {"out/sub/deep.json", Content::window_json},
      {"out/notes.kvs", Content::absent},
      {"out/readme.txt", Content::absent},
      {"out/sub/broken.json", Content::absent}}},
    {"DecodeListsSkippedScrambledWithVerbose",
     "decode --json -v -o out mixed/notes.kvs mixed/window.bini",
     0,
     "converted mixed/window.bini -> out/window.json (BINI to JSON)\n",
     "inicodec: mixed/notes.kvs: " + kScrambledSkip + " (skipped)\ninicodec: 1 converted, 1 skipped, 0 failed\n",
     {{"out/window.json", Content::window_json}, {"out/notes.kvs", Content::absent}}},
    {"DecodeScrambledFailsWhenOutputNamed",
     "decode --json mixed/notes.kvs out.json",
     1,
     "",
     "inicodec: mixed/notes.kvs: " + kScrambledSkip + "\n",
     {{"out.json", Content::absent}}},
    {"DecodePlainFailsWhenOutputNamed",
     "decode --json mixed/readme.txt out.json",
     1,
     "",
     "inicodec: mixed/readme.txt: not a BINI file\n",
     {{"out.json", Content::absent}}},
    {"DecodeNamesKeepTheirCase",
     "decode --json -o out names/WINDOW.BINI names/archive.bini.bak",
     0,
     "",
     "inicodec: 2 converted, 0 skipped, 0 failed\n",
     {{"out/WINDOW.JSON", Content::window_json}, {"out/archive.bini.bak", Content::window_json}}},
    {"DecodeInPlace",
     "decode --json -i mixed/sub/deep.bini",
     0,
     "",
     "inicodec: 1 converted, 0 skipped, 0 failed\n",
     {{"mixed/sub/deep.bini", Content::window_json}}},
    {"DecodeDryRun",
     "decode --json -n mixed/window.bini",
     0,
     "would convert mixed/window.bini -> mixed/window.json (BINI to JSON)\n",
     "",
     {{"mixed/window.json", Content::absent}}},
    // As a filter (-c -f), what decode --json does not write is copied unchanged.
    {"FilterCopiesScrambledAndPlain",
     "decode --json -c -f mixed/readme.txt mixed/notes.kvs",
     0,
     inicodec_test::kReadme + content_of(Content::notes_scrambled),
     "inicodec: 0 converted, 2 skipped, 0 failed\n",
     {}},
    // Options that read or write text.
    {"NotForScramble",
     "scramble --json mixed/readme.txt out.kvs",
     2,
     "",
     usage("--json is for decode and ini2bini only"),
     {{"out.kvs", Content::absent}}},
    {"NotForBini2ini",
     "bini2ini --json mixed/window.bini out.json",
     2,
     "",
     usage("--json is for decode and ini2bini only"),
     {}},
    {"NotWithLf", "decode --json --lf mixed/window.bini out.json", 2, "", usage("--lf is for text, not --json"), {}},
    {"NotWithMultilineValues",
     "ini2bini --json --multiline-values a.json a.bini",
     2,
     "",
     usage("--multiline-values is for text, not --json"),
     {}},
    {"NotWithLike",
     "ini2bini --json --like mixed/window.bini a.json a.bini",
     2,
     "",
     usage("--like is for text, not --json"),
     {}},
    {"NotWithStrict", "ini2bini --json --strict a.json a.bini", 2, "", usage("--strict is for text, not --json"), {}},
    {"TakesNoValue", "decode --json=yes mixed/window.bini", 2, "", usage("option --json takes no value"), {}},
    // ini2bini --json: BINI and scrambled files are skipped as for text.
    {"PackRefusesBini",
     "ini2bini --json mixed/window.bini out.bini",
     1,
     "",
     "inicodec: mixed/window.bini: is a BINI file already\n",
     {{"out.bini", Content::absent}}},
    {"PackRefusesScrambled",
     "ini2bini --json mixed/notes.kvs out.bini",
     1,
     "",
     "inicodec: mixed/notes.kvs: is scrambled text; unscramble it first\n",
     {{"out.bini", Content::absent}}},
    {"PackRefusesText",
     "ini2bini --json mixed/readme.txt out.bini",
     1,
     "",
     "inicodec: mixed/readme.txt: line 1, column 1: expected '{' to open the file's object, found 'p'\n",
     {{"out.bini", Content::absent}}},
};

class JsonInvocations : public CliTest, public testing::WithParamInterface<Invocation> {};

TEST_P(JsonInvocations, PrintExitAndFiles) {
    make_mixed_folders();
    expect_invocation(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cli, JsonInvocations, testing::ValuesIn(kJsonInvocations),
                         [](const testing::TestParamInfo<Invocation>& param_info) {
                             return std::string(param_info.param.name);
                         });

// What decode --json writes, ini2bini --json packs back to a file of the
// same text and the same JSON: in every form, through standard input too.
TEST_F(CliTest, JsonPacksBackToTheSameTextAndJson) {
    make_mixed_folders();
    ASSERT_EQ(run("decode --json -r -o json mixed").status, 1);  // broken.bini fails, as it does without --json
    const std::string text = content_of(Content::window_ini);
    const struct {
        const char* args;
        const char* packed;
    } forms[] = {
        {"ini2bini --json json/window.json one.bini", "one.bini"},
        {"ini2bini --json json/window.json", "json/window.bini"},
        {"ini2bini --json -r -o packed json", "packed/sub/deep.bini"},
        {"ini2bini --json - from_stdin.bini", "from_stdin.bini"},  // standard input: the JSON piped in
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.args);
        EXPECT_EQ(shell("cat json/window.json | '" INICODEC_CLI "' " + std::string(form.args)), 0);
        EXPECT_EQ(decoded(form.packed), text);
        EXPECT_EQ(run(std::string("decode --json -c ") + form.packed).out, kWindowJson);
    }
    EXPECT_EQ(read_file(dir_ / "json/window.bini"), read_file(dir_ / "one.bini"));
    EXPECT_EQ(read_file(dir_ / "packed/window.bini"), read_file(dir_ / "one.bini"));
    // A packed file's JSON, through pipes, packs to the same bytes: the layout is canonical.
    const std::string tool = "'" INICODEC_CLI "'";
    EXPECT_EQ(
        shell("cat one.bini | " + tool + " decode --json -c - | " + tool + " ini2bini --json -c -f - >again.bini"), 0);
    EXPECT_EQ(read_file(dir_ / "again.bini"), read_file(dir_ / "one.bini"));
}

// JSON that does not read is refused with its line, column and cause, and
// no output is made; the other files of the run go on.
TEST_F(CliTest, JsonThatDoesNotReadIsRefusedWhereItFails) {
    write_file(dir_ / "in/good.json", kWindowJson);
    write_file(dir_ / "in/name.json", "{\"sections\": [\n  {\"name\": 5, \"entries\": []}]}");
    write_file(dir_ / "in/type.json",
               "{\"sections\": [{\"name\": \"s\", \"entries\": [\n{\"name\": \"k\", \"values\": [2147483648]}]}]}");
    write_file(dir_ / "in/cut.json", "{\"sections\": [{\"name\": \"s\", \"entries\": [");
    const Invocation cases[] = {
        {"OneFile",
         "ini2bini --json in/name.json out.bini",
         1,
         "",
         "inicodec: in/name.json: line 2, column 12: expected a string for the section's name, found a number\n",
         {{"out.bini", Content::absent}}},
        {"AFolder",
         "ini2bini --json -o out in/cut.json in/good.json in/type.json",
         1,
         "",
         "inicodec: in/cut.json: line 1, column 41: expected '{' to open an entry, found the end of the input\n"
         "inicodec: in/type.json: line 2, column 26: an integer outside the signed 32-bit range (a number with \".0\" "
         "is a float)\n"
         "inicodec: 1 converted, 0 skipped, 2 failed\n",
         {{"out/cut.bini", Content::absent}, {"out/type.bini", Content::absent}}},
        {"QuietStillTellsWhy",
         "ini2bini --json -q in/name.json out.bini",
         1,
         "",
         "inicodec: in/name.json: line 2, column 12: expected a string for the section's name, found a number\n",
         {}},
    };
    for (const Invocation& c : cases) {
        SCOPED_TRACE(c.name);
        expect_invocation(c);
    }
    EXPECT_EQ(decoded((dir_ / "out/good.bini").string()), content_of(Content::window_ini));
    EXPECT_TRUE(temporary_files().empty());
}

// As a filter, a damaged BINI file gives no JSON: JSON cut at the fault is no JSON.
TEST_F(CliTest, JsonFilterWritesNothingOfADamagedFile) {
    std::string bad_type = content_of(Content::window_bini);
    bad_type[0x28] = '\x07';  // the type of the value of "scale"
    write_file(dir_ / "bad_type.bini", bad_type);
    const Invocation damaged{"Damaged",
                             "decode --json -c -f bad_type.bini",
                             1,
                             "",
                             "inicodec: bad_type.bini: BINI value of an unknown type\n",
                             {}};
    expect_invocation(damaged);
}

}  // namespace
