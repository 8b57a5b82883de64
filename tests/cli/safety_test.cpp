// No file is ever lost or damaged: concurrent runs over one tree, a run that
// waits for another's lock, temporaries of interrupted runs removed by the next,
// and runs killed or terminated part way.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using inicodec_test::CliTest;
using inicodec_test::Content;
using inicodec_test::content_of;
using inicodec_test::crlf;
using inicodec_test::is_temporary;
using inicodec_test::read_file;
using inicodec_test::Result;
using inicodec_test::scrambled;
using inicodec_test::spawn_tool;
using inicodec_test::wait_for_end;
using inicodec_test::write_file;

// Two and three runs in place over one tree at once: every file is converted
// exactly once. A run that finds a file being converted by another waits
// for it, sees the new file and leaves it ("changed by another run").
TEST_F(CliTest, ConcurrentRunsConvertEachFileOnce) {
    constexpr int kFiles = 2000;
    auto text = [](int i) {
        return "[file" + std::to_string(i) + "]\nkey = " + std::string(static_cast<std::size_t>(i % 50), 'x') + "\n";
    };
    struct Case {
        const char* verb;
        int runs;
        std::function<std::string(int)> before;
        std::function<std::string(int)> after;
    };
    auto scrambled_text = [&](int i) { return scrambled(text(i)); };
    auto plain_text = [&](int i) { return crlf(text(i)); };
    const Case cases[] = {
        {"unscramble", 2, scrambled_text, plain_text},
        {"unscramble", 3, scrambled_text, plain_text},
        {"decode", 3, [&](int i) { return i % 3 == 0 ? content_of(Content::window_bini) : scrambled(text(i)); },
         [&](int i) { return i % 3 == 0 ? content_of(Content::window_ini) : crlf(text(i)); }},
        {"scramble", 2, plain_text, scrambled_text},
    };
    for (const Case& c : cases) {
        {
            const int runs = c.runs;
            SCOPED_TRACE(std::string(c.verb) + " with " + std::to_string(runs) + " runs");
            fs::remove_all(dir_ / "t");
            for (int i = 0; i < kFiles; ++i) {
                write_file(dir_ / "t" / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i)), c.before(i));
            }
            std::string script;
            for (int r = 0; r < runs; ++r) {
                const std::string n = std::to_string(r);
                script += "( '" INICODEC_CLI "' " + std::string(c.verb) + " -r -q --in-place --no-sync t 2>err" + n +
                          "; echo $? >status" + n + " ) & ";
            }
            shell(script + "wait");
            for (int r = 0; r < runs; ++r) {
                const std::string n = std::to_string(r);
                EXPECT_EQ(read_file(dir_ / ("status" + n)), "0\n") << "run " << n;
                EXPECT_EQ(read_file(dir_ / ("err" + n)), "") << "run " << n;
            }
            int wrong = 0;
            for (int i = 0; i < kFiles; ++i) {
                const fs::path file = dir_ / "t" / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i));
                if (read_file(file) != c.after(i)) ++wrong;
            }
            EXPECT_EQ(wrong, 0) << "files not converted exactly once";
            EXPECT_TRUE(temporary_files().empty());
        }
    }
}

