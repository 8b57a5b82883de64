// Failures and reports: what each failure says and where, files that cannot be
// read, examined or given memory, reports in plan order with several workers,
// and the progress line on a terminal.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using inicodec_test::CliTest;
using inicodec_test::Content;
using inicodec_test::content_of;
using inicodec_test::ends_with;
using inicodec_test::kBrokenBini;
using inicodec_test::kMalformed;
using inicodec_test::kReadme;
using inicodec_test::lines_of;
using inicodec_test::read_file;
using inicodec_test::Result;
using inicodec_test::write_file;

// A refused scramble names the byte and where it is in the file, counted
// as the library reads text: CR LF is one position, 0x1A ends the text.
TEST_F(CliTest, UnscramblableByteIsLocated) {
    const unsigned char key[4] = {INICODEC_TEST_SCRAMBLE_KEY};
    // The byte that scrambles to 0x1A at text position i.
    auto forbidden = [&key](unsigned i) {
        return std::string(1, static_cast<char>(0x1A ^ (((key[i % 4] + i) & 0xFFu) | 0x80u)));
    };
    struct Case {
        const char* name;
        std::string text;
        int status;
    };
    const Case cases[] = {
        {"first", forbidden(0), 1},
        {"after plain bytes", "abc" + forbidden(3), 1},
        {"after CR LF", "a\r\nb" + forbidden(3), 1},
        {"after a lone CR", "a\rb" + forbidden(3), 1},
        {"late in a long text", std::string(70000, 'x') + forbidden(70000), 1},
        {"after the end of the text", "a\x1A" + forbidden(2), 0},
        {"harmless at another position", "ab" + forbidden(3), 0},
    };
    for (const Case& c : cases) {
        write_file(dir_ / "in.txt", c.text);
        fs::remove(dir_ / "out.kvs");
        const Result result = run("scramble in.txt out.kvs");
        EXPECT_EQ(result.status, c.status) << c.name << ": " << result.err;
        if (c.status == 0) continue;
        const std::size_t offset = c.text.size() - 1;
        char expected[160];
        std::snprintf(
            expected, sizeof expected,
            "inicodec: in.txt: the text holds a byte the scrambled format cannot carry: byte 0x%02X at offset "
            "%zu\n",
            static_cast<unsigned char>(c.text.back()), offset);
        EXPECT_EQ(result.err, expected) << c.name;
        EXPECT_FALSE(fs::exists(dir_ / "out.kvs")) << c.name;
    }
}

// Reports name what the system said, and the path that has it: the output
// path when the output is at fault. A name in a report is escaped whole,
// so that a newline in it cannot pass for another report.
TEST_F(CliTest, ReportsNameTheSystemsReasonAndEscapeNames) {
    make_mixed_folders();
    const std::string long_name(300, 'x');
    Result result = run("decode mixed/window.bini " + long_name + ".ini");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "inicodec: mixed/window.bini: the converted file cannot replace the output (" + long_name +
                              ".ini: " + std::strerror(ENAMETOOLONG) + ")\n");

#ifndef INICODEC_TEST_SANITIZED  // the sanitizers' runtime needs descriptors of its own
    // Too few descriptors for the input (the limit set in a shell of its own, after the redirections).
    result = run("decode -o out mixed/window.bini", INICODEC_CLI, "sh -c 'ulimit -n 5; exec \"$0\" \"$@\"'");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(std::string("(") + std::strerror(EMFILE) + ")\n"), std::string::npos) << result.err;
#endif

    write_file(dir_ / "esc/a\nb.txt", kReadme);
    write_file(dir_ / "esc/c\x1b[2Jd.bini", kBrokenBini);
    result = run("decode -r -o out2 esc");
    EXPECT_EQ(run("decode -r -v -n esc -o out3")
                  .err.rfind("inicodec: esc/a\\nb.txt: not a BINI or scrambled file (skipped)\n", 0),
              0u);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "inicodec: esc/c\\x1B[2Jd.bini: " + kMalformed +
                              "\n"
                              "inicodec: 0 converted, 1 skipped, 1 failed\n");
}

