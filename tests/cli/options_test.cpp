// Options beyond the table: -o naming a file for one input, the help and the
// version, the manual page and bash completion, where the library is found, and
// the shipped examples.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;
using inicodec_test::CliTest;
using inicodec_test::Content;
using inicodec_test::content_of;
using inicodec_test::crlf;
using inicodec_test::Invocation;
using inicodec_test::read_file;
using inicodec_test::Result;
using inicodec_test::scrambled;
using inicodec_test::write_file;

// The shell text that runs the bash completion on `words` (bash array
// syntax, the cursor on the last word) and writes what it offers to
// completed.txt, each name followed by "|"; `setup` comes first (the
// bash-completion package loaded, or nothing).
std::string completion_command(const std::string& words, const std::string& setup = "") {
    return "bash -c '" + setup + " source \"" INICODEC_DOC "/inicodec.bash-completion\"; COMP_WORDS=(" + words +
           "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _inicodec; "
           "[ ${#COMPREPLY[@]} -eq 0 ] || printf \"%s|\" \"${COMPREPLY[@]}\"' >completed.txt";
}

// -o with one input file and a name with a suffix names the output file,
// as in gcc or zstd, with the rules of INPUT OUTPUT; a trailing slash, an
// existing folder, --output-dir, several inputs and -r keep it a folder.
// The completion offers files after -o, folders only after --output-dir.
TEST_F(CliTest, OutputOptionNamesAFileForOneInput) {
    make_mixed_folders();
    fs::create_directories(dir_ / "folder.ini");
    const std::string one = "inicodec: 1 converted, 0 skipped, 0 failed\n";
    const Invocation cases[] = {
        {"AfterTheInput", "decode mixed/window.bini -o window.ini", 0, "", "", {{"window.ini", Content::window_ini}}},
        {"BeforeTheInput", "decode -o notes.txt mixed/notes.kvs", 0, "", "", {{"notes.txt", Content::notes_plain}}},
        {"ExistingFileLeftAlone",
         "decode -o names/window.ini mixed/window.bini",
         1,
         "",
         "inicodec: mixed/window.bini: the output exists, left alone (add -f to replace it)\n",
         {{"names/window.ini", Content::notes_scrambled}}},
        {"ForceReplaces",
         "decode -f -o names/window.ini mixed/window.bini",
         0,
         "",
         "",
         {{"names/window.ini", Content::window_ini}}},
        {"NeverTheInput",
         "decode -o mixed/window.bini mixed/window.bini",
         1,
         "",
         "inicodec: mixed/window.bini: the output names the input file\n",
         {{"mixed/window.bini", Content::window_bini}}},
        {"TrailingSlash",
         "decode -o slash.ini/ mixed/window.bini",
         0,
         "",
         one,
         {{"slash.ini/window.ini", Content::window_ini}}},
        {"ExistingFolder",
         "decode -o folder.ini mixed/window.bini",
         0,
         "",
         one,
         {{"folder.ini/window.ini", Content::window_ini}}},
        {"NoSuffix", "decode -o plain mixed/window.bini", 0, "", one, {{"plain/window.ini", Content::window_ini}}},
        {"LongOption",
         "decode --output-dir long.ini mixed/window.bini",
         0,
         "",
         one,
         {{"long.ini/window.ini", Content::window_ini}}},
        {"SeveralInputs",
         "decode -o two.ini mixed/window.bini mixed/notes.kvs",
         0,
         "",
         "inicodec: 2 converted, 0 skipped, 0 failed\n",
         {{"two.ini/window.ini", Content::window_ini}, {"two.ini/notes.kvs", Content::notes_plain}}},
        {"Recursive",
         "decode -r -o tree.ini mixed/sub/deep.bini",
         0,
         "",
         one,
         {{"tree.ini/deep.ini", Content::window_ini}}},
        {"FolderInput",
         "decode -o out.ini mixed",
         1,
         "",
         "inicodec: mixed: is a folder (add -r to convert the files in it)\ninicodec: 0 converted, 0 skipped, 1 "
         "failed\n",
         {{"out.ini", Content::absent}}},
    };
    for (const Invocation& c : cases) {
        SCOPED_TRACE(c.name);
        expect_invocation(c);
    }
    // Standard input, which -o DIR cannot take, goes to the file named.
    EXPECT_EQ(shell("'" INICODEC_CLI "' decode - -o stdin.ini <mixed/notes.kvs"), 0);
    EXPECT_EQ(read_file(dir_ / "stdin.ini"), content_of(Content::notes_plain));
    EXPECT_TRUE(temporary_files().empty());

    if (shell("bash --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
    const std::pair<const char*, const char*> completions[] = {
        {"inicodec decode -o names/w", "names/window.ini|"},
        {"inicodec decode --output-dir nam", "names|"},
        {"inicodec decode --output-dir names/w", ""},
    };
    for (const auto& [words, offered] : completions) {
        EXPECT_EQ(shell(completion_command(words)), 0) << words;
        EXPECT_EQ(read_file(dir_ / "completed.txt"), offered) << words;
    }
}

TEST_F(CliTest, HelpAndVersion) {
    const Result help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: inicodec VERB", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Examples:\n  inicodec decode"), std::string::npos);
    for (const char* option : {"--follow-symlinks", "--break-hard-links", "--stdout"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(help.err, "");
    // The tool's manual in doc/cli.md names every long option the help gives.
    const std::string manual = read_file(INICODEC_DOC "/cli.md");
    ASSERT_FALSE(manual.empty());
    for (std::size_t at = help.out.find("--"); at != std::string::npos; at = help.out.find("--", at + 2)) {
        const std::size_t end = help.out.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
        const std::string option = help.out.substr(at, end - at);
        EXPECT_NE(manual.find("`" + option), std::string::npos) << option << " is not in doc/cli.md";
    }

    // edit, test and get refuse the options they do not take, so the help's
    // head (their lines and the note below them) names each one they do,
    // by its long name or its short one ("-q|-v").
    const std::string head = help.out.substr(0, help.out.find("\n\nConverts"));
    std::istringstream lines(help.out.substr(help.out.find("\nOptions:\n")));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t dash = line.find_first_not_of(' ');
        if (line.empty() || line[0] != ' ' || dash > 6 || line[dash] != '-') continue;
        const std::string short_name = line[dash + 1] != '-' ? line.substr(dash, 2) : "";
        const std::size_t long_at = line.find("--", dash);
        if (long_at == std::string::npos) continue;  // "-o FILE": -o's other reading
        const std::size_t end = line.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", long_at + 2);
        const std::string option = line.substr(long_at, end - long_at);
        if (option == "--help" || option == "--version") continue;
        const bool has_value = end != std::string::npos && end + 1 < line.size() && line[end] == ' ' &&
                               std::isupper(static_cast<unsigned char>(line[end + 1]));
        for (const char* verb : {"edit", "test", "get"}) {
            const Result tried = run(std::string(verb) + " " + option + (has_value ? "=1" : "") + " nosuch.bini");
            if (tried.err.find("does not go with") != std::string::npos) continue;
            const bool named = head.find(option) != std::string::npos ||
                               (!short_name.empty() && (head.find("[" + short_name + "]") != std::string::npos ||
                                                        head.find(short_name + "|") != std::string::npos ||
                                                        head.find("|" + short_name) != std::string::npos));
            EXPECT_TRUE(named) << verb << " takes " << option << ", which the help's head does not name";
        }
    }

    const Result version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("inicodec 1.", 0), 0u) << version.out;
    // The library's own version, not the release's: the library is unchanged since 1.0.0.
    EXPECT_NE(version.out.find("\nlibrary version 1.0.0.0 "), std::string::npos) << version.out;
    const std::string library_line =
        "library file: " + (fs::path(INICODEC_CLI).parent_path() / "libinicodec.so.1").string() + "\n";
    EXPECT_NE(version.out.find(library_line), std::string::npos) << version.out;
}

