// Files, folders and links: what in place keeps (permissions, links, hard-linked
// names), links under -r and as outputs, an output folder among the inputs, long
// names, the output names of skipped files, and a whole decode and scramble back.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using inicodec_test::CliTest;
using inicodec_test::Content;
using inicodec_test::content_of;
using inicodec_test::crlf;
using inicodec_test::ends_with;
using inicodec_test::kNotes;
using inicodec_test::kReadme;
using inicodec_test::read_file;
using inicodec_test::Result;
using inicodec_test::scrambled;
using inicodec_test::write_file;

TEST_F(CliTest, InPlaceKeepsPermissionsAndLinks) {
    make_mixed_folders();
    fs::permissions(dir_ / "mixed/notes.kvs", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::permissions(dir_ / "mixed/window.bini", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec);
    fs::create_symlink("sub/deep.bini", dir_ / "mixed/link.bini");
    const auto notes_perms = fs::status(dir_ / "mixed/notes.kvs").permissions();
    const auto window_perms = fs::status(dir_ / "mixed/window.bini").permissions();

    const Result result = run("decode --in-place mixed/notes.kvs mixed/window.bini mixed/link.bini");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fs::status(dir_ / "mixed/notes.kvs").permissions(), notes_perms);
    EXPECT_EQ(fs::status(dir_ / "mixed/window.bini").permissions(), window_perms);
    // The link still links; the file it names was converted.
    EXPECT_TRUE(fs::is_symlink(dir_ / "mixed/link.bini"));
    EXPECT_EQ(read_file(dir_ / "mixed/sub/deep.bini"), content_of(Content::window_ini));

    // A new output gets the permissions any new file gets here.
    write_file(dir_ / "reference", "");
    ASSERT_EQ(run("decode mixed/sub/broken.bini new.ini").status, 1);
    ASSERT_EQ(run("scramble mixed/readme.txt new.kvs").status, 0);
    EXPECT_EQ(fs::status(dir_ / "new.kvs").permissions(), fs::status(dir_ / "reference").permissions());
}

// In place, a file with other hard links is refused unless asked: converting
// it would leave the other names with the old content.
TEST_F(CliTest, InPlaceKeepsHardLinkedNamesAlike) {
    make_mixed_folders();
    fs::create_hard_link(dir_ / "mixed/window.bini", dir_ / "other/window-link.bini");
    const std::string refusal =
        "inicodec: mixed/window.bini: has other hard links, which would keep the old content (add "
        "--break-hard-links to convert it all the same)\n";
    Result result = run("decode --in-place mixed/window.bini");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, refusal + "inicodec: 0 converted, 0 skipped, 1 failed\n");
    result = run("decode -rq --in-place mixed");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(refusal), std::string::npos) << result.err;
    EXPECT_EQ(read_file(dir_ / "mixed/window.bini"), content_of(Content::window_bini));
    EXPECT_EQ(read_file(dir_ / "mixed/sub/deep.bini"), content_of(Content::window_ini));

    result = run("decode --in-place --break-hard-links mixed/window.bini");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir_ / "mixed/window.bini"), content_of(Content::window_ini));
    EXPECT_EQ(read_file(dir_ / "other/window-link.bini"), content_of(Content::window_bini));
}

// -r leaves symbolic links alone unless told to follow them: a link in the
// tree must not rewrite a file outside it.
TEST_F(CliTest, RecursionLeavesLinksUnlessAsked) {
    write_file(dir_ / "tree/own.bini", content_of(Content::window_bini));
    write_file(dir_ / "outside/victim.bini", content_of(Content::window_bini));
    write_file(dir_ / "outside/sub/other.bini", content_of(Content::window_bini));
    fs::create_symlink("../outside/victim.bini", dir_ / "tree/link.bini");
    fs::create_directory_symlink("../outside/sub", dir_ / "tree/folder");
    fs::create_directory_symlink(".", dir_ / "tree/loop");

    Result result = run("decode -r -v -n --in-place tree");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              "inicodec: tree/folder: a symbolic link, not followed (add --follow-symlinks) (skipped)\n"
              "inicodec: tree/link.bini: a symbolic link, not followed (add --follow-symlinks) (skipped)\n"
              "inicodec: tree/loop: a symbolic link, not followed (add --follow-symlinks) (skipped)\n"
              "inicodec: dry run: 1 to convert, 3 to skip, 0 failed\n");
    result = run("decode -r --in-place tree");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "inicodec: 1 converted, 3 skipped, 0 failed\n");
    EXPECT_EQ(read_file(dir_ / "tree/own.bini"), content_of(Content::window_ini));
    EXPECT_EQ(read_file(dir_ / "outside/victim.bini"), content_of(Content::window_bini));
    EXPECT_EQ(read_file(dir_ / "outside/sub/other.bini"), content_of(Content::window_bini));

    // Asked to, it converts what the links lead to, once, and keeps the links.
    result = run("decode -r -q --in-place --follow-symlinks tree");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir_ / "outside/victim.bini"), content_of(Content::window_ini));
    EXPECT_EQ(read_file(dir_ / "outside/sub/other.bini"), content_of(Content::window_ini));
    EXPECT_TRUE(fs::is_symlink(dir_ / "tree/link.bini"));
}

