// ini2bini through the tool: the warnings on slips of hand-editing, what -q,
// -v and --strict make of them, and packing like the original BINI file
// (--like), one file or folders that mirror the inputs.
#include "cli_fixture.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using inicodec_test::CliTest;
using inicodec_test::Content;
using inicodec_test::content_of;
using inicodec_test::crlf;
using inicodec_test::read_file;
using inicodec_test::Result;
using inicodec_test::write_file;

using Like = CliTest;

// Each warning as the user reads it: the line, what is wrong, what is stored.
TEST_F(Like, EachSlipIsToldWithItsLineAndWhatIsStored) {
    struct Case {
        const char* name;
        std::string line;  // the second line of "[s]", LF ends
        std::string warning;
    };
    const Case cases[] = {
        {"number", "scale = 2.5",
         "line 2: `2.5` looks like a number but is stored as a string: numbers are read as decode writes them (`2`, "
         "`2.500000`), or with --like as the original's type"},
        {"no spaces", "volume=80",
         "line 2: `volume=80` holds `=` without a space on each side: stored as an entry of that name with no values"},
        {"half spaced", "a =b = 1",
         "line 2: `a =b` holds `=` without a space on each side: stored as an entry of that name with 1 value"},
        {"comment", "; changed for 4k",
         "line 2: `; changed for 4k` starts with `;`, but the format has no comments: stored as an entry of that name "
         "with no values"},
        {"hash comment", "# x = 1, 2",
         "line 2: `# x` starts with `#`, but the format has no comments: stored as an entry of that name with 2 "
         "values"},
        {"space after a value", "k = 80 ",
         "line 2: `80 ` ends in a space or tab, which is stored with it: the string `80 `"},
        {"space after a name", "visible ",
         "line 2: the name `visible ` ends in a space or tab, which is stored with it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = crlf("[s]\n" + c.line + "\n\n");
        write_file(dir_ / "in.ini", text);
        Result result = run("ini2bini -f in.ini out.bini");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "inicodec: in.ini: " + c.warning + "\n");
        EXPECT_EQ(decoded("out.bini"), text);  // stored as told: it comes back exactly
        result = run("ini2bini -f -q in.ini out.bini");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        fs::remove(dir_ / "strict.bini");
        result = run("ini2bini --strict in.ini strict.bini");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "inicodec: in.ini: " + c.warning + " (an error with --strict)\n");
        EXPECT_FALSE(fs::exists(dir_ / "strict.bini"));
    }
}

// A byte order mark is dropped, a heading again is one more section: both
// told, from a text with Windows line ends that an editor saved.
TEST_F(Like, AByteOrderMarkAndARepeatedHeading) {
    write_file(dir_ / "in.ini", "\xEF\xBB\xBF[a]\r\nk = 1\r\n\r\n[b]\r\n\r\n[a]\r\nm = 2\r\n\r\n");
    const Result result = run("ini2bini in.ini out.bini");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(
        result.err,
        "inicodec: in.ini: line 1: the text starts with a UTF-8 byte order mark: dropped (decode never writes one)\n"
        "inicodec: in.ini: line 6: section [a] again (first at line 1): stored as one more section of that name\n");
    EXPECT_EQ(decoded("out.bini"), "[a]\r\nk = 1\r\n\r\n[b]\r\n\r\n[a]\r\nm = 2\r\n\r\n");
    // -c with --strict: nothing on standard output.
    const Result strict = run("ini2bini --strict -c in.ini");
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.out, "");
    EXPECT_EQ(strict.err,
              "inicodec: in.ini: line 1: the text starts with a UTF-8 byte order mark: dropped (decode "
              "never writes one) (an error with --strict)\n");
}

// The window example edited by hand: with --like its values keep their
// types, and -v says what each is stored as.
TEST_F(Like, EditedValuesKeepTheOriginalsTypes) {
    write_file(dir_ / "window.bini", content_of(Content::window_bini));
    write_file(dir_ / "edited.ini",
               crlf("[Window]\ntitle = 2.5\nsize = 1024, 768.0\nscale = 2.5\nvisible\nnew = 2.5\n\n"));
    Result result = run("ini2bini -v --like window.bini edited.ini out.bini");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "converted edited.ini -> out.bini (text to BINI)\n");
    EXPECT_EQ(result.err,
              "inicodec: edited.ini: line 2: title = 2.5: string\n"
              "inicodec: edited.ini: line 3: `768.0` cannot be read as the integer that the reference holds here: "
              "stored as the string `768.0`\n"
              "inicodec: edited.ini: line 3: size = 1024, 768.0: integer, string\n"
              "inicodec: edited.ini: line 4: scale = 2.5: float\n"
              "inicodec: edited.ini: line 6: `2.5` looks like a number but is stored as a string: numbers are read as "
              "decode writes them (`2`, `2.500000`), or with --like as the original's type\n"
              "inicodec: edited.ini: line 6: new = 2.5: string\n");
    EXPECT_EQ(decoded("out.bini"),
              crlf("[Window]\ntitle = 2.5\nsize = 1024, 768.0\nscale = 2.500000\nvisible\nnew = 2.5\n\n"));
    // With --strict the value the reference cannot take fails the file.
    result = run("ini2bini --strict --like window.bini edited.ini strict.bini");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "inicodec: edited.ini: line 3: `768.0` cannot be read as the integer that the reference holds "
              "here: stored as the string `768.0` (an error with --strict)\n");
    EXPECT_FALSE(fs::exists(dir_ / "strict.bini"));
}