// The manual page and the bash completion know every option the help gives,
// and the completion offers what fits where the cursor is.
TEST_F(CliTest, ManPageAndCompletion) {
    const Result help = run("--help");
    const std::string manual = read_file(INICODEC_MAN_PAGE);
    const std::string completion = read_file(INICODEC_DOC "/inicodec.bash-completion");
    ASSERT_FALSE(manual.empty());
    // Its footer names the release, as --version does.
    const std::string version = run("--version").out;
    const std::string release = version.substr(0, version.find(" (command-line tool)\n"));
    ASSERT_EQ(release.rfind("inicodec 1.", 0), 0u) << version;
    EXPECT_NE(manual.substr(0, manual.find('\n')).find(" \"" + release + "\" "), std::string::npos)
        << manual.substr(0, manual.find('\n'));
    for (std::size_t at = help.out.find("--"); at != std::string::npos; at = help.out.find("--", at + 2)) {
        const std::size_t end = help.out.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
        const std::string option = help.out.substr(at, end - at);
        std::string escaped;  // as roff spells it
        for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(manual.find(escaped), std::string::npos) << option << " is not in the manual page";
        bool completed = false;  // the whole word, not the start of a longer one
        for (std::size_t found = completion.find(option); !completed && found != std::string::npos;
             found = completion.find(option, found + 1)) {
            const char next = completion[found + option.size()];
            completed = next == ' ' || next == '\n' || next == '"';
        }
        EXPECT_TRUE(completed) << option << " is not completed";
    }
    if (shell("groff --version >/dev/null 2>&1") == 0) {
        EXPECT_EQ(shell("groff -man -ww -z '" INICODEC_MAN_PAGE "' 2>groff.log && ! test -s groff.log"), 0)
            << read_file(dir_ / "groff.log");
    }
    if (shell("bash --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
    make_mixed_folders();
    struct Case {
        const char* words;  // the command line, the cursor on its last word
        const char* offered;
    };
    const Case cases[] = {
        {"inicodec de", "decode|"},
        {"inicodec b", "bini2ini|"},
        {"inicodec i", "ini2bini|"},
        {"inicodec decode --std", "--stdout|"},
        {"inicodec decode -r --fo", "--force|--follow-symlinks|"},
        {"inicodec decode -o mi", "mixed|"},
        {"inicodec decode mixed/wi", "mixed/window.bini|"},
        {"inicodec ed", "edit|"},
        {"inicodec edit --e", "--editor|"},
        {"inicodec edit --editor vi mixed/wi", "mixed/window.bini|"},
        {"inicodec -tv --i", "--ini|"},
        {"inicodec get --t", "--type|"},
        // get offers the file's sections, then the section's entries.
        {INICODEC_CLI " get mixed/window.bini W", "Window|"},
        {INICODEC_CLI " get --type mixed/window.bini Window s", "size|scale|"},
        {INICODEC_CLI " get --index 2 mixed/window.bini Window size mixed/wi", "mixed/window.bini|"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell(completion_command(c.words)), 0) << c.words;
        EXPECT_EQ(read_file(dir_ / "completed.txt"), c.offered) << c.words;
    }
}

// Names with spaces are offered whole, one name each, however the word
// under the cursor is quoted: through the bash-completion package's
// _filedir where it is loaded, and without it.
TEST_F(CliTest, CompletionKeepsNamesWithSpacesWhole) {
    if (shell("bash --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
    write_file(dir_ / "space one.bini", content_of(Content::window_bini));
    write_file(dir_ / "space two.kvs", content_of(Content::notes_scrambled));
    fs::create_directories(dir_ / "space dir");
    struct Case {
        const char* words;
        const char* offered;  // sorted
        bool as_typed;        // the word with quotes or backslashes (_filedir reads these as readline gives them)
    };
    const Case cases[] = {
        {"inicodec decode sp", "space dir|space one.bini|space two.kvs|", false},
        {"inicodec decode --output-dir sp", "space dir|", false},
        {"inicodec decode -o space", "space dir|space one.bini|space two.kvs|", false},
        {R"(inicodec ini2bini "space\\ o")", "space one.bini|", true},
        {R"(inicodec decode "\"space t")", "space two.kvs|", true},
        {R"(inicodec decode --output-dir "\"space d")", "space dir|", true},
    };
    const std::string package = "/usr/share/bash-completion/bash_completion";
    const bool has_package = fs::exists(package);
    for (const bool with_package : {false, true}) {
        if (with_package && !has_package) continue;
        for (const Case& c : cases) {
            if (with_package && c.as_typed) continue;
            SCOPED_TRACE(std::string(c.words) + (with_package ? " (with bash-completion)" : ""));
            ASSERT_EQ(shell(completion_command(c.words, with_package ? "source " + package + ";" : "") +
                            " && tr \"|\" \"\\n\" <completed.txt | sort | tr \"\\n\" \"|\" >sorted.txt"),
                      0);
            EXPECT_EQ(read_file(dir_ / "sorted.txt"), c.offered);
        }
    }
    if (!has_package) std::printf("bash-completion is not installed: its _filedir was not tried\n");
}

// The library is found next to the program, through --library, or through
// the system's search; a file that is not the library is refused.
TEST_F(CliTest, FindsTheLibrary) {
    make_mixed_folders();
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "lib");
    const std::string lonely_tool = (dir_ / "bin/inicodec").string();
    fs::copy_file(INICODEC_CLI, lonely_tool);
    fs::copy_file(INICODEC_LIBRARY, dir_ / "lib/renamed.so");

    Result result = run("decode --library lib/renamed.so mixed/window.bini a.ini", lonely_tool);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir_ / "a.ini"), content_of(Content::window_ini));

    fs::copy_file(INICODEC_LIBRARY, dir_ / "lib/libinicodec.so.1");
    result = run("decode mixed/window.bini b.ini", lonely_tool, "LD_LIBRARY_PATH='" + (dir_ / "lib").string() + "'");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir_ / "b.ini"), content_of(Content::window_ini));

    for (const char* wrong : {"lib/nothere.so", "mixed/window.bini"}) {
        result = run(std::string("decode --library ") + wrong + " mixed/window.bini c.ini");
        EXPECT_EQ(result.status, 2) << wrong;
        EXPECT_EQ(result.err.rfind("inicodec: cannot load the inicodec library", 0), 0u) << result.err;
        EXPECT_FALSE(fs::exists(dir_ / "c.ini"));
    }
}

// The shipped examples: what the Quick start decodes.
TEST_F(CliTest, ExamplesFolderDecodes) {
    const Result result = run("decode -r -o decoded '" INICODEC_EXAMPLES "'");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "inicodec: 2 converted, 1 skipped, 0 failed\n");
    EXPECT_EQ(read_file(dir_ / "decoded/window.ini"), content_of(Content::window_ini));
    const std::string options = "[Options]\nvolume = 80\nlanguage = en\nsubtitles = on\n\n";
    // Its text comes back only with the key it was made with, the default.
    if (read_file(INICODEC_EXAMPLES "/options.ini") == scrambled(options)) {
        EXPECT_EQ(read_file(dir_ / "decoded/options.ini"), crlf(options));
    }
}

}  // namespace