// A run that finds a file locked by another waits for it, and then looks
// at what the path names now: here the other run's converted file. A run
// stopped while it waits ends at once.
TEST_F(CliTest, WaitsForAnotherRunsLock) {
    write_file(dir_ / "f.kvs", content_of(Content::notes_scrambled));
    const std::string log = dir_.string() + ".err";
    int held = open((dir_ / "f.kvs").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    pid_t child = spawn_tool(dir_, {"decode", "-v", "--in-place", "f.kvs"}, log);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int raw = 0;
    EXPECT_EQ(waitpid(child, &raw, WNOHANG), 0) << "the run did not wait";
    // What the other run does: its output renamed over the input, then the lock let go.
    write_file(dir_ / "converted", content_of(Content::notes_plain));
    fs::rename(dir_ / "converted", dir_ / "f.kvs");
    close(held);
    ASSERT_TRUE(wait_for_end(child, raw, std::chrono::seconds(10)));
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    EXPECT_EQ(read_file(log),
              "inicodec: f.kvs: changed by another run (skipped)\ninicodec: 0 converted, 1 skipped, 0 failed\n");
    EXPECT_EQ(read_file(dir_ / "f.kvs"), content_of(Content::notes_plain));

    write_file(dir_ / "g.kvs", content_of(Content::notes_scrambled));
    held = open((dir_ / "g.kvs").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    child = spawn_tool(dir_, {"decode", "--in-place", "g.kvs"}, log);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(kill(child, SIGINT), 0);
    EXPECT_TRUE(wait_for_end(child, raw, std::chrono::seconds(10))) << "the run did not stop";
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1);
    close(held);
    EXPECT_EQ(read_file(dir_ / "g.kvs"), content_of(Content::notes_scrambled));
    EXPECT_TRUE(temporary_files().empty());
}

// What comes at an output after the run was planned (here while the run
// waits for its input's lock) is looked at as any output is: a file is left
// alone without -f and replaced with it, a link to a file leaves that file
// alone, and a dangling link gets the new file where it leads.
TEST_F(CliTest, OutputThatComesAfterThePlanIsLookedAtAsAnyOther) {
    struct Case {
        const char* name;
        bool output_folder_planned;  // out/ there when the run starts
        const char* force;
        std::function<void()> arrive;  // what comes at out/w.ini
        const char* summary;
        Content output;     // out/w.ini afterwards, through any link
        Content elsewhere;  // the file "elsewhere" afterwards
    };
    const Case cases[] = {
        {"a file, no -f", true, "", [&] { write_file(dir_ / "out/w.ini", content_of(Content::readme)); },
         "0 converted, 1 skipped, 0 failed", Content::readme, Content::absent},
        {"a file and its folder, no -f", false, "",
         [&] { write_file(dir_ / "out/w.ini", content_of(Content::readme)); }, "0 converted, 1 skipped, 0 failed",
         Content::readme, Content::absent},
        {"a file, -f", true, "-f", [&] { write_file(dir_ / "out/w.ini", content_of(Content::readme)); },
         "1 converted, 0 skipped, 0 failed", Content::window_ini, Content::absent},
        {"a link to a file, no -f", true, "",
         [&] {
             write_file(dir_ / "elsewhere", content_of(Content::readme));
             fs::create_symlink("../elsewhere", dir_ / "out/w.ini");
         },
         "0 converted, 1 skipped, 0 failed", Content::readme, Content::readme},
        {"a dangling link", true, "", [&] { fs::create_symlink("../elsewhere", dir_ / "out/w.ini"); },
         "1 converted, 0 skipped, 0 failed", Content::window_ini, Content::window_ini},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        write_file(dir_ / "t/w.bini", content_of(Content::window_bini));
        if (c.output_folder_planned) fs::create_directories(dir_ / "out");
        const int held = open((dir_ / "t/w.bini").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        const std::string log = dir_.string() + ".err";
        std::vector<std::string> args = {"decode", "-r", "-o", "out", "t"};
        if (*c.force != '\0') args.push_back(c.force);
        const pid_t child = spawn_tool(dir_, args, log);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int raw = 0;
        EXPECT_EQ(waitpid(child, &raw, WNOHANG), 0) << "the run did not wait";
        c.arrive();
        close(held);
        ASSERT_TRUE(wait_for_end(child, raw, std::chrono::seconds(10)));
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
        EXPECT_EQ(read_file(log), std::string("inicodec: ") + c.summary + "\n");
        EXPECT_EQ(read_file(dir_ / "out/w.ini"), content_of(c.output));
        if (c.elsewhere == Content::absent) {
            EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
        } else {
            EXPECT_TRUE(fs::is_symlink(dir_ / "out/w.ini"));
            EXPECT_EQ(read_file(dir_ / "elsewhere"), content_of(c.elsewhere));
        }
        EXPECT_TRUE(temporary_files().empty());
    }
}

// Temporary files whose run is gone are removed by the next run over their
// folder; those of live runs, and those still held, stay.
TEST_F(CliTest, NextRunRemovesAbandonedTemporaries) {
    write_file(dir_ / "t/a.kvs", content_of(Content::notes_scrambled));
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone);
    // A new output's temporary has a random number where others count.
    const std::vector<std::string> abandoned = {"t/.a.kvs.inicodec-" + dead + "-0.tmp",
                                                "t/.new.kvs.inicodec-" + dead + "-18446744073709551615.tmp",
                                                "t/sub/.x.inicodec-" + dead + "-7.tmp"};
    const std::vector<std::string> kept = {"t/.b.kvs.inicodec-" + std::to_string(getpid()) + "-0.tmp",
                                           "t/.c.kvs.inicodec-" + dead + "-1.tmp", "t/.hidden"};
    for (const auto& list : {abandoned, kept}) {
        for (const std::string& path : list) write_file(dir_ / path, "partial");
    }
    // Held by a process of another PID namespace, say.
    const int held = open((dir_ / kept[1]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    Result result = run("decode -r -n --in-place t");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.rfind("would remove " + abandoned[0] +
                                   " (a temporary file left by an interrupted run)\n"
                                   "would remove " +
                                   abandoned[1] +
                                   " (a temporary file left by an interrupted run)\n"
                                   "would remove " +
                                   abandoned[2] + " (a temporary file left by an interrupted run)\n",
                               0),
              0u)
        << result.out;
    for (const std::string& path : abandoned) EXPECT_TRUE(fs::exists(dir_ / path)) << path;

    result = run("decode -r --in-place t");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "removed " + abandoned[0] +
                              " (a temporary file left by an interrupted run)\n"
                              "removed " +
                              abandoned[1] +
                              " (a temporary file left by an interrupted run)\n"
                              "removed " +
                              abandoned[2] + " (a temporary file left by an interrupted run)\n");
    EXPECT_EQ(result.err, "inicodec: 1 converted, 0 skipped, 0 failed\n");
    for (const std::string& path : abandoned) EXPECT_FALSE(fs::exists(dir_ / path)) << path;
    for (const std::string& path : kept) EXPECT_TRUE(fs::exists(dir_ / path)) << path;
    close(held);
}

// A run killed while writing into an output folder leaves its temporaries
// there; the same command run again removes them from every folder it
// writes to, and leaves other folders alone.
TEST_F(CliTest, NextRunRemovesAbandonedTemporariesFromOutputFolders) {
    write_file(dir_ / "t/a.kvs", content_of(Content::notes_scrambled));
    write_file(dir_ / "t/sub/b.kvs", content_of(Content::notes_scrambled));
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone);
    const std::vector<std::string> abandoned = {"out/.a.kvs.inicodec-" + dead + "-12345.tmp",
                                                "out/sub/.b.kvs.inicodec-" + dead + "-0.tmp"};
    const std::string elsewhere = "out/other/.c.kvs.inicodec-" + dead + "-1.tmp";
    for (const std::string& path : abandoned) write_file(dir_ / path, "partial");
    write_file(dir_ / elsewhere, "partial");

    const Result result = run("decode -r -o out t");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "removed " + abandoned[0] +
                              " (a temporary file left by an interrupted run)\n"
                              "removed " +
                              abandoned[1] + " (a temporary file left by an interrupted run)\n");
    EXPECT_EQ(result.err, "inicodec: 2 converted, 0 skipped, 0 failed\n");
    for (const std::string& path : abandoned) EXPECT_FALSE(fs::exists(dir_ / path)) << path;
    EXPECT_TRUE(fs::exists(dir_ / elsewhere));
    EXPECT_EQ(read_file(dir_ / "out/sub/b.kvs"), content_of(Content::notes_plain));
}