// Files and folders the tool may not read or write. Root may do anything,
// so these run only for other users (the pipe, missing-folder and device
// cases in the table cover root).
TEST_F(CliTest, UnreadableAndUnwritable) {
    if (geteuid() == 0) GTEST_SKIP() << "root may read and write every file";
    make_mixed_folders();
    fs::permissions(dir_ / "mixed/window.bini", fs::perms::none);
    fs::permissions(dir_ / "mixed/sub", fs::perms::none);
    Result result = run("decode -r -o out mixed");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "inicodec: mixed/sub: the folder cannot be read (Permission denied)\n"
              "inicodec: mixed/window.bini: the input cannot be opened or read (Permission denied)\n"
              "inicodec: 1 converted, 1 skipped, 2 failed\n");
    EXPECT_EQ(read_file(dir_ / "out/notes.kvs"), content_of(Content::notes_plain));
    fs::permissions(dir_ / "mixed/sub", fs::perms::owner_all);
    fs::permissions(dir_ / "mixed/window.bini", fs::perms::owner_read | fs::perms::owner_write);

    // A folder that may be listed but not searched: its entries are there,
    // and each is reported.
    fs::permissions(dir_ / "mixed/sub", fs::perms::owner_read);
    result = run("decode -r -o out2 mixed");
    fs::permissions(dir_ / "mixed/sub", fs::perms::owner_all);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "inicodec: mixed/sub/broken.bini: the input cannot be opened or read (Permission denied)\n"
              "inicodec: mixed/sub/deep.bini: the input cannot be opened or read (Permission denied)\n"
              "inicodec: 2 converted, 1 skipped, 2 failed\n");

    // A folder where nothing may be written: in place fails, the file stays.
    fs::permissions(dir_ / "mixed", fs::perms::owner_read | fs::perms::owner_exec);
    result = run("decode --in-place mixed/notes.kvs");
    fs::permissions(dir_ / "mixed", fs::perms::owner_all);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "inicodec: mixed/notes.kvs: the output's folder is missing or not writable (mixed/notes.kvs: Permission "
              "denied)\n"
              "inicodec: 0 converted, 0 skipped, 1 failed\n");
    EXPECT_EQ(read_file(dir_ / "mixed/notes.kvs"), content_of(Content::notes_scrambled));
}

