// edit: a file's text in a scripted editor, and what becomes of the file for
// each way the session ends (unchanged, changed, refused and kept, refused
// then fixed at a terminal, the editor failing); which editor runs; the
// private folder of the text.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using inicodec_test::CliTest;
using inicodec_test::Content;
using inicodec_test::content_of;
using inicodec_test::crlf;
using inicodec_test::read_file;
using inicodec_test::Result;
using inicodec_test::scrambled;
using inicodec_test::write_file;

const std::string kWindow800 = crlf("[Window]\ntitle = Main\nsize = 800, 480\nscale = 1.500000\nvisible\n\n");
const std::string kNotesTwo = "[notes]\nline = two\n";
// The editor the tests name with --editor: a script of each case's own, run
// with the text's path as $1.
const std::string kScripted = "--editor 'sh editor.sh'";

// The plain byte that scrambles to 0x1A at `position` of the text: a text
// holding it there cannot be scrambled.
unsigned unscramblable_at(std::size_t position) {
    const unsigned char key[4] = {INICODEC_TEST_SCRAMBLE_KEY};
    return 0x1Au ^ (((key[position % 4] + position) & 0xFFu) | 0x80u);
}

std::string hex_byte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

std::string octal_byte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%03o", value);
    return text;
}

// A text of the notes whose value, at position 15 (line 2, column 8), holds that byte.
std::string notes_unscramblable() {
    return "[notes]\nline = " + std::string(1, static_cast<char>(unscramblable_at(15))) + "\n";
}

class Editing : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        write_file(dir_ / "w.bini", content_of(Content::window_bini));
        write_file(dir_ / "n.kvs", content_of(Content::notes_scrambled));
        write_file(dir_ / "r.txt", content_of(Content::readme));
        write_file(dir_ / "broken.bini", content_of(Content::broken));
        fs::create_directories(dir_ / "tmp");
        // Old times and closed permissions, both to be kept.
        ASSERT_EQ(shell("chmod 640 w.bini n.kvs r.txt broken.bini && touch -d '2020-01-02 03:04:05' w.bini n.kvs"), 0);
    }

    // The environment of a run: the private folder under the test's own tmp/.
    std::string environment(const std::string& more) const {
        return "TMPDIR='" + (dir_ / "tmp").string() + "' " + more;
    }

    // The decoded text of a file, through the tool.
    std::string decoded(const std::string& file) {
        const Result result = run("decode -c '" + file + "'");
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }

    struct stat status_of(const std::string& file) const {
        struct stat status {};
        EXPECT_EQ(stat((dir_ / file).c_str(), &status), 0) << file;
        return status;
    }
};

