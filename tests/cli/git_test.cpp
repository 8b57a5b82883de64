// The tool as git's textconv filter, set up as the README shows, in a real
// repository.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

using inicodec_test::CliTest;
using inicodec_test::read_file;
using inicodec_test::write_file;

// The README's git setup, in a real repository: `git diff` of a BINI file
// shows the lines of its text, and `git log -p` goes through a history that
// holds, under the same attribute, a plain text file and a BINI file cut
// short (what it holds before the cut is shown).
TEST_F(CliTest, GitDiffShowsTheText) {
    if (shell("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
    const std::string original = read_file(INICODEC_EXAMPLES "/window.bini");
    std::string changed = original;
    const std::size_t at = changed.find("Main");
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, 4, "Mail");
    // 70 bytes: the string block ends within "scale", so the records stop there.
    constexpr std::size_t kCut = 70;
    write_file(dir_ / "repo/window.bini", original);
    write_file(dir_ / "repo/cut.bini", original.substr(0, kCut));
    write_file(dir_ / "repo/plain.ini", "[plain]\r\nkey = 1\r\n");
    write_file(dir_ / "repo/.gitattributes", "*.bini diff=bini\n*.ini diff=bini\n");
    const std::string git = "HOME='" + dir_.string() + "' GIT_CONFIG_NOSYSTEM=1 git -c user.name=t -c user.email=t@t ";
    ASSERT_EQ(shell("cd repo && " + git + "init -q . && " + git + "config diff.bini.textconv \"'" + INICODEC_CLI +
                    "' decode -c -f\" && " + git + "add . && " + git + "commit -qm one"),
              0);
    write_file(dir_ / "repo/window.bini", changed);
    ASSERT_EQ(shell("cd repo && " + git + "diff --no-color >../diff.txt 2>&1"), 0);
    const std::string diff = read_file(dir_ / "diff.txt");
    EXPECT_NE(diff.find("-title = Main"), std::string::npos) << diff;
    EXPECT_NE(diff.find("+title = Mail"), std::string::npos) << diff;
    EXPECT_EQ(diff.find("Binary files"), std::string::npos) << diff;
    // The library's CR LF reaches the diff; --lf gives lines without CR.
    EXPECT_NE(diff.find("+title = Mail\r\n"), std::string::npos) << diff;
    ASSERT_EQ(shell("cd repo && " + git + "-c diff.bini.textconv=\"'" + INICODEC_CLI +
                    "' decode -c -f --lf\" diff --no-color >../diff_lf.txt 2>&1"),
              0);
    const std::string diff_lf = read_file(dir_ / "diff_lf.txt");
    EXPECT_NE(diff_lf.find("+title = Mail\n"), std::string::npos) << diff_lf;
    EXPECT_EQ(diff_lf.find('\r'), std::string::npos) << diff_lf;

    write_file(dir_ / "repo/cut.bini", changed.substr(0, kCut));
    write_file(dir_ / "repo/plain.ini", "[plain]\r\nkey = 2\r\n");
    ASSERT_EQ(shell("cd repo && " + git + "commit -qam two && " + git + "log -p --no-color >../log.txt 2>../log.err"),
              0)
        << read_file(dir_ / "log.err");
    const std::string log = read_file(dir_ / "log.txt");
    for (const char* file : {"window.bini", "cut.bini"}) {
        const std::size_t section = log.find("diff --git a/" + std::string(file));
        ASSERT_NE(section, std::string::npos) << file << "\n" << log;
        const std::string part = log.substr(section, log.find("diff --git", section + 1) - section);
        EXPECT_NE(part.find("-title = Main"), std::string::npos) << part;
        EXPECT_NE(part.find("+title = Mail"), std::string::npos) << part;
    }
    EXPECT_NE(log.find("-key = 1"), std::string::npos) << log;
    EXPECT_NE(log.find("+key = 2"), std::string::npos) << log;
    // The cut file is told on standard error.
    EXPECT_NE(read_file(dir_ / "log.err").find("only the text before the fault was written"), std::string::npos);
}

}  // namespace