// Entries that cannot be examined are reported and counted as failed, and
// the exit status says so: here paths longer than the system takes.
TEST_F(CliTest, EntriesThatCannotBeExaminedAreFailures) {
    write_file(dir_ / "deep/top.bini", content_of(Content::window_bini));
    const std::string bini = content_of(Content::window_bini);
    const std::string name(200, 'd');
    int folder = open((dir_ / "deep").c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < 24 && folder >= 0; ++level) {
        ASSERT_EQ(mkdirat(folder, name.c_str(), 0755), 0);
        const int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(folder);
        folder = next;
        const int file = openat(folder, "file.bini", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(write(file, bini.data(), bini.size()), static_cast<ssize_t>(bini.size()));
        close(file);
    }
    ASSERT_GE(folder, 0);
    close(folder);

    const Result result = run("decode -r -n --in-place deep");
    EXPECT_EQ(result.status, 1);
    std::vector<std::string> failures = lines_of(result.err);
    ASSERT_GE(failures.size(), 2u);
    const std::string summary = failures.back();
    failures.pop_back();
    for (const std::string& line : failures) EXPECT_TRUE(ends_with(line, ": the path is too long")) << line;
    EXPECT_TRUE(ends_with(summary, ", " + std::to_string(failures.size()) + " failed")) << summary;
    EXPECT_EQ(shell("rm -rf deep"), 0);  // paths too long for std::filesystem
}

// Memory running out inside a worker fails that file alone, with a message;
// the process goes on, and no temporary file stays behind.
TEST_F(CliTest, OutOfMemoryFailsOnlyTheFile) {
#ifdef INICODEC_TEST_SANITIZED
    GTEST_SKIP() << "nothing is preloaded into a sanitized program";
#endif
    std::vector<fs::path> files;
    for (int i = 0; i < 60; ++i) {
        files.push_back(dir_ / "many" / ("f" + std::to_string(i) + ".kvs"));
        write_file(files.back(), content_of(Content::notes_scrambled));
    }
    const Result result = run("decode -r --in-place -j 2 many", INICODEC_CLI,
                              "LD_PRELOAD='" INICODEC_FAIL_NEW "' INICODEC_TEST_FAIL_NEW_EVERY=7");
    EXPECT_EQ(result.status, 1) << result.err;
    std::vector<std::string> failures = lines_of(result.err);
    ASSERT_GE(failures.size(), 2u);
    const std::string summary = failures.back();
    failures.pop_back();
    for (const std::string& line : failures) EXPECT_TRUE(ends_with(line, ": out of memory")) << line;
    EXPECT_EQ(summary, "inicodec: " + std::to_string(files.size() - failures.size()) + " converted, 0 skipped, " +
                           std::to_string(failures.size()) + " failed");
    for (const fs::path& file : files) {
        const std::string now = read_file(file);
        EXPECT_TRUE(now == content_of(Content::notes_scrambled) || now == content_of(Content::notes_plain)) << file;
    }
    EXPECT_TRUE(temporary_files().empty()) << temporary_files().front();
}

// Reports come in plan order however many workers finish first.
TEST_F(CliTest, ParallelRunsReportLikeSerialOnes) {
    for (int i = 0; i < 120; ++i) {
        const std::string name = "many/f" + std::to_string(1000 + i);
        const Content kinds[] = {Content::window_bini, Content::notes_scrambled, Content::readme, Content::broken};
        write_file(dir_ / name, content_of(kinds[i % 4]));
    }
    const Result serial = run("decode -r -j 1 -o one many");
    const Result parallel = run("decode -r -j 8 -o eight many");
    EXPECT_EQ(serial.status, 1);
    EXPECT_TRUE(ends_with(serial.err, "inicodec: 60 converted, 30 skipped, 30 failed\n")) << serial.err;
    EXPECT_EQ(parallel.status, serial.status);
    EXPECT_EQ(parallel.out, serial.out);
    EXPECT_EQ(parallel.err, serial.err);
    for (const auto& entry : fs::directory_iterator(dir_ / "one")) {
        EXPECT_EQ(read_file(entry.path()), read_file(dir_ / "eight" / entry.path().filename()));
    }
}

// On a terminal, a run that lasts more than a moment shows how far it is on
// a line of standard error, which it takes away again; never with -q.
TEST_F(CliTest, ProgressLineOnATerminal) {
    struct Case {
        std::vector<std::string> args;
        bool shown;
    };
    const Case cases[] = {
        {{"decode", "-j", "1", "-o", "out", "a.kvs", "b.kvs", "c.kvs", "d.kvs"}, true},
        {{"decode", "-q", "-j", "1", "-o", "out", "a.kvs", "b.kvs", "c.kvs", "d.kvs"}, false},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_ / "out");
        for (const char* name : {"a.kvs", "b.kvs", "c.kvs", "d.kvs"}) {
            write_file(dir_ / name, content_of(Content::notes_scrambled));
        }
        const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        ASSERT_EQ(grantpt(terminal), 0);
        ASSERT_EQ(unlockpt(terminal), 0);
        const std::string side = ptsname(terminal);
        fcntl(terminal, F_SETFL, O_NONBLOCK);
        // b.kvs is held by "another run" for a moment and a half.
        const int held = open((dir_ / "b.kvs").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        std::vector<const char*> argv = {"inicodec"};
        for (const std::string& arg : c.args) argv.push_back(arg.c_str());
        argv.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            setsid();
            const int error = open(side.c_str(), O_RDWR);
            const int sink = open("/dev/null", O_WRONLY);
            if (chdir(dir_.c_str()) != 0 || error < 0 || sink < 0) _exit(126);
            dup2(sink, STDOUT_FILENO);
            dup2(error, STDERR_FILENO);
            execv(INICODEC_CLI, const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        std::string seen;
        auto drain = [&] {
            char buffer[4096];
            for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;)
                seen.append(buffer, static_cast<std::size_t>(got));
        };
        const auto release = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (std::chrono::steady_clock::now() < release) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        close(held);
        int raw = 0;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (waitpid(child, &raw, WNOHANG) == 0 && std::chrono::steady_clock::now() < give_up) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        drain();
        close(terminal);
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << seen;
        const std::size_t line = seen.find("inicodec: 2/4 files, ");
        EXPECT_EQ(line != std::string::npos, c.shown) << seen;
        // Taken away again before the summary, the one line left.
        if (c.shown) { EXPECT_TRUE(ends_with(seen, "\r\033[Kinicodec: 4 converted, 0 skipped, 0 failed\r\n")) << seen; }
        EXPECT_EQ(read_file(dir_ / "out/d.kvs"), content_of(Content::notes_plain));
    }
}

}  // namespace