// Followed links that lead nowhere, or only to themselves, fail alone and
// say which they are; the entries after them in the folder still convert.
TEST_F(CliTest, FollowedBrokenLinksFailAlone) {
    for (const char* name : {"tree/a.bini", "tree/z.bini", "tree/sub/s.bini"}) {
        write_file(dir_ / name, content_of(Content::window_bini));
    }
    fs::create_symlink("nowhere.bini", dir_ / "tree/b.bini");
    fs::create_symlink("c", dir_ / "tree/c");
    Result result = run("decode -r --follow-symlinks -o out tree");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "inicodec: tree/b.bini: no such file or folder\n"
              "inicodec: tree/c: a loop of symbolic links\n"
              "inicodec: 3 converted, 0 skipped, 2 failed\n");
    for (const char* name : {"out/a.ini", "out/z.ini", "out/sub/s.ini"}) {
        EXPECT_EQ(read_file(dir_ / name), content_of(Content::window_ini)) << name;
    }
    result = run("decode tree/c");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "inicodec: tree/c: a loop of symbolic links\n");
}

// An output folder below an input folder holds the outputs of earlier runs
// and is not searched for inputs (listed with -v); named as the input
// itself, it is the tree to convert, each output beside its input, and a
// second run leaves those outputs alone.
TEST_F(CliTest, OutputFolderAsInput) {
    for (const char* name : {"tree/a.bini", "tree/sub/s.bini"})
        write_file(dir_ / name, content_of(Content::window_bini));
    Result result = run("decode -r -o tree tree");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "inicodec: 2 converted, 0 skipped, 0 failed\n");
    EXPECT_EQ(read_file(dir_ / "tree/a.ini"), content_of(Content::window_ini));
    EXPECT_EQ(read_file(dir_ / "tree/sub/s.ini"), content_of(Content::window_ini));
    result = run("decode -r -v -o tree tree");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err,
              "inicodec: tree/a.bini: the output exists, left alone (add -f to replace it) (skipped)\n"
              "inicodec: tree/a.ini: not a BINI or scrambled file (skipped)\n"
              "inicodec: tree/sub/s.bini: the output exists, left alone (add -f to replace it) (skipped)\n"
              "inicodec: tree/sub/s.ini: not a BINI or scrambled file (skipped)\n"
              "inicodec: 0 converted, 4 skipped, 0 failed\n");
    // -f never lets an output replace another input of the run.
    write_file(dir_ / "tree/a.ini", kReadme);
    result = run("decode -r -f -o tree tree");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "inicodec: tree/a.bini: the output would overwrite another input file\n"
              "inicodec: tree/sub/s.bini: the output would overwrite another input file\n"
              "inicodec: 0 converted, 2 skipped, 2 failed\n");
    EXPECT_EQ(read_file(dir_ / "tree/a.ini"), kReadme);

    result = run("decode -r -v -o tree/sub tree");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "converted tree/a.bini -> tree/sub/a.ini (BINI to text)\n");
    EXPECT_EQ(result.err,
              "inicodec: tree/a.ini: not a BINI or scrambled file (skipped)\n"
              "inicodec: tree/sub: the output folder of this run, not searched for inputs (skipped)\n"
              "inicodec: 1 converted, 2 skipped, 0 failed\n");
    EXPECT_TRUE(temporary_files().empty());
}

