// ini2bini, text back to BINI, through the tool: round trips of the examples,
// every form alike, folders, texts that cannot be packed, warnings and notes, and
// values over lines.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;
using inicodec_test::CliTest;
using inicodec_test::Content;
using inicodec_test::content_of;
using inicodec_test::crlf;
using inicodec_test::read_file;
using inicodec_test::Result;
using inicodec_test::write_file;

class Packing : public CliTest {
protected:
    // Runs shell text with $T naming the tool.
    int tool_shell(const std::string& text) { return shell("T='" INICODEC_CLI "'; " + text); }
};

// The shipped examples that decode (BINI and scrambled INI) give texts that
// pack into BINI files decoding to the same texts, byte for byte; packing
// the text of a packed file gives the same bytes again.
TEST_F(Packing, ExamplesComeBackByteForByte) {
    int examples = 0;
    for (const auto& entry : fs::directory_iterator(INICODEC_EXAMPLES)) {
        for (const char* file : {"t.ini", "b.bini", "t2.ini", "b2.bini"}) fs::remove(dir_ / file);
        if (run("decode -q '" + entry.path().string() + "' t.ini").status != 0) continue;  // not BINI or scrambled
        // A library built with another key unscrambles the example into other bytes.
        if (read_file(dir_ / "t.ini").rfind('[', 0) != 0) continue;
        ++examples;
        SCOPED_TRACE(entry.path().string());
        const Result packed = run("ini2bini t.ini b.bini");
        EXPECT_EQ(packed.status, 0) << packed.err;
        ASSERT_EQ(run("decode b.bini t2.ini").status, 0);
        EXPECT_EQ(read_file(dir_ / "t2.ini"), read_file(dir_ / "t.ini"));
        ASSERT_EQ(run("ini2bini t2.ini b2.bini").status, 0);
        EXPECT_EQ(read_file(dir_ / "b2.bini"), read_file(dir_ / "b.bini"));
    }
    EXPECT_GE(examples, 1);
}

// Every form packs a text into the same bytes, and CR LF and LF line ends
// give the same BINI.
TEST_F(Packing, EveryFormPacksAlike) {
    const std::string text = content_of(Content::window_ini);
    std::string lf = text;
    lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
    write_file(dir_ / "crlf.ini", text);
    write_file(dir_ / "lf.ini", lf);
    const Result result = run("ini2bini crlf.ini reference.bini");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string reference = read_file(dir_ / "reference.bini");
    EXPECT_EQ(reference.substr(0, 4), "BINI");
    EXPECT_EQ(decoded("reference.bini"), text);
    struct Form {
        const char* command;
        const char* packed;
    };
    const Form forms[] = {
        {"$T ini2bini lf.ini lf.bini", "lf.bini"},
        {"$T ini2bini -c lf.ini >stdout.bini", "stdout.bini"},
        {"$T ini2bini crlf.ini - >dash.bini", "dash.bini"},
        {"$T ini2bini - stdin.bini <lf.ini", "stdin.bini"},
        {"$T ini2bini -c - <crlf.ini >piped.bini", "piped.bini"},
        {"$T ini2bini -q -o out lf.ini", "out/lf.bini"},
        {"cp lf.ini same.ini && $T ini2bini -q --in-place same.ini", "same.ini"},
    };
    for (const Form& form : forms) {
        EXPECT_EQ(tool_shell(std::string(form.command) + " 2>err.txt"), 0) << form.command;
        EXPECT_EQ(read_file(dir_ / "err.txt"), "") << form.command;
        EXPECT_EQ(read_file(dir_ / form.packed), reference) << form.command;
    }
    EXPECT_TRUE(temporary_files().empty());
}

