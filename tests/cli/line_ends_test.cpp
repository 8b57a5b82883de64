// --lf: the text the library writes with CR LF line ends, written with LF in
// every form (each CR LF of the default output becomes LF, and nothing else
// changes), and packed by ini2bini into the same BINI.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using inicodec_test::CliTest;
using inicodec_test::Content;
using inicodec_test::content_of;
using inicodec_test::kReadme;
using inicodec_test::read_file;
using inicodec_test::Result;
using inicodec_test::scrambled;
using inicodec_test::usage;
using inicodec_test::write_file;

// The text with each CR LF, read from the start, as LF.
std::string lf_of(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

TEST_F(CliTest, LfLineEndsInEveryForm) {
    // A text whose CR LF straddles the tool's 64 KiB pieces, then more pieces.
    std::string long_text(65535, 'a');
    long_text += "\n";
    for (int i = 0; i < 7000; ++i) long_text += "[line" + std::to_string(i) + "]\n";
    struct Input {
        const char* name;
        std::string bytes;
        const char* beside;  // the output's name beside it, and under -o DIR
        const char* in_folder;
    };
    const Input inputs[] = {
        {"w.bini", content_of(Content::window_bini), "w.ini", "w.ini"},
        {"n.kvs", content_of(Content::notes_scrambled), "n", "n.kvs"},
        // Bare CRs, a CR before a line end, and a CR that ends the text.
        {"cr.kvs", scrambled("a\rb\r\n\r\rc\r"), "cr", "cr.kvs"},
        {"long.kvs", scrambled(long_text), "long", "long.kvs"},
    };
    ASSERT_EQ(shell("mkfifo fifo"), 0);
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        write_file(dir_ / input.name, input.bytes);
        const Result library_text = run(std::string("decode -c ") + input.name);
        ASSERT_EQ(library_text.status, 0) << library_text.err;
        ASSERT_NE(library_text.out.find("\r\n"), std::string::npos);
        const std::string expected = lf_of(library_text.out);
        const std::string name = input.name;
        EXPECT_EQ(run("decode --lf -c " + name).out, expected);
        EXPECT_EQ(run("decode --lf " + name + " out.txt").status, 0);
        EXPECT_EQ(read_file(dir_ / "out.txt"), expected);
        EXPECT_EQ(run("decode --lf " + name).status, 0);
        EXPECT_EQ(read_file(dir_ / input.beside), expected);
        EXPECT_EQ(run("decode --lf -o folder " + name).status, 0);
        EXPECT_EQ(read_file(dir_ / "folder" / input.in_folder), expected);
        // The tool's own descriptor, open on a regular file, and a pipe.
        EXPECT_EQ(run("decode --lf " + name + " /dev/stdout").out, expected);
        EXPECT_EQ(shell("cat fifo >piped.txt & '" INICODEC_CLI "' decode --lf " + name + " fifo && wait"), 0);
        EXPECT_EQ(read_file(dir_ / "piped.txt"), expected);
        EXPECT_EQ(run("decode --lf --in-place " + name).status, 0);
        EXPECT_EQ(read_file(dir_ / input.name), expected);
        for (const char* made : {"out.txt", input.beside, "piped.txt"}) fs::remove(dir_ / made);
    }
    write_file(dir_ / "w.bini", content_of(Content::window_bini));
    write_file(dir_ / "n.kvs", content_of(Content::notes_scrambled));
    EXPECT_EQ(run("bini2ini --lf -c w.bini").out, lf_of(content_of(Content::window_ini)));
    EXPECT_EQ(run("unscramble --lf -c n.kvs").out, lf_of(content_of(Content::notes_plain)));
    // As a filter, a file copied unchanged stays so; a damaged one's text is folded.
    write_file(dir_ / "readme.txt", kReadme);
    EXPECT_EQ(run("decode --lf -cf readme.txt").out, kReadme);
    write_file(dir_ / "cut.bini", content_of(Content::window_bini).substr(0, 70));
    const std::string in_part = run("decode -cf cut.bini").out;
    ASSERT_NE(in_part.find("\r\n"), std::string::npos);
    EXPECT_EQ(run("decode --lf -cf cut.bini").out, lf_of(in_part));
    EXPECT_TRUE(temporary_files().empty());

    // Outputs that are not text take no --lf.
    const std::string not_text = usage("--lf is for the verbs that write text (decode, bini2ini, unscramble)");
    for (const char* args : {"scramble --lf readme.txt x.kvs", "ini2bini --lf -c readme.txt"}) {
        const Result result = run(args);
        EXPECT_EQ(result.status, 2) << args;
        EXPECT_EQ(result.err, not_text) << args;
    }
}

// ini2bini reads CR LF and LF alike: the LF text of a BINI file packs into
// the BINI that its CR LF text packs into. Only a name or value that ends
// in CR needs the CR LF text, as the packer takes a CR before a line's LF for
// part of the line end.
TEST_F(CliTest, LfTextPacksAsItsCrLfText) {
    write_file(dir_ / "w.bini", content_of(Content::window_bini));
    write_file(dir_ / "cr.ini", "[s]\r\nk = v\r\r\n\r\n");
    ASSERT_EQ(run("ini2bini cr.ini cr.bini").status, 0);
    for (const char* bini : {"w.bini", "cr.bini"}) {
        SCOPED_TRACE(bini);
        fs::remove(dir_ / "crlf.bini");
        fs::remove(dir_ / "lf.bini");
        ASSERT_EQ(shell(std::string("'" INICODEC_CLI "' decode -c ") + bini + " >crlf.ini"), 0);
        ASSERT_EQ(shell(std::string("'" INICODEC_CLI "' decode --lf -c ") + bini + " >lf.ini"), 0);
        ASSERT_EQ(run("ini2bini -f crlf.ini crlf.bini").status, 0);
        ASSERT_EQ(run("ini2bini -f lf.ini lf.bini").status, 0);
        const bool value_ends_in_cr = std::string(bini) == "cr.bini";
        EXPECT_EQ(read_file(dir_ / "lf.bini") == read_file(dir_ / "crlf.bini"), !value_ends_in_cr);
    }
}

}  // namespace
