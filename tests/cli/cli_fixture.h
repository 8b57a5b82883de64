// What the tests of the command-line tool share: the files they give it and
// their expected contents, a scrambler of their own, ways to start the tool
// and wait for it, and the fixture that runs it in a folder of its own.
#ifndef INICODEC_TESTS_CLI_CLI_FIXTURE_H
#define INICODEC_TESTS_CLI_CLI_FIXTURE_H

#include "test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace inicodec_test {

// The scrambled form of a text whose line ends are LF alone, made here
// rather than by the tool, so that decoding is checked against an encoder
// of its own: "KVS1", then each byte XOR ((key[i mod 4] + i) mod 256 | 0x80).
inline std::string scrambled(const std::string& text_lf) {
    const unsigned char key[4] = {INICODEC_TEST_SCRAMBLE_KEY};
    std::string out = "KVS1";
    for (std::size_t i = 0; i < text_lf.size(); ++i) {
        const unsigned mask = ((key[i % 4] + i) & 0xFFu) | 0x80u;
        out += static_cast<char>(static_cast<unsigned char>(text_lf[i]) ^ mask);
    }
    return out;
}

inline std::string crlf(const std::string& text_lf) {
    std::string out;
    for (char c : text_lf) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// Starts the tool in `folder` with its output and errors going to `log`,
// and returns at once.
inline pid_t spawn_tool(const std::filesystem::path& folder, const std::vector<std::string>& args,
                        const std::string& log) {
    std::vector<const char*> argv = {"inicodec"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        const int sink = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (sink >= 0) {
            dup2(sink, STDOUT_FILENO);
            dup2(sink, STDERR_FILENO);
        }
        execv(INICODEC_CLI, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    return child;
}

// Waits up to `limit` for `child`; false (and the child killed) when it
// has not ended by then.
inline bool wait_for_end(pid_t child, int& raw, std::chrono::seconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
        if (waitpid(child, &raw, WNOHANG) == child) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, &raw, 0);
    return false;
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

inline bool is_temporary(const std::filesystem::path& path) {
    return path.filename().string().find(".inicodec-") != std::string::npos;
}

// The contents a file may be expected to hold.
enum class Content {
    absent,
    window_bini,
    window_ini,
    notes_scrambled,
    notes_plain,
    readme,
    readme_scrambled,
    broken,
    window_json
};

inline const std::string kNotes = "[notes]\nline = one\n";
inline const std::string kReadme = "plain text, left alone\r\n";
// "BINI", version 1, string block at 0xFF: beyond the end of this 12-byte file.
inline const std::string kBrokenBini("BINI\x01\x00\x00\x00\xFF\x00\x00\x00", 12);
// "BINI", version 2, string block right after the header.
inline const std::string kBiniVersion2("BINI\x02\x00\x00\x00\x0C\x00\x00\x00", 12);
// The example window.bini as decode --json writes it.
inline const std::string kWindowJson =
    "{\"sections\": [\n"
    "  {\"name\": \"Window\", \"entries\": [\n"
    "    {\"name\": \"title\", \"values\": [\"Main\"]},\n"
    "    {\"name\": \"size\", \"values\": [640, 480]},\n"
    "    {\"name\": \"scale\", \"values\": [1.5]},\n"
    "    {\"name\": \"visible\", \"values\": []}\n"
    "  ]}\n"
    "]}\n";

inline std::string content_of(Content content) {
    switch (content) {
        case Content::absent:
            break;
        case Content::window_bini:
            return read_file(INICODEC_EXAMPLES "/window.bini");
        case Content::window_ini:
            return read_file(INICODEC_GOLDEN_DIR "/window.ini");
        case Content::notes_scrambled:
            return scrambled(kNotes);
        case Content::notes_plain:
            return crlf(kNotes);
        case Content::readme:
            return kReadme;
        case Content::readme_scrambled:
            return scrambled("plain text, left alone\n");
        case Content::broken:
            return kBrokenBini;
        case Content::window_json:
            return kWindowJson;
    }
    return {};
}

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// One run of the tool: its arguments, what it prints, its exit status and
// the files it leaves.
struct Invocation {
    const char* name;
    const char* args;
    int status;
    std::string out;
    std::string err;
    std::vector<std::pair<const char*, Content>> files;  // checked after the run
};

// Failures name the case, not its bytes.
inline void PrintTo(const Invocation& invocation, std::ostream* out) { *out << invocation.name; }

class CliTest : public testing::Test {
protected:
    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            if (c == '/') c = '-';
        }
        dir_ = std::filesystem::temp_directory_path() / ("inicodec-cli-" + std::to_string(getpid()) + "-" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }

    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        std::filesystem::remove(dir_.string() + ".out", ec);
        std::filesystem::remove(dir_.string() + ".err", ec);
    }

    // Runs the tool in the test's folder; `args` is shell text.
    Result run(const std::string& args, const std::string& tool = INICODEC_CLI, const std::string& env = "") {
        const std::string out = dir_.string() + ".out";
        const std::string err = dir_.string() + ".err";
        Result result;
        result.status = shell(env + " '" + tool + "' " + args + " >'" + out + "' 2>'" + err + "' </dev/null");
        result.out = read_file(out);
        result.err = read_file(err);
        return result;
    }

    // The text the tool decodes a BINI file to.
    std::string decoded(const std::string& bini) {
        const Result result = run("decode -c '" + bini + "'");
        EXPECT_EQ(result.status, 0) << bini << ": " << result.err;
        return result.out;
    }

    // Runs the invocation and checks what it printed, its exit status and
    // the files it left.
    void expect_invocation(const Invocation& invocation) {
        const Result result = run(invocation.args);
        EXPECT_EQ(result.status, invocation.status) << invocation.args;
        EXPECT_EQ(result.out, invocation.out) << invocation.args;
        EXPECT_EQ(result.err, invocation.err) << invocation.args;
        for (const auto& [path, content] : invocation.files) {
            if (content == Content::absent) {
                EXPECT_FALSE(std::filesystem::exists(dir_ / path)) << path;
            } else {
                EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / path)) << path;
                EXPECT_EQ(read_file(dir_ / path), content_of(content)) << path;
            }
        }
    }

    // Runs shell text in the test's folder; its exit status.
    int shell(const std::string& text) {
        const int raw = std::system(("cd '" + dir_.string() + "' || exit 126; " + text).c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    // Every kind of file: two BINI files and a broken one, a scrambled
    // file, a plain one, a second scrambled file of the same name elsewhere,
    // a BINI file of another version and a pipe.
    void make_mixed_folders() {
        write_file(dir_ / "mixed/window.bini", content_of(Content::window_bini));
        write_file(dir_ / "mixed/notes.kvs", content_of(Content::notes_scrambled));
        write_file(dir_ / "mixed/readme.txt", kReadme);
        write_file(dir_ / "mixed/sub/deep.bini", content_of(Content::window_bini));
        write_file(dir_ / "mixed/sub/broken.bini", kBrokenBini);
        write_file(dir_ / "other/notes.kvs", content_of(Content::notes_scrambled));
        write_file(dir_ / "odd/v2.bini", kBiniVersion2);
        ASSERT_EQ(mkfifo((dir_ / "odd/pipe").c_str(), 0644), 0);
        // Names for the outputs under -o DIR.
        write_file(dir_ / "names/WINDOW.BINI", content_of(Content::window_bini));
        write_file(dir_ / "names/archive.bini.bak", content_of(Content::window_bini));
        write_file(dir_ / "names/window.ini", content_of(Content::notes_scrambled));
    }

    std::vector<std::filesystem::path> temporary_files() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
            if (is_temporary(entry.path())) found.push_back(entry.path());
        }
        return found;
    }

    std::filesystem::path dir_;
};

inline std::string usage(const std::string& message) { return "inicodec: " + message + "\nTry 'inicodec --help'.\n"; }

inline const std::string kMalformed = "malformed BINI file (cut short, or an offset out of range)";

}  // namespace inicodec_test

#endif
