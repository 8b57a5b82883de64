// Standard input and output, pipes and devices: "-" read through a private
// file, text through pipes, -c -f as a filter, devices written to and never
// replaced, and the tool started with a standard stream closed.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using inicodec_test::CliTest;
using inicodec_test::Content;
using inicodec_test::content_of;
using inicodec_test::Invocation;
using inicodec_test::kBiniVersion2;
using inicodec_test::kMalformed;
using inicodec_test::kReadme;
using inicodec_test::read_file;
using inicodec_test::Result;
using inicodec_test::scrambled;
using inicodec_test::spawn_tool;
using inicodec_test::wait_for_end;
using inicodec_test::write_file;

// "-" as input: standard input, copied to a private temporary file that
// no path outlives (TMPDIR is the test's own folder, checked empty after).
struct StdinCase {
    const char* name;
    const char* args;  // the tool's arguments
    const char* stdin_file;
    int status;
    std::string out;
    std::string err;
    std::vector<std::pair<const char*, Content>> files;
};

const StdinCase kStdinCases[] = {
    {"DecodeToStdout", "decode -c -", "mixed/window.bini", 0, content_of(Content::window_ini), "", {}},
    {"DashToDash", "decode - -", "mixed/notes.kvs", 0, content_of(Content::notes_plain), "", {}},
    {"DashToFile", "decode - out.ini", "mixed/window.bini", 0, "", "", {{"out.ini", Content::window_ini}}},
    {"ScrambleToFile", "scramble - out.kvs", "mixed/readme.txt", 0, "", "", {{"out.kvs", Content::readme_scrambled}}},
    {"AmongFiles",
     "decode -c mixed/notes.kvs -",
     "mixed/window.bini",
     0,
     content_of(Content::notes_plain) + content_of(Content::window_ini),
     "inicodec: 2 converted, 0 skipped, 0 failed\n",
     {}},
    {"NotBiniIsNamedDash", "decode -c -", "mixed/readme.txt", 1, "", "inicodec: -: not a BINI or scrambled file\n", {}},
    {"EmptyInput", "decode -c -", "/dev/null", 1, "", "inicodec: -: not a BINI or scrambled file\n", {}},
    // No file named: standard input, as gzip reads it (terminal_test.cpp: not from a terminal).
    {"NoFileNamed", "decode", "mixed/window.bini", 0, content_of(Content::window_ini), "", {}},
    {"NoFileNamedToAFile", "decode -o out.ini", "mixed/notes.kvs", 0, "", "", {{"out.ini", Content::notes_plain}}},
    {"NoFileNamedPacks",
     "ini2bini -o out.bini",
     "mixed/readme.txt",
     1,
     "",
     "inicodec: -: line 1: text before the first heading\n",
     {}},
    {"NoFileNamedInPlace",
     "decode --in-place",
     "mixed/window.bini",
     2,
     "",
     "inicodec: no input given\nTry 'inicodec --help'.\n",
     {}},
    {"NoFileNamedRecursive",
     "decode -r -o out",
     "mixed/window.bini",
     2,
     "",
     "inicodec: no input given\nTry 'inicodec --help'.\n",
     {}},
    {"NoFileNamedIntoAFolder",
     "decode -o out",
     "mixed/window.bini",
     2,
     "",
     "inicodec: standard input (-) needs an OUTPUT or -c (write ./- for a file named -)\nTry 'inicodec --help'.\n",
     {}},
};

class StandardInput : public CliTest, public testing::WithParamInterface<StdinCase> {};