// What the original held already is no slip of the edit: a file with a
// repeated section, a string ending in a space and a `;` entry, edited in
// one value, packs with --strict and without a warning; the same slips made
// by the edit are told.
TEST_F(Like, TheOriginalsOwnOddsAreNotToldAsSlips) {
    const std::string original = "[a]\nk = 1\ntail = x \n; old = 2\n\n[a]\nk = 3\n\n";
    write_file(dir_ / "seed.ini", crlf(original));
    ASSERT_EQ(run("ini2bini -q seed.ini orig.bini").status, 0);
    write_file(dir_ / "one.ini", crlf("[a]\nk = 1\ntail = x \n; old = 2\n\n[a]\nk = 4\n\n"));
    Result result = run("ini2bini --strict --like orig.bini one.ini one.bini");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(decoded("one.bini"), crlf("[a]\nk = 1\ntail = x \n; old = 2\n\n[a]\nk = 4\n\n"));
    // The edit's own: a value's space changed, a new `;` entry, a third [a].
    write_file(dir_ / "slips.ini", crlf("[a]\nk = 1\ntail = x  \n; old = 2\n; new\n\n[a]\nk = 3\n\n[a]\n\n"));
    result = run("ini2bini --like orig.bini slips.ini slips.bini");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              "inicodec: slips.ini: line 3: `x  ` ends in a space or tab, which is stored with it: the string `x  `\n"
              "inicodec: slips.ini: line 5: `; new` starts with `;`, but the format has no comments: stored as an "
              "entry of that name with no values\n"
              "inicodec: slips.ini: line 10: section [a] again (first at line 1): stored as one more section of "
              "that name\n");
    // edit packs like the file itself, so --strict lets one value change.
    ASSERT_EQ(run("ini2bini -q seed.ini w.bini").status, 0);
    result = run("edit --strict --editor 'sed -i s/k\\ =\\ 3/k\\ =\\ 5/' w.bini");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(decoded("w.bini"), crlf("[a]\nk = 1\ntail = x \n; old = 2\n\n[a]\nk = 5\n\n"));
}

// An unedited text gives the original's bytes, however it is laid out, and
// so leaves `git status` quiet; an edited one the packer's own layout.
TEST_F(Like, AnUneditedTextGivesTheOriginalsBytes) {
    using namespace inicodec_test;
    Strings strings;
    strings.add("old");
    const std::uint32_t s = strings.add("Window");
    const std::uint32_t k = strings.add("k");
    const std::uint32_t v = strings.add("x");
    const Bytes original =
        bini(section(s, 2) + entry(k, 2) + string_value(v) + float_value(0.5f) + entry(k, 0), strings.block);
    write_file(dir_ / "orig.bini", original);
    ASSERT_EQ(run("decode orig.bini text.ini").status, 0);
    ASSERT_EQ(read_file(dir_ / "text.ini"), "[Window]\r\nk = x, 0.500000\r\nk\r\n\r\n");
    Result result = run("ini2bini -v --like orig.bini text.ini same.bini");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              "inicodec: text.ini: unedited: the reference's bytes are written as they are\n"
              "inicodec: text.ini: line 2: k = x, 0.500000: string, float\n");
    EXPECT_EQ(read_file(dir_ / "same.bini"), original);
    // In place over the original, and with LF line ends, the same.
    write_file(dir_ / "lf.ini", "[Window]\nk = x, 0.500000\nk\n\n");
    ASSERT_EQ(run("ini2bini -q -f --like orig.bini lf.ini orig.bini").status, 0);
    EXPECT_EQ(read_file(dir_ / "orig.bini"), original);
    // Without --like, or edited: the packer's layout.
    ASSERT_EQ(run("ini2bini text.ini plain.bini").status, 0);
    EXPECT_NE(read_file(dir_ / "plain.bini"), original);
    write_file(dir_ / "edited.ini", "[Window]\nk = x, 1\nk\n\n");
    ASSERT_EQ(run("ini2bini --like orig.bini edited.ini edited.bini").status, 0);
    EXPECT_EQ(decoded("edited.bini"), crlf("[Window]\nk = x, 1.000000\nk\n\n"));
}