// Names under -o DIR: NAME.ini gives NAME.bini (NAME.INI: NAME.BINI), other
// names are kept; the folder layout is kept, BINI files are skipped.
TEST_F(Packing, FolderIntoFolder) {
    const std::pair<const char*, const char*> files[] = {
        {"tree/a.ini", "out/a.bini"},
        {"tree/B.INI", "out/B.BINI"},
        {"tree/sub/c.ini", "out/sub/c.bini"},
        {"tree/keep.txt", "out/keep.txt"},
    };
    for (const auto& [input, output] : files) write_file(dir_ / input, crlf(std::string("[") + input + "]\nk = 1\n\n"));
    write_file(dir_ / "tree/.hidden.ini", "[h]\n\n");
    write_file(dir_ / "tree/x.bini", content_of(Content::window_bini));
    const Result result = run("ini2bini -r -o out tree");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "inicodec: 4 converted, 1 skipped, 0 failed\n");
    for (const auto& [input, output] : files) EXPECT_EQ(decoded(output), read_file(dir_ / input)) << output;
    EXPECT_FALSE(fs::exists(dir_ / "out/x.bini"));
    EXPECT_FALSE(fs::exists(dir_ / "out/.hidden.bini"));
}

// A text BINI cannot hold fails with the line that stops it, in every form,
// and leaves no output: no file, nothing on standard output, in place the
// input as it was.
TEST_F(Packing, UnpackableTextFailsWithItsLine) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"NUL byte", "[a]\nx = 1\ny = a" + std::string(1, '\0') + "b\n\n", "line 3: a NUL byte"},
        {"NUL byte after CR LF lines", crlf("[a]\nx = 1\n") + std::string("y\0\r\n", 4), "line 3: a NUL byte"},
        {"entry before any heading", "x = 1\n[a]\ny = 2\n\n", "line 1: text before the first heading"},
        {"saved as UTF-16", std::string("\xFF\xFE[\0a\0]\0\r\0\n\0", 12),
         "line 1: a NUL byte; the text is UTF-16 (it starts with FF FE): save it as UTF-8 and pack it again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir_ / "in.ini", c.text);
        const std::string line = "inicodec: in.ini: " + c.message + "\n";
        Result result = run("ini2bini in.ini out.bini");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, line);
        EXPECT_FALSE(fs::exists(dir_ / "out.bini"));
        result = run("ini2bini -c in.ini");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, line);
        result = run("ini2bini -q -o out in.ini");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, line);
        EXPECT_FALSE(fs::exists(dir_ / "out/in.bini"));
        result = run("ini2bini --in-place in.ini");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, line + "inicodec: 0 converted, 0 skipped, 1 failed\n");
        EXPECT_EQ(read_file(dir_ / "in.ini"), c.text);
        EXPECT_TRUE(temporary_files().empty());
    }
}

// Warnings about texts that pack all the same: shown unless -q, numbers
// kept as strings only with -v. The text still comes back exactly.
TEST_F(Packing, WarningsByVerbosity) {
    const std::string text = "[a]\nx = 007\n[b]\ny = 1\n\n";
    write_file(dir_ / "w.ini", text);
    const std::string heading =
        "inicodec: w.ini: line 3: `[b]` does not follow a blank line, so it is an entry of section [a]\n";
    const std::string numeric =
        "inicodec: w.ini: line 2: `007` looks like a number but is stored as a string: numbers "
        "are read as decode writes them (`2`, `2.500000`), or with --like as the original's type\n";
    struct Case {
        const char* options;
        std::string out;
        std::string err;
    };
    // -v adds what each entry's values are stored as.
    const Case cases[] = {
        {"", "", numeric + heading},
        {"-q", "", ""},
        {"-v", "converted w.ini -> w.bini (text to BINI)\n",
         numeric + "inicodec: w.ini: line 2: x = 007: string\n" + heading +
             "inicodec: w.ini: line 4: y = 1: integer\n"},
    };
    for (const Case& c : cases) {
        const Result result = run(std::string("ini2bini -f ") + c.options + " w.ini w.bini");
        EXPECT_EQ(result.status, 0) << c.options;
        EXPECT_EQ(result.out, c.out) << c.options;
        EXPECT_EQ(result.err, c.err) << c.options;
        EXPECT_EQ(decoded("w.bini"), crlf(text)) << c.options;
    }
}

