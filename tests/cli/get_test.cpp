// get: section names, entry names and values as decode writes them, the
// last match where names repeat (every one with --all), --index and
// --type, scrambled and text files read as the BINI they pack to, and the
// silent exit status 1 of what is not there.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using inicodec_test::CliTest;
using inicodec_test::Content;
using inicodec_test::content_of;
using inicodec_test::Invocation;
using inicodec_test::Result;
using inicodec_test::scrambled;
using inicodec_test::usage;
using inicodec_test::write_file;

// Sections and entries of one name more than once, and a value of each type.
const std::string kRepeats =
    "[A]\nx = 1\nx = 2, 3.500000\n\n"
    "[B]\nx = 9\n\n"
    "[A]\nx = 4, -inf, two words\ny\n\n";

class Getting : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        write_file(dir_ / "w.bini", content_of(Content::window_bini));
        write_file(dir_ / "repeats.ini", kRepeats);
        ASSERT_EQ(run("ini2bini repeats.ini repeats.bini").status, 0);
        write_file(dir_ / "repeats.kvs", scrambled(kRepeats));
        write_file(dir_ / "broken.bini", content_of(Content::broken));
        write_file(dir_ / "readme.txt", content_of(Content::readme));
    }
};

TEST_F(Getting, PrintsWhatIsAskedFor) {
    const Invocation cases[] = {
        {"Sections", "get w.bini", 0, "Window\n", "", {}},
        {"Entries", "get w.bini Window", 0, "title\nsize\nscale\nvisible\n", "", {}},
        {"OneValue", "get w.bini Window title", 0, "Main\n", "", {}},
        {"ValuesOnePerLine", "get w.bini Window size", 0, "640\n480\n", "", {}},
        {"FloatAsDecodeWritesIt", "get w.bini Window scale", 0, "1.500000\n", "", {}},
        {"EntryWithoutValues", "get w.bini Window visible", 0, "", "", {}},
        {"Index", "get --index 2 w.bini Window size", 0, "480\n", "", {}},
        {"Types", "get --type w.bini Window size", 0, "integer 640\ninteger 480\n", "", {}},
        {"TypeOfOneValue", "get w.bini Window scale --type --index 1", 0, "float 1.500000\n", "", {}},
        // Not there: exit status 1, and nothing said.
        {"NoSuchSection", "get w.bini Door", 1, "", "", {}},
        {"NoSuchEntry", "get w.bini Window height", 1, "", "", {}},
        {"NoSuchIndex", "get --index 3 w.bini Window size", 1, "", "", {}},
        {"NamesCompareExactly", "get w.bini window title", 1, "", "", {}},
        // Repeated names: the last one counts, as in git config; --all gives every one.
        {"SectionsInOrderWithRepeats", "get repeats.bini", 0, "A\nB\nA\n", "", {}},
        {"LastSection", "get repeats.bini A", 0, "x\ny\n", "", {}},
        {"EverySection", "get --all repeats.bini A", 0, "x\nx\nx\ny\n", "", {}},
        {"LastEntry", "get --type repeats.bini A x", 0, "integer 4\nfloat -inf\nstring two words\n", "", {}},
        {"EveryEntry", "get --all repeats.bini A x", 0, "1\n2\n3.500000\n4\n-inf\ntwo words\n", "", {}},
        {"IndexOfEveryEntry", "get --all --index 2 repeats.bini A x", 0, "3.500000\n-inf\n", "", {}},
        // Scrambled and text files: the BINI ini2bini makes of their text.
        {"ScrambledFile", "get --type repeats.kvs A x", 0, "integer 4\nfloat -inf\nstring two words\n", "", {}},
        {"TextFile", "get --all --index 1 repeats.ini A x", 0, "1\n2\n4\n", "", {}},
        {"TextThatDoesNotPack",
         "get readme.txt",
         1,
         "",
         "inicodec: readme.txt: line 1: text before the first heading\n",
         {}},
        {"DamagedFile",
         "get broken.bini Window",
         1,
         "",
         "inicodec: broken.bini: string block offset 255 past the end of the file of 12 bytes (byte 8)\n",
         {}},
        {"MissingFile",
         "get nosuch.bini",
         1,
         "",
         "inicodec: nosuch.bini: the input cannot be opened or read (No such file or directory)\n",
         {}},
        {"Folder", "get . Window", 1, "", "inicodec: .: is a folder\n", {}},
        {"DashIsAName", "get w.bini - -", 1, "", "", {}},
        // Usage errors.
        {"NoFile", "get", 2, "", usage("get takes FILE [SECTION [NAME]]"), {}},
        {"TooMany", "get w.bini Window size more", 2, "", usage("get takes FILE [SECTION [NAME]]"), {}},
        {"NotStandardInput",
         "get - Window",
         2,
         "",
         usage("get reads named files, not standard input (-); a file named - is ./-"),
         {}},
        {"TypeNeedsAnEntry",
         "get --type w.bini Window",
         2,
         "",
         usage("--type is for values: give SECTION and NAME"),
         {}},
        {"IndexNeedsAnEntry", "get --index 1 w.bini", 2, "", usage("--index is for values: give SECTION and NAME"), {}},
        {"IndexFromOne",
         "get --index 0 w.bini Window size",
         2,
         "",
         usage("--index needs a whole number from 1 to 255, not '0'"),
         {}},
        {"NoOtherOptions", "get -r w.bini", 2, "", usage("option -r does not go with get"), {}},
        {"OwnOptionsOnly", "decode --type w.bini out.ini", 2, "", usage("option --type does not go with decode"), {}},
    };
    for (const Invocation& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = run(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

}  // namespace