// A reference that cannot be read, or is no BINI file that decodes whole,
// fails the file with the reason, and writes nothing.
TEST_F(Like, ABadReferenceFailsTheFile) {
    write_file(dir_ / "in.ini", crlf("[s]\nk = 1\n\n"));
    write_file(dir_ / "text.txt", "hello");
    write_file(dir_ / "cut.bini", content_of(Content::window_bini).substr(0, 30));
    struct Case {
        const char* reference;
        std::string err;
    };
    const Case cases[] = {
        {"text.txt",
         "the reference text.txt is not a BINI file that decodes whole (not a BINI file: it starts with 68 65 6C 6C, "
         "not \"BINI\" (byte 0))"},
        {"cut.bini",
         "the reference cut.bini is not a BINI file that decodes whole (string block offset 48 past the "
         "end of the file of 30 bytes (byte 8))"},
        {"missing.bini", "the reference BINI file cannot be read (missing.bini: No such file or directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        const Result result = run(std::string("ini2bini --like ") + c.reference + " in.ini out.bini");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "inicodec: in.ini: " + c.err + "\n");
        EXPECT_FALSE(fs::exists(dir_ / "out.bini"));
    }
}

// With -r, --like names a folder that mirrors the inputs: the reference of
// tree/sub/a.ini is REF/sub/a.bini, where -o REF would put its output. The
// originals beside their texts are the common case: the input folder is
// the reference folder.
TEST_F(Like, AFolderOfReferencesMirrorsTheInputs) {
    const std::string float_bini = "[s]\nk = 1.500000\n\n";
    write_file(dir_ / "seed/a.ini", crlf(float_bini));
    fs::create_directories(dir_ / "orig/sub");
    ASSERT_EQ(run("ini2bini -q seed/a.ini orig/a.bini").status, 0);
    ASSERT_EQ(run("ini2bini -q seed/a.ini orig/sub/b.bini").status, 0);
    write_file(dir_ / "tree/a.ini", crlf("[s]\nk = 2\n\n"));
    write_file(dir_ / "tree/sub/b.ini", crlf("[s]\nk = 3\n\n"));
    write_file(dir_ / "tree/new.ini", crlf("[s]\nk = 4\n\n"));
    Result result = run("ini2bini -r -o out --like orig tree");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              "inicodec: tree/new.ini: no reference orig/new.bini: packed as a new text, each value typed by its exact "
              "text\ninicodec: 3 converted, 0 skipped, 0 failed\n");
    EXPECT_EQ(decoded("out/a.bini"), crlf("[s]\nk = 2.000000\n\n"));
    EXPECT_EQ(decoded("out/sub/b.bini"), crlf("[s]\nk = 3.000000\n\n"));
    EXPECT_EQ(decoded("out/new.bini"), crlf("[s]\nk = 4\n\n"));
    // With --strict, an input without its reference fails.
    result = run("ini2bini -r -f -o out --strict --like orig tree");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "inicodec: tree/new.ini: the reference BINI file cannot be read (orig/new.bini: No such file "
              "or directory)\ninicodec: 2 converted, 0 skipped, 1 failed\n");

    // Beside: orig holds the texts and their originals; the BINI files are skipped.
    write_file(dir_ / "orig/a.ini", crlf("[s]\nk = 5\n\n"));
    result = run("ini2bini -r -o beside --like orig orig");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "inicodec: 1 converted, 2 skipped, 0 failed\n");
    EXPECT_EQ(decoded("beside/a.bini"), crlf("[s]\nk = 5.000000\n\n"));
}

// The new options belong to ini2bini, and --like to one input unless it
// names a folder.
TEST_F(Like, UsageErrors) {
    write_file(dir_ / "a.ini", crlf("[s]\n\n"));
    write_file(dir_ / "b.ini", crlf("[s]\n\n"));
    write_file(dir_ / "ref.bini", content_of(Content::window_bini));
    fs::create_directories(dir_ / "refs");
    struct Case {
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {"decode --like ref.bini a.ini a.txt", "--like is for ini2bini only"},
        {"decode --strict a.ini a.txt", "--strict is for ini2bini only"},
        {"ini2bini --like ref.bini -o out a.ini b.ini",
         "--like names a folder that mirrors the inputs with -r or several inputs, not 'ref.bini'"},
        {"ini2bini -r --like ref.bini -o out .",
         "--like names a folder that mirrors the inputs with -r or several inputs, not 'ref.bini'"},
        {"ini2bini --like refs - out.bini", "--like DIR cannot mirror standard input (-): name its BINI file"},
        {"ini2bini --like= a.ini out.bini", "option --like needs a non-empty value"},
        {"ini2bini --strict=1 a.ini out.bini", "option --strict takes no value"},
    };
    for (const Case& c : cases) {
        const Result result = run(c.args);
        EXPECT_EQ(result.status, 2) << c.args;
        EXPECT_EQ(result.err.find(std::string("inicodec: ") + c.error), 0u) << c.args << ": " << result.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.bini")) << c.args;
    }
    // A folder names each input's reference by its own name.
    const Result result = run("ini2bini --like refs -o out a.ini b.ini");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.err.find("no reference refs/a.bini"), std::string::npos) << result.err;
}

}  // namespace