// Each way a session ends, one file at a time, without a terminal: the
// file is replaced in its own format, or left as it was (same bytes, same
// time); a refused text is kept beside it; permissions stay.
TEST_F(Editing, EachOutcome) {
    const std::string byte = hex_byte(unscramblable_at(15));
    const std::string octal = octal_byte(unscramblable_at(15));  // as printf spells it
    struct Case {
        const char* name;
        std::string setup;   // shell text run before
        std::string script;  // editor.sh; $1 names the text
        std::string args;    // after "edit"
        std::string env;
        int status;
        std::string err;
        std::string file;           // the file edited
        std::string replaced_text;  // its decoded text after, or empty: left as it was
        std::string kept;           // the kept text's file, beside it, or empty: none
        std::string kept_text;
    };
    const std::string left = "; the file is left as it was\n";
    const Case cases[] = {
        {"Unchanged", "", ":", kScripted + " w.bini", "", 0, "inicodec: w.bini: no changes" + left, "w.bini", "", "",
         ""},
        {"UnchangedQuiet", "", ":", kScripted + " -q w.bini", "", 0, "", "w.bini", "", "", ""},
        {"ChangedBini", "", "sed -i s/640/800/ \"$1\"", kScripted + " w.bini", "", 0, "", "w.bini", kWindow800, "", ""},
        // The file is the reference of its text: 2.5 typed over 1.500000 stays a float (decoded as 2.500000).
        {"TypeKeptFromTheFile", "", "sed -i s/1.500000/2.5/ \"$1\"", kScripted + " w.bini", "", 0, "", "w.bini",
         crlf("[Window]\ntitle = Main\nsize = 640, 480\nscale = 2.500000\nvisible\n\n"), "", ""},
        {"StrictRefusesWarnings", "", "sed -i 's/^title = Main/title=Main/' \"$1\"", kScripted + " --strict w.bini", "",
         1,
         "inicodec: w.bini: line 2: `title=Main` holds `=` without a space on each side: stored as an entry of that "
         "name with no values (an error with --strict)\n"
         "inicodec: w.bini: the edited text is kept in w.edited.ini" +
             left,
         "w.bini", "", "w.edited.ini", crlf("[Window]\ntitle=Main\nsize = 640, 480\nscale = 1.500000\nvisible\n\n")},
        {"ChangedScrambled", "", "sed -i s/one/two/ \"$1\"", kScripted + " n.kvs", "", 0, "", "n.kvs", crlf(kNotesTwo),
         "", ""},
        {"ChangedVerbose", "", "sed -i s/640/800/ \"$1\"", kScripted + " -v w.bini", "", 0, "", "w.bini", kWindow800,
         "", ""},
        {"ChangedBackIsUnchanged", "", "sed -i s/640/800/ \"$1\" && sed -i s/800/640/ \"$1\"", kScripted + " w.bini",
         "", 0, "inicodec: w.bini: no changes" + left, "w.bini", "", "", ""},
        {"RefusedAndKept", "", "printf 'stray\\n[Window]\\n' >\"$1\"", kScripted + " w.bini", "", 1,
         "inicodec: w.bini: line 1: text before the first heading\n"
         "inicodec: w.bini: the edited text is kept in w.edited.ini" +
             left,
         "w.bini", "", "w.edited.ini", "stray\n[Window]\n"},
        {"KeptUnderAFreeName", "echo mine >w.edited.ini", "printf 'stray\\n' >\"$1\"", kScripted + " w.bini", "", 1,
         "inicodec: w.bini: line 1: text before the first heading\n"
         "inicodec: w.bini: the edited text is kept in w.edited.2.ini" +
             left,
         "w.bini", "", "w.edited.2.ini", "stray\n"},
        // The byte depends on the key the library was built with.
        {"UnscramblableByteRefusedAndKept", "", "printf '[notes]\\nline = \\" + octal + "\\n' >\"$1\"",
         kScripted + " n.kvs", "", 1,
         "inicodec: n.kvs: line 2, column 8: the text holds a byte the scrambled format cannot carry (0x" + byte +
             ")\ninicodec: n.kvs: the edited text is kept in n.edited.kvs" + left,
         "n.kvs", "", "n.edited.kvs", notes_unscramblable()},
        {"WarningsTold", "", "sed -i 's/^visible/visible\\n[b]/' \"$1\"", kScripted + " w.bini", "", 0,
         "inicodec: w.bini: line 6: `[b]` does not follow a blank line, so it is an entry of section [Window]\n",
         "w.bini", crlf("[Window]\ntitle = Main\nsize = 640, 480\nscale = 1.500000\nvisible\n[b]\n\n"), "", ""},
        {"EditorFails", "", "exit 3", kScripted + " w.bini", "", 1,
         "inicodec: w.bini: the editor 'sh editor.sh' failed (exit status 3)" + left, "w.bini", "", "", ""},
        // As git: an editor that fails has not given a text, changed or not.
        {"EditorChangesAndFails", "", "sed -i s/640/800/ \"$1\"; exit 1", kScripted + " w.bini", "", 1,
         "inicodec: w.bini: the editor 'sh editor.sh' failed (exit status 1)" + left, "w.bini", "", "", ""},
        {"EditorKilled", "", "", "--editor 'kill -9 $$ #' w.bini", "", 1,
         "inicodec: w.bini: the editor 'kill -9 $$ #' was ended by signal 9" + left, "w.bini", "", "", ""},
        {"EditorRemovesTheText", "", "rm \"$1\"", kScripted + " w.bini", "", 1,
         "inicodec: w.bini: the edited text cannot be read (did the editor remove it?)" + left, "w.bini", "", "", ""},
        {"PlainTextRefused", "", "echo ran >ran.txt", kScripted + " r.txt", "", 1,
         "inicodec: r.txt: not a BINI or scrambled file; a text file is edited as it is, with any editor\n", "r.txt",
         "", "", ""},
        {"DamagedBiniRefused", "", "echo ran >ran.txt", kScripted + " broken.bini", "", 1,
         "inicodec: broken.bini: " + inicodec_test::kMalformed + "; not edited (inicodec test tells where)\n",
         "broken.bini", "", "", ""},
        {"MissingFile", "", ":", kScripted + " nosuch.bini", "", 1, "inicodec: nosuch.bini: no such file or folder\n",
         "w.bini", "", "", ""},
        {"FolderRefused", "mkdir d.bini", "echo ran >ran.txt", kScripted + " d.bini", "", 1,
         "inicodec: d.bini: is a folder; edit takes files (name those in it)\n", "w.bini", "", "", ""},
        {"HardLinksRefused", "ln w.bini other-name.bini", "sed -i s/640/800/ \"$1\"", kScripted + " w.bini", "", 1,
         "inicodec: w.bini: has other hard links, which would keep the old content (add --break-hard-links to convert "
         "it all the same)\n",
         "w.bini", "", "", ""},
        {"HardLinksBroken", "ln w.bini other-name.bini", "sed -i s/640/800/ \"$1\"",
         kScripted + " --break-hard-links w.bini", "", 0, "", "w.bini", kWindow800, "", ""},
        // Which editor: --editor, else $VISUAL, else $EDITOR (a command with
        // arguments, through the shell), else vi.
        {"EditorVariable", "", "", "w.bini", "VISUAL= EDITOR='sed -i s/640/800/'", 0, "", "w.bini", kWindow800, "", ""},
        {"VisualBeforeEditor", "", "", "w.bini", "VISUAL='sed -i s/640/800/' EDITOR=false", 0, "", "w.bini", kWindow800,
         "", ""},
        {"OptionBeforeVariables", "", "sed -i s/640/800/ \"$1\"", kScripted + " w.bini", "VISUAL=false EDITOR=false", 0,
         "", "w.bini", kWindow800, "", ""},
        {"FallsBackToVi", "mkdir bin && printf '#!/bin/sh\\nsed -i s/640/800/ \"$1\"\\n' >bin/vi && chmod +x bin/vi",
         "", "w.bini", "env -u VISUAL -u EDITOR PATH=\"$PWD/bin:$PATH\"", 0, "", "w.bini", kWindow800, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (!c.setup.empty()) { ASSERT_EQ(shell(c.setup), 0); }
        write_file(dir_ / "editor.sh", c.script + "\n");
        const std::string before = read_file(dir_ / c.file);
        const struct stat old = status_of(c.file);
        const Result result = run("edit " + c.args, INICODEC_CLI, environment(c.env));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        const bool verbose = c.args.find(" -v ") != std::string::npos;
        EXPECT_EQ(result.out, verbose ? "w.bini: replaced by the edited text\n" : "");
        const struct stat now = status_of(c.file);
        EXPECT_EQ(now.st_mode & 07777, 0640u);
        if (c.replaced_text.empty()) {
            EXPECT_EQ(read_file(dir_ / c.file), before);
            EXPECT_EQ(now.st_mtim.tv_sec, old.st_mtim.tv_sec);
            EXPECT_EQ(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
            EXPECT_EQ(now.st_ino, old.st_ino);
        } else {
            EXPECT_EQ(decoded(c.file), c.replaced_text);
            EXPECT_EQ(read_file(dir_ / c.file).substr(0, 4), before.substr(0, 4)) << "its own format";
        }
        if (c.file == "n.kvs" && !c.replaced_text.empty()) {
            EXPECT_EQ(read_file(dir_ / c.file), scrambled(kNotesTwo));
        }
        if (!c.kept.empty()) {
            EXPECT_EQ(read_file(dir_ / c.kept), c.kept_text);
            EXPECT_EQ(status_of(c.kept).st_mode & 07777, 0640u) << "no more open than the file";
        }
        EXPECT_FALSE(fs::exists(dir_ / "ran.txt")) << "the editor ran for a file it cannot edit";
        // Another name of the file keeps the old bytes, edited or not.
        if (fs::exists(dir_ / "other-name.bini")) {
            EXPECT_EQ(read_file(dir_ / "other-name.bini"), content_of(Content::window_bini));
        }
        // Nothing left: no temporary beside the file, no private folder.
        EXPECT_TRUE(temporary_files().empty());
        EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    }
}

// Several files open one after another, each in a session of its own, with
// a summary; one that fails does not stop the others.
TEST_F(Editing, SeveralFilesOneAfterAnother) {
    write_file(dir_ / "editor.sh", "basename \"$1\" >>editor.log\nsed -i s/640/800/ \"$1\"\n");
    const Result result =
        run("edit " + kScripted + " w.bini nosuch.bini n.kvs ./w.bini", INICODEC_CLI, environment(""));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "inicodec: nosuch.bini: no such file or folder\n"
              "inicodec: n.kvs: no changes; the file is left as it was\n"
              "inicodec: 1 replaced, 1 unchanged, 1 failed\n");
    // Named twice, edited once; the text of a BINI file is NAME.ini, of a scrambled one its own name.
    EXPECT_EQ(read_file(dir_ / "editor.log"), "w.ini\nn.kvs\n");
    EXPECT_EQ(decoded("w.bini"), kWindow800);
}

// A value edited, another left alone that the text writes over lines (a
// string holding LF, its later lines looking like an entry, a blank line and
// a heading): the file keeps that string whole, as one value of one entry.
TEST_F(Editing, AStringOverLinesStaysWhole) {
    write_file(dir_ / "m.json",
               "{\"sections\": [{\"name\": \"s\", \"entries\": [{\"name\": \"volume\", \"values\": [5]}, "
               "{\"name\": \"msg\", \"values\": [\"line one\\nline two = x\\n\\n[t]\"]}, "
               "{\"name\": \"after\", \"values\": [1]}]}]}");
    ASSERT_EQ(run("ini2bini -q --json m.json m.bini").status, 0);
    write_file(dir_ / "editor.sh", "sed -i 's/^volume = 5/volume = 6/' \"$1\"\n");
    const Result edited = run("edit " + kScripted + " m.bini", INICODEC_CLI, environment(""));
    EXPECT_EQ(edited.status, 0) << edited.err;
    const Result json = run("decode --json -c m.bini");
    EXPECT_EQ(json.out,
              "{\"sections\": [\n"
              "  {\"name\": \"s\", \"entries\": [\n"
              "    {\"name\": \"volume\", \"values\": [6]},\n"
              "    {\"name\": \"msg\", \"values\": [\"line one\\nline two = x\\n\\n[t]\"]},\n"
              "    {\"name\": \"after\", \"values\": [1]}\n"
              "  ]}\n"
              "]}\n");
}

// The file stays locked while its editor runs: a second edit of it waits,
// then edits what the first one wrote.
TEST_F(Editing, SecondEditWaitsForTheFirst) {
    write_file(dir_ / "first.sh", "touch started\nsleep 1\nsed -i s/640/700/ \"$1\"\n");
    const pid_t first =
        inicodec_test::spawn_tool(dir_, {"edit", "--editor", "sh first.sh", "w.bini"}, (dir_ / "first.log").string());
    for (int i = 0; i < 1000 && !fs::exists(dir_ / "started"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(dir_ / "started"));
    write_file(dir_ / "editor.sh", "sed -i s/700/900/ \"$1\"\n");
    const Result second = run("edit " + kScripted + " w.bini", INICODEC_CLI, environment(""));
    int raw = 0;
    ASSERT_TRUE(inicodec_test::wait_for_end(first, raw, std::chrono::seconds(30)));
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << read_file(dir_ / "first.log");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, "inicodec: w.bini: waiting for another run of inicodec that holds it\n");
    EXPECT_EQ(decoded("w.bini"), crlf("[Window]\ntitle = Main\nsize = 900, 480\nscale = 1.500000\nvisible\n\n"));
}

// The text lies in a folder of the user's own (mode 0700) in $TMPDIR, with
// an unpredictable name, and goes with it once the editor is done.
TEST_F(Editing, PrivateFolder) {
    write_file(dir_ / "editor.sh", "dirname \"$1\" >folder.txt\nstat -c %a \"$(dirname \"$1\")\" >mode.txt\n");
    ASSERT_EQ(run("edit " + kScripted + " w.bini", INICODEC_CLI, environment("")).status, 0);
    const std::string folder = read_file(dir_ / "folder.txt");
    EXPECT_EQ(folder.rfind((dir_ / "tmp/inicodec-edit-").string(), 0), 0u) << folder;
    EXPECT_EQ(read_file(dir_ / "mode.txt"), "700\n");
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

// What the tool wrote on a terminal, and how it ended.
struct TerminalRun {
    int status = -1;
    std::string screen;  // CR LF as the terminal shows it, made LF
    int questions = 0;
};

// Runs the tool in `folder` on a pseudo-terminal of its own (standard
// input, output and error), answering its questions ("edit again? [Y/n] ")
// in turn with `answers`.
TerminalRun run_on_terminal(const fs::path& folder, const std::vector<std::string>& args,
                            const std::vector<std::string>& answers) {
    TerminalRun outcome;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return outcome;
    const std::string terminal = ptsname(master);
    std::vector<const char*> argv = {"inicodec"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setsid();  // the terminal becomes this session's, so Ctrl-C reaches the tool
        const int slave = open(terminal.c_str(), O_RDWR);
        if (slave < 0 || chdir(folder.c_str()) != 0) _exit(126);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(master);
        setenv("TMPDIR", (folder / "tmp").c_str(), 1);
        execv(INICODEC_CLI, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    const std::string question = "edit again? [Y/n] ";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::size_t answered = 0;
    while (std::chrono::steady_clock::now() < give_up) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO: the terminal's last user is gone
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] != '\r') outcome.screen += buffer[i];
        }
        std::size_t asked = 0;
        for (std::size_t at = outcome.screen.find(question); at != std::string::npos;
             at = outcome.screen.find(question, at + 1)) {
            ++asked;
        }
        outcome.questions = static_cast<int>(asked);
        while (answered < asked && answered < answers.size()) {
            const std::string& answer = answers[answered++];
            if (write(master, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) break;
        }
    }
    close(master);
    int raw = 0;
    if (std::chrono::steady_clock::now() >= give_up) kill(child, SIGKILL);
    waitpid(child, &raw, 0);
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return outcome;
}

// At a terminal a refused text is offered to the editor again, as it was
// left: fixed there, it replaces the file; declined (n, the end of input,
// Ctrl-C), it is kept beside the file. Other answers are asked again.
TEST_F(Editing, RefusedAtATerminal) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        int status;
        int questions;
        bool fixed;  // else kept
    };
    const Case cases[] = {
        {"FixedOnEnter", {"\n"}, 0, 1, true},
        {"FixedOnYes", {"YES\n"}, 0, 1, true},
        {"AskedAgainAfterOtherAnswers", {"maybe\n", "y\n"}, 0, 2, true},
        {"DeclinedKeeps", {"n\n"}, 1, 1, false},
        {"EndOfInputKeeps", {"\x04"}, 1, 1, false},
        {"InterruptKeeps", {"\x03"}, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The first run breaks the text; the second keeps what it was given and fixes it.
        write_file(dir_ / "editor.sh",
                   "if [ -e first-done ]; then cp \"$1\" given.txt; printf '[Window]\\nsize = 800\\n' >\"$1\"; "
                   "else touch first-done; printf 'stray\\n' >\"$1\"; fi\n");
        const TerminalRun run = run_on_terminal(dir_, {"edit", "--editor", "sh editor.sh", "w.bini"}, c.answers);
        EXPECT_EQ(run.status, c.status) << run.screen;
        EXPECT_EQ(run.questions, c.questions) << run.screen;
        EXPECT_NE(run.screen.find("inicodec: w.bini: line 1: text before the first heading\n"), std::string::npos)
            << run.screen;
        if (c.fixed) {
            EXPECT_EQ(read_file(dir_ / "given.txt"), "stray\n") << "the edited text, not the original";
            EXPECT_EQ(decoded("w.bini"), crlf("[Window]\nsize = 800\n\n"));
            EXPECT_FALSE(fs::exists(dir_ / "w.edited.ini"));
        } else {
            EXPECT_EQ(read_file(dir_ / "w.bini"), content_of(Content::window_bini));
            EXPECT_EQ(read_file(dir_ / "w.edited.ini"), "stray\n");
            EXPECT_NE(run.screen.find("the edited text is kept in w.edited.ini"), std::string::npos) << run.screen;
        }
        EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    }
}

}  // namespace