// An output that is a symbolic link writes the file it names, creating it
// when the link dangles; the link stays a link.
TEST_F(CliTest, LinkOutputsWriteTheirTarget) {
    make_mixed_folders();
    fs::create_directories(dir_ / "made");
    fs::create_symlink("made/real.ini", dir_ / "dangling.ini");
    fs::create_symlink("dangling.ini", dir_ / "chain.ini");
    Result result = run("decode mixed/window.bini dangling.ini");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.ini"));
    EXPECT_EQ(read_file(dir_ / "made/real.ini"), content_of(Content::window_ini));
    result = run("scramble -f mixed/readme.txt chain.ini");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(dir_ / "chain.ini"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.ini"));
    EXPECT_EQ(read_file(dir_ / "made/real.ini"), content_of(Content::readme_scrambled));
    EXPECT_TRUE(temporary_files().empty());
}

// Names up to the longest a file system takes convert, in place and into a
// folder: temporary names are kept short.
TEST_F(CliTest, LongNamesConvert) {
    std::string accented;
    while (accented.size() < 240) accented += "\xC3\xA9";  // UTF-8 e with an accent
    for (const std::string& name : {std::string(250, 'n') + ".kvs", accented + ".kvs"}) {
        write_file(dir_ / "long" / name, content_of(Content::notes_scrambled));
        Result result = run("decode -o out 'long/" + name + "'");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(read_file(dir_ / "out" / name), content_of(Content::notes_plain));
        result = run("decode --in-place 'long/" + name + "'");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(read_file(dir_ / "long" / name), content_of(Content::notes_plain));
    }
    EXPECT_TRUE(temporary_files().empty());
}

// A file and its decoded text side by side: the file that the verb skips
// for its kind writes nothing, so it cannot take the other's output name.
TEST_F(CliTest, SkippedFilesTakeNoOutputName) {
    write_file(dir_ / "pair/window.bini", content_of(Content::window_bini));
    write_file(dir_ / "pair/window.ini", content_of(Content::window_ini));
    struct Case {
        const char* args;
        const char* output;
    };
    const Case cases[] = {
        {"ini2bini -r -o packed pair", "packed/window.bini"},
        {"decode -r -o decoded pair", "decoded/window.ini"},
    };
    for (const Case& c : cases) {
        const Result result = run(c.args);
        EXPECT_EQ(result.status, 0) << c.args;
        EXPECT_EQ(result.out, "") << c.args;
        // The skip is by kind, no clash: not a failure, and listed with -v only.
        EXPECT_EQ(result.err, "inicodec: 1 converted, 1 skipped, 0 failed\n") << c.args;
        ASSERT_TRUE(fs::exists(dir_ / c.output)) << c.args;
    }
    // Each is the other's form.
    EXPECT_EQ(run("decode packed/window.bini back.ini").status, 0);
    EXPECT_EQ(read_file(dir_ / "back.ini"), content_of(Content::window_ini));
    EXPECT_EQ(read_file(dir_ / "decoded/window.ini"), content_of(Content::window_ini));
    // Two files that would both be converted still clash.
    write_file(dir_ / "pair2/window.bini", content_of(Content::window_bini));
    const Result clash = run("decode -o decoded2 pair/window.bini pair2/window.bini");
    EXPECT_EQ(clash.status, 1);
    EXPECT_EQ(clash.err,
              "inicodec: pair2/window.bini: another input has the same output path\n"
              "inicodec: 1 converted, 0 skipped, 1 failed\n");
}

// The whole job: decode a mixed folder in place, edit nothing, scramble the
// once-scrambled files back: they come back byte for byte (7-bit text with
// CR LF line ends, lengths across the keystream's 256-byte period).
TEST_F(CliTest, DecodeThenScrambleRoundTrips) {
    std::vector<std::string> texts = {"", "a\n", kNotes};
    std::string long_text;
    for (int line = 0; line < 60; ++line) long_text += "entry" + std::to_string(line) + " = value, 1.5, text\n";
    texts.push_back(long_text);
    std::vector<fs::path> scrambled_files;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        scrambled_files.push_back(fs::path("data") / ("s" + std::to_string(i) + ".ini"));
        write_file(dir_ / scrambled_files.back(), scrambled(texts[i]));
    }
    write_file(dir_ / "data/window.ini", content_of(Content::window_bini));
    write_file(dir_ / "data/deeper/readme.txt", kReadme);

    Result result = run("decode -r --in-place data");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ends_with(result.err, "inicodec: 5 converted, 1 skipped, 0 failed\n")) << result.err;
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(read_file(dir_ / scrambled_files[i]), crlf(texts[i]));
    EXPECT_EQ(read_file(dir_ / "data/window.ini"), content_of(Content::window_ini));
    EXPECT_EQ(read_file(dir_ / "data/deeper/readme.txt"), kReadme);

    std::string names;
    for (const fs::path& file : scrambled_files) names += " " + file.string();
    result = run("scramble --in-place" + names);
    EXPECT_EQ(result.status, 0) << result.err;
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(read_file(dir_ / scrambled_files[i]), scrambled(texts[i]));
}

}  // namespace