// Each note is one line, however hostile the text: names and values are
// quoted with control characters and bytes that are not UTF-8 escaped, and
// cut short; past 20 notes of a kind the rest are counted.
TEST_F(Packing, NotesStayOneLineAndFew) {
    std::string many_values = "x = v";
    for (int i = 1; i < 300; ++i) many_values += ", v";
    std::string many_headings;
    for (int i = 0; i < 25; ++i) many_headings += "[h" + std::to_string(i) + "]\n";
    // Lines that would each be a name, past what 16-bit offsets reach: with
    // values over lines allowed, the text is read again, and the
    // heading-shaped line is no heading then.
    std::string continued = "[s]\nv = start\n[x]\n";
    for (int i = 0; i < 12000; ++i) continued += "l" + std::to_string(i) + "\n";
    std::string expected_headings;
    for (int i = 0; i < 20; ++i) {
        expected_headings += "inicodec: in.ini: line " + std::to_string(i + 3) + ": `[h" + std::to_string(i) +
                             "]` does not follow a blank line, so it is an entry of section [s]\n";
    }
    struct Case {
        const char* name;
        std::string text;
        std::string err;
        const char* options = "";
    };
    const Case cases[] = {
        {"escaped", "[s\x7F]\nx = 1\n[t\tab\x01\r\xFF\xC3\xA9]\n\n",
         "inicodec: in.ini: line 3: `[t\\tab\\x01\\r\\xFF\xC3\xA9]` does not follow a blank line, so it is an entry of "
         "section "
         "[s\\x7F]\n"},
        {"C1 control and a cut character", "[s]\n[\xC2\x9B" + std::string(56, 'n') + "\xC3\xA9]\n\n",
         "inicodec: in.ini: line 2: `[\\xC2\\x9B" + std::string(56, 'n') +
             "...` does not follow a blank line, so it is an entry of section [s]\n"},
        {"cut short", "[s]\n[" + std::string(100, 'n') + "]\n\n",
         "inicodec: in.ini: line 2: `[" + std::string(59, 'n') +
             "...` does not follow a blank line, so it is an entry of section [s]\n"},
        {"values past 255", "[s]\n" + many_values + "\n\n",
         "inicodec: in.ini: line 2: more than 255 values; the 255th holds the rest of the line as one string\n"},
        {"lines continue values", continued + "\n",
         "inicodec: in.ini: line 3: read as entries, the text passes a limit (line 10953: the names no longer fit the "
         "16-bit "
         "name offsets), so from here on a line without ` = ` after an entry with values continues its last value\n",
         "--multiline-values "},
        {"counted past 20", "[s]\nx = 1\n" + many_headings + "\n",
         expected_headings + "inicodec: in.ini: ... and 5 more like this (headings that do not follow a blank line)\n"},
    };
    for (const Case& c : cases) {
        write_file(dir_ / "in.ini", c.text);
        const Result result = run(std::string("ini2bini -f ") + c.options + "in.ini out.bini");
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(decoded("out.bini"), crlf(c.text)) << c.name;
    }
}