// ---- Interruption ---------------------------------------------------------

class Interruption : public CliTest {
protected:
    static constexpr int kFiles = 24;

    // Scrambled files large enough that writing one takes a while, so a
    // kill is likely to land while some file is being written; each with
    // the text it decodes to.
    void make_folder() {
        fs::remove_all(dir_ / "big");
        files_.clear();
        std::string text = "[file]\n";
        while (text.size() < 1024 * 1024) text += "key" + std::to_string(text.size()) + " = some value\n";
        const std::string before = scrambled(text);
        const std::string after = crlf(text);
        for (int i = 0; i < kFiles; ++i) {
            const fs::path path = dir_ / "big" / (std::to_string(1000 + i) + ".ini");
            write_file(path, before);
            files_.push_back({path, before, after});
        }
    }

    // Starts `decode -r --in-place -j 2 big` (with --no-sync when asked),
    // and returns once the first file is converted.
    pid_t start_and_wait_for_progress(bool no_sync = false) {
        std::vector<std::string> args = {"decode", "-r", "--in-place", "-j", "2", "big"};
        if (no_sync) args.push_back("--no-sync");
        const pid_t child = spawn_tool(dir_, args, dir_.string() + ".err");
        // The size tells: the new text is longer, and a file being rewritten
        // in place would be shorter for a while.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const std::uintmax_t size_before = files_.front().before.size();
        std::error_code ec;
        while (fs::file_size(files_.front().path, ec) == size_before && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return child;
    }

    // Every file is either as it was or fully converted, never anything
    // else; anything else in the folder is a temporary file. Returns how
    // many are still as they were.
    int check_old_or_new() {
        int old_files = 0;
        for (const File& file : files_) {
            const std::string now = read_file(file.path);
            if (now == file.before) {
                ++old_files;
            } else {
                EXPECT_EQ(now, file.after) << file.path << " is neither the old nor the new file";
            }
        }
        for (const auto& entry : fs::directory_iterator(dir_ / "big")) {
            const std::string name = entry.path().filename().string();
            const bool ours = name.size() == 8 && name.compare(4, 4, ".ini") == 0;
            EXPECT_TRUE(ours || is_temporary(entry.path())) << "stray file " << name;
        }
        return old_files;
    }

    struct File {
        fs::path path;
        std::string before;
        std::string after;
    };
    std::vector<File> files_;
};

// With or without flushing to disk: a kill cannot undo a rename.
TEST_F(Interruption, KilledMidRunLeavesEveryFileOldOrNew) {
    for (const bool no_sync : {false, true}) {
        SCOPED_TRACE(no_sync ? "--no-sync" : "flushing");
        // On a busy machine the run may finish between its first file and
        // the kill; every file is then new, which proves nothing: try again.
        int old_files = 0;
        for (int attempt = 0; attempt < 5 && old_files == 0; ++attempt) {
            make_folder();
            const pid_t child = start_and_wait_for_progress(no_sync);
            ASSERT_EQ(kill(child, SIGKILL), 0);
            int raw = 0;
            ASSERT_EQ(waitpid(child, &raw, 0), child);
            old_files = check_old_or_new();
        }
        EXPECT_GT(old_files, 0) << "every run ended before it was killed: make them longer";
        EXPECT_LT(old_files, kFiles);
        std::printf("killed with %d of %d files converted\n", kFiles - old_files, kFiles);

        // Running again finishes the job; the converted files are now plain
        // text and are skipped, and temporary files left by the kill are
        // not taken for inputs: they are removed.
        const Result again = run("decode -r --in-place -q --no-sync big");
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(check_old_or_new(), 0);
        EXPECT_TRUE(temporary_files().empty()) << temporary_files().front();
    }
}

TEST_F(Interruption, TerminatedRunStopsCleanly) {
    make_folder();
    const pid_t child = start_and_wait_for_progress();
    ASSERT_EQ(kill(child, SIGTERM), 0);
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw));
    const int old_files = check_old_or_new();
    if (old_files > 0) {
        EXPECT_EQ(WEXITSTATUS(raw), 1);
        const std::string report = read_file(dir_.string() + ".err");
        EXPECT_NE(report.find("inicodec: interrupted; "), std::string::npos) << report;
    }
    EXPECT_TRUE(temporary_files().empty()) << temporary_files().front();
}

}  // namespace