TEST_P(StandardInput, ReadsThroughAPrivateFile) {
    const StdinCase& c = GetParam();
    make_mixed_folders();
    fs::create_directories(dir_ / "tmp");
    const std::string out = dir_.string() + ".out";
    const std::string err = dir_.string() + ".err";
    const int status = shell("cat '" + std::string(c.stdin_file) + "' | TMPDIR='" + (dir_ / "tmp").string() + "' '" +
                             INICODEC_CLI + "' " + c.args + " >'" + out + "' 2>'" + err + "'");
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(read_file(out), c.out);
    EXPECT_EQ(read_file(err), c.err);
    for (const auto& [path, content] : c.files) EXPECT_EQ(read_file(dir_ / path), content_of(content)) << path;
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

INSTANTIATE_TEST_SUITE_P(Cli, StandardInput, testing::ValuesIn(kStdinCases),
                         [](const testing::TestParamInfo<StdinCase>& param_info) { return param_info.param.name; });

// Through pipes, as the README shows it; a reader that stops early ends the
// tool without leaving a temporary file.
TEST_F(CliTest, StdoutThroughAPipe) {
    fs::create_directories(dir_ / "tmp");
    const std::string tool = "TMPDIR='" + (dir_ / "tmp").string() + "' '" INICODEC_CLI "' ";
    EXPECT_EQ(shell(tool + "decode -c '" INICODEC_EXAMPLES "/window.bini' | cat >piped.ini"), 0);
    EXPECT_EQ(read_file(dir_ / "piped.ini"), content_of(Content::window_ini));
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "[section" + std::to_string(i) + "]\nkey = value\n";
    write_file(dir_ / "big.kvs", scrambled(big));
    EXPECT_EQ(shell(tool + "decode -c big.kvs | head -c 5 >head.txt"), 0);
    EXPECT_EQ(read_file(dir_ / "head.txt"), "[sect");
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

// Stopped while it waits for standard input, the tool leaves no file.
TEST_F(CliTest, StdinInterruptedLeavesNoTemporary) {
    fs::create_directories(dir_ / "tmp");
    ASSERT_EQ(mkfifo((dir_ / "feed").c_str(), 0644), 0);
    const pid_t child = fork();
    if (child == 0) {
        setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
        execl(
            "/bin/sh", "sh", "-c",
            ("exec '" + std::string(INICODEC_CLI) + "' decode -c - <'" + (dir_ / "feed").string() + "' >/dev/null 2>&1")
                .c_str(),
            static_cast<char*>(nullptr));
        _exit(127);
    }
    const int writer = open((dir_ / "feed").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string start = read_file(INICODEC_EXAMPLES "/window.bini").substr(0, 8);
    ASSERT_EQ(write(writer, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(child, SIGINT);
    int raw = 0;
    ASSERT_TRUE(wait_for_end(child, raw, std::chrono::seconds(20)));
    close(writer);
    EXPECT_FALSE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

// -c -f is a filter, as `zcat -f` is: a file the verb does not decode is
// copied as it is, and a damaged BINI file gives the text before its fault
// with a note; what cannot be read at all still fails. Without -c, -f keeps
// its own meaning.
TEST_F(CliTest, StdoutForceCopiesWhatItCannotDecode) {
    make_mixed_folders();
    const std::string bini = content_of(Content::window_bini);
    write_file(dir_ / "cut.bini", bini.substr(0, 70));  // the string block ends within "scale"
    std::string bad_type = bini;
    bad_type[0x28] = '\x07';  // the type of the value of "scale"
    write_file(dir_ / "bad_type.bini", bad_type);
    const std::string window = content_of(Content::window_ini);
    const std::string before_scale = window.substr(0, window.find("scale"));
    const std::string in_part = "; only the text before the fault was written\n";
    const Invocation cases[] = {
        {"PlainCopied", "decode -c -f mixed/readme.txt", 0, kReadme, "", {}},
        {"CopyListedWithVerbose",
         "decode -cfv mixed/readme.txt",
         0,
         kReadme,
         "inicodec: mixed/readme.txt: not a BINI or scrambled file; copied unchanged\n",
         {}},
        {"EmptyStdinCopied", "decode -cf -", 0, "", "", {}},
        {"Bini2iniCopiesScrambled", "bini2ini -cf mixed/notes.kvs", 0, content_of(Content::notes_scrambled), "", {}},
        {"UnscrambleCopiesBini", "unscramble mixed/window.bini - -f", 0, bini, "", {}},
        {"OtherVersionCopied", "decode -cf odd/v2.bini", 0, kBiniVersion2, "", {}},
        {"CutShort", "decode -cf cut.bini", 0, before_scale, "inicodec: cut.bini: " + kMalformed + in_part, {}},
        {"BadValueType",
         "decode -cf bad_type.bini",
         0,
         before_scale + "scale = ",
         "inicodec: bad_type.bini: BINI value of an unknown type" + in_part,
         {}},
        {"QuietTellsNothing", "decode -cfq bad_type.bini", 0, before_scale + "scale = ", "", {}},
        {"BadHeaderGivesNoText",
         "decode -cf mixed/sub/broken.bini",
         0,
         "",
         "inicodec: mixed/sub/broken.bini: " + kMalformed + in_part,
         {}},
        {"SeveralInOrder",
         "decode -cf mixed/readme.txt mixed/window.bini cut.bini",
         0,
         kReadme + window + before_scale,
         "inicodec: cut.bini: " + kMalformed + in_part + "inicodec: 2 converted, 1 skipped, 0 failed\n",
         {}},
        {"FolderStillFails",
         "decode -cf mixed",
         1,
         "",
         "inicodec: mixed: is a folder (add -r to convert the files in it)\n",
         {}},
        {"MissingStillFails", "decode -cf nothere.bini", 1, "", "inicodec: nothere.bini: no such file or folder\n", {}},
        {"PipeStillFails", "decode -cf odd/pipe", 1, "", "inicodec: odd/pipe: not a regular file\n", {}},
        {"ScrambleUnchanged",
         "scramble -cf mixed/notes.kvs",
         1,
         "",
         "inicodec: mixed/notes.kvs: already scrambled\n",
         {}},
        {"WithoutStdout",
         "decode -f mixed/readme.txt out.txt",
         1,
         "",
         "inicodec: mixed/readme.txt: not a BINI or scrambled file\n",
         {{"out.txt", Content::absent}}},
    };
    for (const Invocation& c : cases) {
        SCOPED_TRACE(c.name);
        expect_invocation(c);
    }
    EXPECT_TRUE(temporary_files().empty());
}

// A device is written to, not replaced by a file.
TEST_F(CliTest, WritesToDevices) {
    make_mixed_folders();
    const Result result = run("decode mixed/window.bini /dev/stdout");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, content_of(Content::window_ini));
}

// /dev/stdout is the descriptor the shell gave the tool: written through, it
// appends where the shell appends, and the file behind it is never replaced.
// Pipes and devices, and links to them, are written to as well.
TEST_F(CliTest, DeviceOutputsAreWrittenNeverReplaced) {
    make_mixed_folders();
    const std::string tool = "'" INICODEC_CLI "'";
    const std::string ini = content_of(Content::window_ini);
    write_file(dir_ / "log", "earlier\n");
    EXPECT_EQ(shell("(echo before; " + tool + " decode mixed/window.bini /dev/stdout; echo after) >>log"), 0);
    EXPECT_EQ(read_file(dir_ / "log"), "earlier\nbefore\n" + ini + "after\n");
    EXPECT_EQ(shell("(echo before; " + tool + " decode mixed/window.bini /dev/fd/1; echo after) >fresh"), 0);
    EXPECT_EQ(read_file(dir_ / "fresh"), "before\n" + ini + "after\n");
    // A failed conversion writes nothing there.
    shell("(echo before; " + tool + " decode mixed/sub/broken.bini /dev/stdout; echo after) >>log 2>/dev/null");
    EXPECT_EQ(read_file(dir_ / "log"), "earlier\nbefore\n" + ini + "after\nbefore\nafter\n");

    EXPECT_EQ(shell(tool + " decode mixed/window.bini /dev/stdout | cat >piped"), 0);
    EXPECT_EQ(read_file(dir_ / "piped"), ini);
    fs::create_symlink("/dev/null", dir_ / "null-link");
    const Result result = run("decode mixed/window.bini null-link");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(dir_ / "null-link"));
    EXPECT_TRUE(fs::is_character_file(dir_ / "null-link"));
    EXPECT_TRUE(temporary_files().empty());
}

// A pipe that no one reads blocks the write; a signal still stops the run.
TEST_F(CliTest, StopsWhileBlockedOnAPipe) {
    make_mixed_folders();
    ASSERT_EQ(mkfifo((dir_ / "out.pipe").c_str(), 0644), 0);
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number == SIGINT ? "SIGINT" : "SIGTERM");
        const std::string log = dir_.string() + ".err";
        const pid_t child = spawn_tool(dir_, {"decode", "mixed/window.bini", "out.pipe"}, log);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_EQ(kill(child, signal_number), 0);
        int raw = 0;
        ASSERT_TRUE(wait_for_end(child, raw, std::chrono::seconds(10))) << "the run did not stop";
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 1);
        EXPECT_NE(read_file(log).find("inicodec: interrupted"), std::string::npos) << read_file(log);
    }
    // With a reader, the pipe gets the text.
    std::string received;
    std::thread reader([&] { received = read_file(dir_ / "out.pipe"); });
    const Result result = run("decode mixed/window.bini out.pipe");
    reader.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(received, content_of(Content::window_ini));
    EXPECT_TRUE(fs::is_fifo(dir_ / "out.pipe"));
}

// ---- Started with a standard stream closed --------------------------------

// Runs the tool in `folder` as a shell does after `N>&-`: descriptor
// `closed` (0, 1 or 2) is closed, standard input reads `input`, and the
// other two streams go to `log`. Its exit status; -1 when it did not exit.
int run_with_closed_stream(const fs::path& folder, const std::vector<std::string>& args, int closed,
                           const std::string& input, const std::string& log) {
    std::vector<const char*> argv = {"inicodec"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        const int source = open(input.c_str(), O_RDONLY);
        const int sink = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (source < 0 || sink < 0) _exit(126);
        if (dup2(source, STDIN_FILENO) < 0 || dup2(sink, STDOUT_FILENO) < 0 || dup2(sink, STDERR_FILENO) < 0)
            _exit(126);
        close(source);
        close(sink);
        close(closed);
        execv(INICODEC_CLI, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int raw = 0;
    if (!wait_for_end(child, raw, std::chrono::seconds(120))) return -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Files opened while 0, 1 or 2 is closed must not get that number: two
// workers packing texts that warn, each file listed with -v, would otherwise
// write one file's messages into another's output (when the timing of the
// two meets, a few times in a few hundred files: hence the rounds). Every
// output is exactly what a run with all streams open makes, and every input
// of -o is left as it was.
TEST_F(CliTest, ClosedStandardStreamTakesNoMessagesIntoFiles) {
    constexpr int kFiles = 300;
    std::string text = "[s]\r\n";
    for (int i = 0; i < 30; ++i) text += "a" + std::to_string(i) + " = 1\r\n[t" + std::to_string(i) + "]\r\nb = 2\r\n";
    text += "\r\n";
    write_file(dir_ / "reference.ini", text);
    ASSERT_EQ(run("ini2bini -q reference.ini reference.bini").status, 0);
    const std::string packed = read_file(dir_ / "reference.bini");
    auto name = [](int i) { return "f" + std::to_string(1000 + i); };
    for (int i = 0; i < kFiles; ++i) write_file(dir_ / "src" / (name(i) + ".ini"), text);

    struct Form {
        const char* name;
        std::vector<std::string> args;
        const char* outputs;  // the folder of the outputs, and their suffix
        const char* suffix;
    };
    const Form forms[] = {
        {"in place", {"ini2bini", "-v", "-r", "-j", "2", "--no-sync", "--in-place", "work"}, "work", ".ini"},
        {"-o", {"ini2bini", "-v", "-r", "-j", "2", "-o", "out", "work"}, "out", ".bini"},
    };
    const std::string log = dir_.string() + ".log";
    for (int closed = 0; closed <= 2; ++closed) {
        // Nothing is written to standard input: one round tells all there.
        const int rounds = closed == 0 ? 1 : 2;
        for (int round = 0; round < rounds; ++round) {
            for (const Form& form : forms) {
                SCOPED_TRACE(std::string(form.name) + ", descriptor " + std::to_string(closed) + " closed, round " +
                             std::to_string(round));
                fs::remove_all(dir_ / "work");
                fs::remove_all(dir_ / "out");
                fs::copy(dir_ / "src", dir_ / "work");
                const int status = run_with_closed_stream(dir_, form.args, closed, "/dev/null", log);
                const std::string logged = read_file(log);
                EXPECT_EQ(status, 0) << logged.substr(0, 2000);
                int damaged = 0;
                int inputs_changed = 0;
                std::string example;
                for (int i = 0; i < kFiles; ++i) {
                    const std::string output = read_file(dir_ / form.outputs / (name(i) + form.suffix));
                    if (output != packed && damaged++ == 0) example = name(i) + ": " + output.substr(0, 80);
                    if (std::string(form.outputs) != "work" && read_file(dir_ / "work" / (name(i) + ".ini")) != text) {
                        ++inputs_changed;
                    }
                }
                EXPECT_EQ(damaged, 0) << "for example " << example;
                EXPECT_EQ(inputs_changed, 0);
                // The streams left open get what they always do.
                if (closed != 2) {
                    EXPECT_NE(logged.find("inicodec: " + std::to_string(kFiles) + " converted (" +
                                          std::to_string(kFiles) + " with warnings), 0 skipped, 0 failed\n"),
                              std::string::npos);
                }
                if (closed != 2) {
                    EXPECT_NE(logged.find("inicodec: work/" + name(kFiles - 1) + ".ini: line 3: `[t0]`"),
                              std::string::npos);
                }
            }
        }
    }
    std::error_code ec;
    fs::remove(log, ec);
}

// Standard input or output named on the command line, but closed: an error,
// never an empty input or a text written nowhere. Other inputs and streams
// work as ever, and no message lands in the copy of standard input.
TEST_F(CliTest, ClosedStandardStreamNamedIsAnError) {
    const std::string no_input = "inicodec: standard input cannot be read (it is closed)\n";
    const std::string no_output = "inicodec: standard output cannot be written (it is closed)\n";
    struct Case {
        int closed;
        const char* args;
        int status;
        std::string logged;  // what the streams left open show
        std::vector<std::pair<const char*, Content>> files;
    };
    const Case cases[] = {
        {0, "ini2bini - out.bini", 1, no_input, {{"out.bini", Content::absent}}},
        {0, "scramble - out.kvs", 1, no_input, {{"out.kvs", Content::absent}}},
        {0, "decode -c -", 1, no_input, {}},
        {0, "decode -c mixed/notes.kvs -", 1, no_input, {}},
        {0, "decode mixed/window.bini out.ini", 0, "", {{"out.ini", Content::window_ini}}},
        {1, "decode -c mixed/window.bini", 1, no_output, {}},
        {1, "scramble mixed/readme.txt -", 1, no_output, {}},
        {1, "decode -c -j 2 mixed/notes.kvs mixed/window.bini", 1, no_output, {}},
        {1, "decode mixed/window.bini out.ini", 0, "", {{"out.ini", Content::window_ini}}},
        {2,
         "decode -c -v mixed/notes.kvs mixed/window.bini",
         0,
         content_of(Content::notes_plain) + content_of(Content::window_ini),
         {}},
        // The copy of standard input is made first, and would take descriptor
        // 2: the line about the first file would overwrite its start.
        {2,
         "decode -c -v mixed/notes.kvs -",
         0,
         content_of(Content::notes_plain) + content_of(Content::window_ini),
         {}},
    };
    make_mixed_folders();
    const std::string log = dir_.string() + ".log";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.args) + ", descriptor " + std::to_string(c.closed) + " closed");
        fs::remove(dir_ / "out.ini");
        const std::string input = (dir_ / "mixed/window.bini").string();
        EXPECT_EQ(run_with_closed_stream(dir_, words_of(c.args), c.closed, input, log), c.status);
        EXPECT_EQ(read_file(log), c.logged);
        for (const auto& [path, content] : c.files) {
            if (content == Content::absent) {
                EXPECT_FALSE(fs::exists(dir_ / path)) << path;
            } else {
                EXPECT_EQ(read_file(dir_ / path), content_of(content)) << path;
            }
        }
    }
    std::error_code ec;
    fs::remove(log, ec);
}

}  // namespace