// A text whose lines, each read as it looks, pass a limit of BINI fails
// with the first limit and its line, -q or not; with --multiline-values it
// packs with values over lines, and says so even with -q.
TEST_F(Packing, ValuesOverLinesOnlyWithTheOptionAndAlwaysTold) {
    // Section B's 65,536th entry is line 65,541; 6,554 names of ten bytes
    // after "A" and "x" fill the 16-bit offsets, so the next one, on line
    // 6,557, does not fit.
    std::string entries = "[A]\r\nx = 1\r\ny = 2\r\n\r\n[B]\r\n";
    for (int i = 0; i < 70000; ++i) entries += "e = 1\r\n";
    std::string names = "[A]\r\nx = 1\r\n";
    char line[32];
    for (int i = 0; i < 7000; ++i) {
        std::snprintf(line, sizeof line, "name%05d = 1\r\n", i);
        names += line;
    }
    const std::string hint = "; if values run over several lines (strings holding LF), try --multiline-values\n";
    const std::string because = "inicodec: in.ini: line 3: read as entries, the text passes a limit (";
    const std::string every_line =
        "), so from here on every line after an entry with values continues its last value, "
        "up to a blank line\n";
    struct Case {
        const char* name;
        std::string text;
        std::string fault;
    };
    const Case cases[] = {
        {"entries", entries + "\r\n", "line 65541: more than 65,535 entries in section [B]"},
        {"names", names + "\r\n", "line 6557: the names no longer fit the 16-bit name offsets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir_ / "in.ini", c.text);
        for (const char* quiet : {"", "-q "}) {
            fs::remove(dir_ / "out.bini");
            Result result = run(std::string("ini2bini ") + quiet + "in.ini out.bini");
            EXPECT_EQ(result.status, 1) << quiet;
            EXPECT_EQ(result.out, "") << quiet;
            EXPECT_EQ(result.err, "inicodec: in.ini: " + c.fault + hint) << quiet;
            EXPECT_FALSE(fs::exists(dir_ / "out.bini")) << quiet;

            result = run(std::string("ini2bini --multiline-values ") + quiet + "in.ini out.bini");
            EXPECT_EQ(result.status, 0) << quiet;
            EXPECT_EQ(result.out, "") << quiet;
            EXPECT_EQ(result.err, because + c.fault + every_line) << quiet;
            EXPECT_EQ(decoded("out.bini"), c.text) << quiet;
        }
    }
    // Where no reading fits, the option gets no hint to use it.
    std::string no_values = "[B]\r\n";
    for (int i = 0; i < 70000; ++i) no_values += "e\r\n";
    write_file(dir_ / "in.ini", no_values + "\r\n");
    fs::remove(dir_ / "out.bini");
    const Result result = run("ini2bini --multiline-values in.ini out.bini");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "inicodec: in.ini: line 65537: more than 65,535 entries in section [B]\n");
}

// With several workers, each file's notes and outcome come in plan order,
// as with one.
TEST_F(Packing, ParallelRunsReportLikeSerialOnes) {
    const std::string texts[] = {content_of(Content::window_ini), "[a]\nx = 1\n[b]\n\n", "x\n",
                                 content_of(Content::window_bini)};
    const std::string reports[] = {"",
                                   ": line 3: `[b]` does not follow a blank line, so it is an entry of section [a]\n",
                                   ": line 1: text before the first heading\n", ""};  // skipped: listed with -v only
    std::string expected_err;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "many/f" + std::to_string(1000 + i) + ".ini";
        write_file(dir_ / name, texts[i % 4]);
        if (!reports[i % 4].empty()) expected_err += "inicodec: " + name + reports[i % 4];
    }
    expected_err += "inicodec: 20 converted (10 with warnings), 10 skipped, 10 failed\n";
    const Result serial = run("ini2bini -r -j 1 -o one many");
    const Result parallel = run("ini2bini -r -j 2 -o two many");
    EXPECT_EQ(serial.status, 1);
    EXPECT_EQ(serial.out, "");
    EXPECT_EQ(serial.err, expected_err);
    EXPECT_EQ(parallel.status, serial.status);
    EXPECT_EQ(parallel.out, serial.out);
    EXPECT_EQ(parallel.err, serial.err);
    EXPECT_FALSE(fs::exists(dir_ / "one/f1002.bini"));
    for (const auto& entry : fs::directory_iterator(dir_ / "one")) {
        EXPECT_EQ(read_file(entry.path()), read_file(dir_ / "two" / entry.path().filename()));
    }
}

}  // namespace
