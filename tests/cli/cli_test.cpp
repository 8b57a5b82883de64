// Tests of the inicodec command-line tool alone: each runs the built program
// as a user would and checks what it prints, its exit status and the files
// it leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The scrambled form of a text whose line ends are LF alone, made here
// rather than by the tool, so that decoding is checked against an encoder
// of its own: "KVS1", then each byte XOR ((key[i mod 4] + i) mod 256 | 0x80).
std::string scrambled(const std::string& text_lf) {
    const unsigned char key[4] = {INICODEC_TEST_SCRAMBLE_KEY};
    std::string out = "KVS1";
    for (std::size_t i = 0; i < text_lf.size(); ++i) {
        const unsigned mask = ((key[i % 4] + i) & 0xFFu) | 0x80u;
        out += static_cast<char>(static_cast<unsigned char>(text_lf[i]) ^ mask);
    }
    return out;
}

std::string crlf(const std::string& text_lf) {
    std::string out;
    for (char c : text_lf) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// Starts the tool in `folder` with its output and errors going to `log`,
// and returns at once.
pid_t spawn_tool(const fs::path& folder, const std::vector<std::string>& args, const std::string& log) {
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
bool wait_for_end(pid_t child, int& raw, std::chrono::seconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
        if (waitpid(child, &raw, WNOHANG) == child) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, &raw, 0);
    return false;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool is_temporary(const fs::path& path) {
    return path.filename().string().find(".inicodec-") != std::string::npos;
}

// The contents a file may be expected to hold.
enum class Content { absent, window_bini, window_ini, notes_scrambled, notes_plain, readme, readme_scrambled, broken };

const std::string kNotes = "[notes]\nline = one\n";
const std::string kReadme = "plain text, left alone\r\n";
// "BINI", version 1, string block at 0xFF: beyond the end of this 12-byte file.
const std::string kBrokenBini("BINI\x01\x00\x00\x00\xFF\x00\x00\x00", 12);
// "BINI", version 2, string block right after the header.
const std::string kBiniVersion2("BINI\x02\x00\x00\x00\x0C\x00\x00\x00", 12);

std::string content_of(Content content) {
    switch (content) {
        case Content::absent: break;
        case Content::window_bini: return read_file(INICODEC_EXAMPLES "/window.bini");
        case Content::window_ini: return read_file(INICODEC_GOLDEN_DIR "/window.ini");
        case Content::notes_scrambled: return scrambled(kNotes);
        case Content::notes_plain: return crlf(kNotes);
        case Content::readme: return kReadme;
        case Content::readme_scrambled: return scrambled("plain text, left alone\n");
        case Content::broken: return kBrokenBini;
    }
    return {};
}

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

class CliTest : public testing::Test {
protected:
    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            if (c == '/') c = '-';
        }
        dir_ = fs::temp_directory_path() / ("inicodec-cli-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        fs::remove(dir_.string() + ".out", ec);
        fs::remove(dir_.string() + ".err", ec);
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

    std::vector<fs::path> temporary_files() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            if (is_temporary(entry.path())) found.push_back(entry.path());
        }
        return found;
    }

    fs::path dir_;
};

// ---- A table of invocations ----------------------------------------------

struct Invocation {
    const char* name;
    const char* args;
    int status;
    std::string out;
    std::string err;
    std::vector<std::pair<const char*, Content>> files;  // checked after the run
};

std::string usage(const std::string& message) {
    return "inicodec: " + message + "\nTry 'inicodec --help'.\n";
}

const std::string kMalformed = "malformed BINI file (cut short, or an offset out of range)";

const Invocation kInvocations[] = {
    // One input, one output.
    {"DecodeBini", "decode mixed/window.bini out.ini", 0, "", "",
     {{"out.ini", Content::window_ini}, {"mixed/window.bini", Content::window_bini}}},
    {"DecodeScrambled", "decode mixed/notes.kvs notes.txt", 0, "", "", {{"notes.txt", Content::notes_plain}}},
    {"ScramblePlain", "scramble mixed/readme.txt readme.kvs", 0, "", "",
     {{"readme.kvs", Content::readme_scrambled}}},
    {"DecodePlainFailsWhenOutputNamed", "decode mixed/readme.txt out.txt", 1, "",
     "inicodec: mixed/readme.txt: not a BINI or scrambled file\n", {{"out.txt", Content::absent}}},
    {"Bini2iniRefusesScrambled", "bini2ini mixed/notes.kvs out.ini", 1, "", "inicodec: mixed/notes.kvs: not a BINI file\n",
     {{"out.ini", Content::absent}}},
    {"UnscrambleRefusesBini", "unscramble mixed/window.bini out.txt", 1, "",
     "inicodec: mixed/window.bini: not a scrambled file\n", {{"out.txt", Content::absent}}},
    {"OtherBiniVersion", "bini2ini odd/v2.bini v2.ini", 1, "", "inicodec: odd/v2.bini: not a BINI file of version 1\n",
     {{"v2.ini", Content::absent}}},
    {"BrokenBiniLeavesNoOutput", "decode mixed/sub/broken.bini out.ini", 1, "", "inicodec: mixed/sub/broken.bini: " + kMalformed + "\n",
     {{"out.ini", Content::absent}}},
    {"PipeIsNotAnInput", "decode odd/pipe out.ini", 1, "", "inicodec: odd/pipe: not a regular file\n", {}},
    {"Ini2biniRefusesBini", "ini2bini mixed/window.bini out.bini", 1, "", "inicodec: mixed/window.bini: is a BINI file already\n",
     {{"out.bini", Content::absent}}},
    {"Ini2biniRefusesScrambled", "ini2bini mixed/notes.kvs out.bini", 1, "",
     "inicodec: mixed/notes.kvs: is scrambled text; unscramble it first\n", {{"out.bini", Content::absent}}},

    // Many inputs into a folder.
    {"DecodeFolderIntoFolder", "decode -r -o out mixed", 1, "",
     "inicodec: mixed/readme.txt: not a BINI or scrambled file (skipped)\ninicodec: mixed/sub/broken.bini: " + kMalformed + "\n"
     "inicodec: 3 converted, 1 skipped, 1 failed\n",
     {{"out/window.ini", Content::window_ini},
      {"out/notes.kvs", Content::notes_plain},
      {"out/sub/deep.ini", Content::window_ini},
      {"out/readme.txt", Content::absent},
      {"out/sub/broken.ini", Content::absent},
      {"mixed/window.bini", Content::window_bini},
      {"mixed/notes.kvs", Content::notes_scrambled}}},
    {"VerboseListsEachFile", "decode -v -o out mixed/window.bini mixed/notes.kvs", 0,
     "converted mixed/window.bini -> out/window.ini (BINI to text)\n"
     "converted mixed/notes.kvs -> out/notes.kvs (scrambled to plain text)\n",
     "inicodec: 2 converted, 0 skipped, 0 failed\n", {{"out/window.ini", Content::window_ini}}},
    {"ScrambleSkipsScrambledAndBini", "scramble -o out mixed/notes.kvs mixed/window.bini mixed/readme.txt", 0, "",
     "inicodec: mixed/notes.kvs: already scrambled (skipped)\ninicodec: mixed/window.bini: a BINI file, not text (skipped)\n"
     "inicodec: 1 converted, 2 skipped, 0 failed\n",
     {{"out/notes.kvs", Content::absent}, {"out/window.bini", Content::absent},
      {"out/readme.txt", Content::readme_scrambled}}},
    {"FolderNeedsRecursion", "decode -o out mixed", 1, "",
     "inicodec: mixed: is a folder (add -r to convert the files in it)\n"
     "inicodec: 0 converted, 0 skipped, 1 failed\n", {}},
    {"MissingInputIsReportedOthersGoOn", "decode -o out nothere.bini mixed/window.bini", 1, "", "inicodec: nothere.bini: no such file or folder\n"
     "inicodec: 1 converted, 0 skipped, 1 failed\n",
     {{"out/window.ini", Content::window_ini}}},
    {"WalkIgnoresPipes", "decode -r -o out odd", 1, "",
     "inicodec: odd/v2.bini: not a BINI file of version 1\n"
     "inicodec: 0 converted, 0 skipped, 1 failed\n", {}},
    {"SameFileNamedTwiceConvertsOnce", "decode -o out mixed/window.bini ./mixed/../mixed/window.bini", 0, "", "inicodec: 1 converted, 0 skipped, 0 failed\n", {{"out/window.ini", Content::window_ini}}},

    // Output names under -o DIR: the text of NAME.bini is NAME.ini.
    {"DecodeNamesTextIni", "decode -r -o out names", 0, "", "inicodec: 3 converted, 0 skipped, 0 failed\n",
     {{"out/WINDOW.INI", Content::window_ini},
      {"out/archive.bini.bak", Content::window_ini},
      {"out/window.ini", Content::notes_plain},
      {"out/WINDOW.BINI", Content::absent}}},
    {"Bini2iniAndUnscrambleNameTextIni", "bini2ini -o out mixed/window.bini", 0, "", "inicodec: 1 converted, 0 skipped, 0 failed\n",
     {{"out/window.ini", Content::window_ini}}},
    {"ScrambleKeepsTheName", "scramble -o out names/window.ini", 0, "",
     "inicodec: names/window.ini: already scrambled (skipped)\n"
     "inicodec: 0 converted, 1 skipped, 0 failed\n", {{"out/window.ini", Content::absent}}},
    {"BiniAndIniOfOneName", "decode -o out mixed/window.bini names/window.ini", 1, "",
     "inicodec: names/window.ini: another input has the same output path\n"
     "inicodec: 1 converted, 0 skipped, 1 failed\n", {{"out/window.ini", Content::window_ini}}},

    // An existing output file is replaced only with -f; in place needs none.
    {"ExistingOutputLeftAlone", "decode mixed/window.bini mixed/readme.txt", 1, "",
     "inicodec: mixed/window.bini: the output exists, left alone (add -f to replace it)\n", {{"mixed/readme.txt", Content::readme}}},
    {"ForceReplacesOutput", "decode -f mixed/window.bini mixed/readme.txt", 0, "", "",
     {{"mixed/readme.txt", Content::window_ini}}},
    {"ExistingOutputInFolderSkipped", "decode -o names mixed/window.bini mixed/notes.kvs", 0, "",
     "inicodec: mixed/window.bini: the output exists, left alone (add -f to replace it) (skipped)\n"
     "inicodec: 1 converted, 1 skipped, 0 failed\n",
     {{"names/window.ini", Content::notes_scrambled}, {"names/notes.kvs", Content::notes_plain}}},
    {"ForceInOutputFolder", "decode --force -o names mixed/window.bini", 0, "", "inicodec: 1 converted, 0 skipped, 0 failed\n",
     {{"names/window.ini", Content::window_ini}}},
    {"DryRunTellsOfExistingOutput", "decode -n -o names mixed/window.bini", 0, "",
     "inicodec: mixed/window.bini: the output exists, left alone (add -f to replace it) (skipped)\n"
     "inicodec: dry run: 0 to convert, 1 to skip, 0 failed\n",
     {{"names/window.ini", Content::notes_scrambled}}},
    {"DeviceNeedsNoForce", "decode mixed/window.bini /dev/null", 0, "", "", {}},

    // No output ever replaces an input.
    {"OutputNamesInput", "decode mixed/window.bini ./mixed/../mixed/window.bini", 1, "",
     "inicodec: mixed/window.bini: the output names the input file\n", {{"mixed/window.bini", Content::window_bini}}},
    {"OutputFolderHoldsInput", "decode -o mixed mixed/notes.kvs", 1, "",
     "inicodec: mixed/notes.kvs: the output names the input file\n"
     "inicodec: 0 converted, 0 skipped, 1 failed\n", {{"mixed/notes.kvs", Content::notes_scrambled}}},
    {"OutputWouldOverwriteAnotherInput", "decode -o mixed other/notes.kvs mixed/notes.kvs", 1, "",
     "inicodec: other/notes.kvs: the output would overwrite another input file\n"
     "inicodec: mixed/notes.kvs: the output names the input file\n"
     "inicodec: 0 converted, 0 skipped, 2 failed\n",
     {{"mixed/notes.kvs", Content::notes_scrambled}}},
    {"TwoInputsOneOutput", "decode -o out mixed/notes.kvs other/notes.kvs", 1, "",
     "inicodec: other/notes.kvs: another input has the same output path\n"
     "inicodec: 1 converted, 0 skipped, 1 failed\n", {{"out/notes.kvs", Content::notes_plain}}},
    {"OutputFolderMissing", "decode mixed/window.bini mixed/readme.txt/out.ini", 1, "",
     "inicodec: mixed/window.bini: the output's folder is missing or not writable (mixed/readme.txt/out.ini: Not a directory)\n",
     {}},

    // In place.
    {"DecodeFolderInPlace", "decode -r --in-place mixed", 1, "",
     "inicodec: mixed/readme.txt: not a BINI or scrambled file (skipped)\ninicodec: mixed/sub/broken.bini: " + kMalformed + "\n"
     "inicodec: 3 converted, 1 skipped, 1 failed\n",
     {{"mixed/window.bini", Content::window_ini},
      {"mixed/notes.kvs", Content::notes_plain},
      {"mixed/readme.txt", Content::readme},
      {"mixed/sub/deep.bini", Content::window_ini},
      {"mixed/sub/broken.bini", Content::broken}}},
    {"QuietReportsFailuresOnly", "decode -rq --in-place mixed", 1, "", "inicodec: mixed/sub/broken.bini: " + kMalformed + "\n",
     {{"mixed/window.bini", Content::window_ini}}},
    {"DryRunChangesNothing", "decode -r -n --in-place -j 2 mixed", 0,
     "would convert mixed/notes.kvs in place (scrambled to plain text)\n"
     "would convert mixed/sub/broken.bini in place (BINI to text)\n"
     "would convert mixed/sub/deep.bini in place (BINI to text)\n"
     "would convert mixed/window.bini in place (BINI to text)\n",
     "inicodec: mixed/readme.txt: not a BINI or scrambled file (skipped)\n"
     "inicodec: dry run: 4 to convert, 1 to skip, 0 failed\n",
     {{"mixed/window.bini", Content::window_bini}, {"mixed/notes.kvs", Content::notes_scrambled}}},
    {"Ini2biniDryRunSkipsBiniAndScrambled", "ini2bini -r -n --in-place -j 2 mixed", 0,
     "would convert mixed/readme.txt in place (text to BINI)\n",
     "inicodec: mixed/notes.kvs: is scrambled text; unscramble it first (skipped)\n"
     "inicodec: mixed/sub/broken.bini: is a BINI file already (skipped)\n"
     "inicodec: mixed/sub/deep.bini: is a BINI file already (skipped)\n"
     "inicodec: mixed/window.bini: is a BINI file already (skipped)\n"
     "inicodec: dry run: 1 to convert, 4 to skip, 0 failed\n",
     {{"mixed/readme.txt", Content::readme}}},

    {"JoinedAndLongOptionForms", "decode -rqj2 --output-dir=out --jobs=1 mixed", 1, "",
     "inicodec: mixed/sub/broken.bini: " + kMalformed + "\n", {{"out/window.ini", Content::window_ini}}},

    // Standard output: the text alone, byte for byte (CR LF kept), in the
    // order of the inputs; lists and summaries go to standard error.
    {"StdoutOption", "decode -c mixed/window.bini", 0, content_of(Content::window_ini), "", {}},
    {"DashOutputIsStdout", "decode mixed/notes.kvs -", 0, content_of(Content::notes_plain), "",
     {{"-", Content::absent}}},
    {"StdoutLongOptionScrambles", "scramble --stdout mixed/readme.txt", 0, content_of(Content::readme_scrambled), "", {}},
    {"StdoutPrintsAFileNamedTwiceTwice", "decode -c mixed/window.bini ./mixed/window.bini", 0,
     content_of(Content::window_ini) + content_of(Content::window_ini), "inicodec: 2 converted, 0 skipped, 0 failed\n", {}},
    {"StdoutConcatenatesInOrder", "decode -c -j 4 mixed/notes.kvs mixed/window.bini", 0,
     content_of(Content::notes_plain) + content_of(Content::window_ini), "inicodec: 2 converted, 0 skipped, 0 failed\n", {}},
    {"StdoutVerboseListsOnStderr", "decode -vc mixed/window.bini", 0, content_of(Content::window_ini),
     "inicodec: converted mixed/window.bini -> - (BINI to text)\n", {}},
    {"StdoutSkippedFileFails", "decode -c mixed/readme.txt", 1, "", "inicodec: mixed/readme.txt: not a BINI or scrambled file\n",
     {}},
    {"StdoutBrokenFileWritesNothing", "decode -c mixed/sub/broken.bini", 1, "", "inicodec: mixed/sub/broken.bini: " + kMalformed + "\n",
     {}},
    {"StdoutExcludesOutputFolder", "decode -c -o out mixed/window.bini", 2, "",
     usage("-c writes to standard output: it excludes -o DIR"), {}},
    {"StdoutExcludesInPlace", "decode -c -i mixed/window.bini", 2, "",
     usage("-c writes to standard output: it excludes --in-place"), {{"mixed/window.bini", Content::window_bini}}},
    {"StdinNeedsAnOutput", "decode -o out -", 2, "", usage("standard input (-) needs an OUTPUT or -c (write ./- for a file named -)"),
     {}},
    {"StdinNamedTwice", "decode -c - -", 2, "", usage("standard input (-) can be named once"), {}},

    // Usage errors: nothing is read or written.
    {"NoVerb", "", 2, "", usage("no verb given"), {}},
    {"UnknownVerb", "frobnicate a b", 2, "", usage("unknown verb 'frobnicate' (decode, scramble, bini2ini, unscramble or ini2bini)"),
     {}},
    {"NoOutput", "decode mixed/window.bini", 2, "", usage("no output given: name one, or use -o DIR, --in-place or -c"),
     {}},
    {"ThreeOperands", "decode a b c", 2, "", usage("several inputs need -o DIR, --in-place or -c"), {}},
    {"RecursionNeedsFolderForm", "decode -r mixed out", 2, "", usage("-r needs -o DIR or --in-place"), {}},
    {"InPlaceAndOutputFolder", "decode --in-place -o out mixed/window.bini", 2, "",
     usage("--in-place and -o DIR exclude each other"), {{"mixed/window.bini", Content::window_bini}}},
    {"ZeroJobs", "decode -j 0 -o out mixed/window.bini", 2, "", usage("-j needs a whole number from 1 to 1024, not '0'"),
     {{"out/window.ini", Content::absent}}},
    {"UnknownOption", "decode --bogus mixed/window.bini out.ini", 2, "", usage("unknown option --bogus"), {}},
    {"MultilineValuesOnlyPack", "decode --multiline-values mixed/window.bini out.ini", 2, "",
     usage("--multiline-values is for ini2bini only"), {{"out.ini", Content::absent}}},
    {"OptionWithoutValue", "decode mixed/window.bini -o", 2, "", usage("option -o needs a value"), {}},
    {"FlagWithValue", "decode --in-place=yes mixed/window.bini", 2, "", usage("option --in-place takes no value"),
     {{"mixed/window.bini", Content::window_bini}}},
    {"FolderAsSingleInput", "decode mixed out.ini", 2, "",
     usage("mixed is a folder: convert folders with -r and -o DIR or --in-place"), {}},
    {"FolderAsSingleOutput", "decode mixed/window.bini odd", 2, "",
     usage("odd is a folder: to write into it, use -o odd"), {}},
};

// Failures name the case, not its bytes.
void PrintTo(const Invocation& invocation, std::ostream* out) { *out << invocation.name; }

class Invocations : public CliTest, public testing::WithParamInterface<Invocation> {};

TEST_P(Invocations, PrintExitAndFiles) {
    const Invocation& invocation = GetParam();
    make_mixed_folders();
    const Result result = run(invocation.args);
    EXPECT_EQ(result.status, invocation.status) << invocation.args;
    EXPECT_EQ(result.out, invocation.out) << invocation.args;
    EXPECT_EQ(result.err, invocation.err) << invocation.args;
    for (const auto& [path, content] : invocation.files) {
        const fs::path file = dir_ / path;
        if (content == Content::absent) {
            EXPECT_FALSE(fs::exists(file)) << path;
        } else {
            EXPECT_EQ(read_file(file), content_of(content)) << path;
        }
    }
    // Whatever happened, no temporary file is left behind.
    EXPECT_TRUE(temporary_files().empty()) << temporary_files().front();
}

INSTANTIATE_TEST_SUITE_P(Cli, Invocations, testing::ValuesIn(kInvocations),
                         [](const testing::TestParamInfo<Invocation>& param_info) { return param_info.param.name; });

// ---- Behaviours beyond one invocation -------------------------------------

// "-" as input: standard input, copied to a private temporary file that
// no path outlives (TMPDIR is the test's own folder, checked empty after).
struct StdinCase {
    const char* name;
    const char* args;   // the tool's arguments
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
    {"AmongFiles", "decode -c mixed/notes.kvs -", "mixed/window.bini", 0,
     content_of(Content::notes_plain) + content_of(Content::window_ini), "inicodec: 2 converted, 0 skipped, 0 failed\n", {}},
    {"NotBiniIsNamedDash", "decode -c -", "mixed/readme.txt", 1, "", "inicodec: -: not a BINI or scrambled file\n", {}},
    {"EmptyInput", "decode -c -", "/dev/null", 1, "", "inicodec: -: not a BINI or scrambled file\n", {}},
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
        execl("/bin/sh", "sh", "-c", ("exec '" + std::string(INICODEC_CLI) + "' decode -c - <'" +
                                      (dir_ / "feed").string() + "' >/dev/null 2>&1").c_str(),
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
        std::snprintf(expected, sizeof expected,
                      "inicodec: in.txt: the text holds a byte the scrambled format cannot carry: byte 0x%02X at offset "
                      "%zu\n",
                      static_cast<unsigned char>(c.text.back()), offset);
        EXPECT_EQ(result.err, expected) << c.name;
        EXPECT_FALSE(fs::exists(dir_ / "out.kvs")) << c.name;
    }
}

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

    write_file(dir_ / "repo/cut.bini", changed.substr(0, kCut));
    write_file(dir_ / "repo/plain.ini", "[plain]\r\nkey = 2\r\n");
    ASSERT_EQ(shell("cd repo && " + git + "commit -qam two && " + git + "log -p --no-color >../log.txt 2>../log.err"), 0)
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
        {"CopyListedWithVerbose", "decode -cfv mixed/readme.txt", 0, kReadme,
         "inicodec: mixed/readme.txt: not a BINI or scrambled file; copied unchanged\n", {}},
        {"EmptyStdinCopied", "decode -cf -", 0, "", "", {}},
        {"Bini2iniCopiesScrambled", "bini2ini -cf mixed/notes.kvs", 0, content_of(Content::notes_scrambled), "", {}},
        {"UnscrambleCopiesBini", "unscramble mixed/window.bini - -f", 0, bini, "", {}},
        {"OtherVersionCopied", "decode -cf odd/v2.bini", 0, kBiniVersion2, "", {}},
        {"CutShort", "decode -cf cut.bini", 0, before_scale, "inicodec: cut.bini: " + kMalformed + in_part, {}},
        {"BadValueType", "decode -cf bad_type.bini", 0, before_scale + "scale = ",
         "inicodec: bad_type.bini: BINI value of an unknown type" + in_part, {}},
        {"QuietTellsNothing", "decode -cfq bad_type.bini", 0, before_scale + "scale = ", "", {}},
        {"BadHeaderGivesNoText", "decode -cf mixed/sub/broken.bini", 0, "", "inicodec: mixed/sub/broken.bini: " + kMalformed + in_part,
         {}},
        {"SeveralInOrder", "decode -cf mixed/readme.txt mixed/window.bini cut.bini", 0,
         kReadme + window + before_scale,
         "inicodec: cut.bini: " + kMalformed + in_part + "inicodec: 2 converted, 1 skipped, 0 failed\n", {}},
        {"FolderStillFails", "decode -cf mixed", 1, "", "inicodec: mixed: is a folder (add -r to convert the files in it)\n", {}},
        {"MissingStillFails", "decode -cf nothere.bini", 1, "", "inicodec: nothere.bini: no such file or folder\n", {}},
        {"PipeStillFails", "decode -cf odd/pipe", 1, "", "inicodec: odd/pipe: not a regular file\n", {}},
        {"ScrambleUnchanged", "scramble -cf mixed/notes.kvs", 1, "", "inicodec: mixed/notes.kvs: already scrambled\n", {}},
        {"WithoutStdout", "decode -f mixed/readme.txt out.txt", 1, "", "inicodec: mixed/readme.txt: not a BINI or scrambled file\n",
         {{"out.txt", Content::absent}}},
    };
    for (const Invocation& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = run(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        for (const auto& [path, content] : c.files) {
            if (content == Content::absent) {
                EXPECT_FALSE(fs::exists(dir_ / path)) << path;
            } else {
                EXPECT_EQ(read_file(dir_ / path), content_of(content)) << path;
            }
        }
    }
    EXPECT_TRUE(temporary_files().empty());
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
        {"ExistingFileLeftAlone", "decode -o names/window.ini mixed/window.bini", 1, "",
         "inicodec: mixed/window.bini: the output exists, left alone (add -f to replace it)\n",
         {{"names/window.ini", Content::notes_scrambled}}},
        {"ForceReplaces", "decode -f -o names/window.ini mixed/window.bini", 0, "", "",
         {{"names/window.ini", Content::window_ini}}},
        {"NeverTheInput", "decode -o mixed/window.bini mixed/window.bini", 1, "",
         "inicodec: mixed/window.bini: the output names the input file\n", {{"mixed/window.bini", Content::window_bini}}},
        {"TrailingSlash", "decode -o slash.ini/ mixed/window.bini", 0, "", one, {{"slash.ini/window.ini", Content::window_ini}}},
        {"ExistingFolder", "decode -o folder.ini mixed/window.bini", 0, "", one,
         {{"folder.ini/window.ini", Content::window_ini}}},
        {"NoSuffix", "decode -o plain mixed/window.bini", 0, "", one, {{"plain/window.ini", Content::window_ini}}},
        {"LongOption", "decode --output-dir long.ini mixed/window.bini", 0, "", one,
         {{"long.ini/window.ini", Content::window_ini}}},
        {"SeveralInputs", "decode -o two.ini mixed/window.bini mixed/notes.kvs", 0, "", "inicodec: 2 converted, 0 skipped, 0 failed\n",
         {{"two.ini/window.ini", Content::window_ini}, {"two.ini/notes.kvs", Content::notes_plain}}},
        {"Recursive", "decode -r -o tree.ini mixed/sub/deep.bini", 0, "", one, {{"tree.ini/deep.ini", Content::window_ini}}},
        {"FolderInput", "decode -o out.ini mixed", 1, "",
         "inicodec: mixed: is a folder (add -r to convert the files in it)\ninicodec: 0 converted, 0 skipped, 1 failed\n", {{"out.ini", Content::absent}}},
    };
    for (const Invocation& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = run(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        for (const auto& [path, content] : c.files) {
            if (content == Content::absent) {
                EXPECT_FALSE(fs::exists(dir_ / path)) << path;
            } else {
                EXPECT_TRUE(fs::is_regular_file(dir_ / path)) << path;
                EXPECT_EQ(read_file(dir_ / path), content_of(content)) << path;
            }
        }
    }
    // Standard input, which -o DIR cannot take, goes to the file named.
    EXPECT_EQ(shell("'" INICODEC_CLI "' decode - -o stdin.ini <mixed/notes.kvs"), 0);
    EXPECT_EQ(read_file(dir_ / "stdin.ini"), content_of(Content::notes_plain));
    EXPECT_TRUE(temporary_files().empty());

    if (shell("bash --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
    const std::pair<const char*, const char*> completions[] = {
        {"inicodec decode -o names/w", "names/window.ini"},
        {"inicodec decode --output-dir nam", "names"},
        {"inicodec decode --output-dir names/w", ""},
    };
    for (const auto& [words, offered] : completions) {
        EXPECT_EQ(shell(std::string("bash -c 'source \"" INICODEC_DOC "/inicodec.bash-completion\"; COMP_WORDS=(") + words +
                        "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _inicodec; echo \"${COMPREPLY[*]}\"' >completed.txt"),
                  0)
            << words;
        EXPECT_EQ(read_file(dir_ / "completed.txt"), std::string(offered) + "\n") << words;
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
    const std::string manual = read_file(INICODEC_DOC "/inicodec.1");
    const std::string completion = read_file(INICODEC_DOC "/inicodec.bash-completion");
    ASSERT_FALSE(manual.empty());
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
        EXPECT_EQ(shell("groff -man -ww -z '" INICODEC_DOC "/inicodec.1' 2>groff.log && ! test -s groff.log"), 0)
            << read_file(dir_ / "groff.log");
    }
    if (shell("bash --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
    make_mixed_folders();
    struct Case {
        const char* words;  // the command line, the cursor on its last word
        const char* offered;
    };
    const Case cases[] = {
        {"inicodec de", "decode"},
        {"inicodec b", "bini2ini"},
        {"inicodec i", "ini2bini"},
        {"inicodec decode --std", "--stdout"},
        {"inicodec decode -r --fo", "--force --follow-symlinks"},
        {"inicodec decode -o mi", "mixed"},
        {"inicodec decode mixed/wi", "mixed/window.bini"},
    };
    for (const Case& c : cases) {
        const int status = shell(std::string("bash -c 'source \"" INICODEC_DOC "/inicodec.bash-completion\"; COMP_WORDS=(") +
                                 c.words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _inicodec; echo \"${COMPREPLY[*]}\"' >completed.txt");
        EXPECT_EQ(status, 0) << c.words;
        EXPECT_EQ(read_file(dir_ / "completed.txt"), std::string(c.offered) + "\n") << c.words;
    }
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
    EXPECT_EQ(result.err, "inicodec: " INICODEC_EXAMPLES "/about.txt: not a BINI or scrambled file (skipped)\n"
                          "inicodec: 2 converted, 1 skipped, 0 failed\n");
    EXPECT_EQ(read_file(dir_ / "decoded/window.ini"), content_of(Content::window_ini));
    const std::string options = "[Options]\nvolume = 80\nlanguage = en\nsubtitles = on\n\n";
    // Its text comes back only with the key it was made with, the default.
    if (read_file(INICODEC_EXAMPLES "/options.ini") == scrambled(options)) {
        EXPECT_EQ(read_file(dir_ / "decoded/options.ini"), crlf(options));
    }
}

// A device is written to, not replaced by a file.
TEST_F(CliTest, WritesToDevices) {
    make_mixed_folders();
    const Result result = run("decode mixed/window.bini /dev/stdout");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, content_of(Content::window_ini));
}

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
              "mixed/readme.txt: not a BINI or scrambled file (skipped)\n"
              "mixed/sub: the folder cannot be read\n"
              "mixed/window.bini: the input cannot be opened or read\n");
    EXPECT_EQ(read_file(dir_ / "out/notes.kvs"), content_of(Content::notes_plain));
    fs::permissions(dir_ / "mixed/sub", fs::perms::owner_all);
    fs::permissions(dir_ / "mixed/window.bini", fs::perms::owner_read | fs::perms::owner_write);

    // A folder that may be listed but not searched: its entries are there,
    // and each is reported.
    fs::permissions(dir_ / "mixed/sub", fs::perms::owner_read);
    result = run("decode -r -o out2 mixed");
    fs::permissions(dir_ / "mixed/sub", fs::perms::owner_all);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "2 converted, 1 skipped, 2 failed\n");
    EXPECT_EQ(result.err,
              "mixed/readme.txt: not a BINI or scrambled file (skipped)\n"
              "mixed/sub/broken.bini: the input cannot be opened or read\n"
              "mixed/sub/deep.bini: the input cannot be opened or read\n");

    // A folder where nothing may be written: in place fails, the file stays.
    fs::permissions(dir_ / "mixed", fs::perms::owner_read | fs::perms::owner_exec);
    result = run("decode --in-place mixed/notes.kvs");
    fs::permissions(dir_ / "mixed", fs::perms::owner_all);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "mixed/notes.kvs: the output's folder is missing or not writable\n");
    EXPECT_EQ(read_file(dir_ / "mixed/notes.kvs"), content_of(Content::notes_scrambled));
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

// ---- No file is ever lost or damaged ---------------------------------------

// Two and three runs in place over one tree at once: every file is converted
// exactly once. A run that finds a file being converted by another waits
// for it, sees the new file and leaves it ("changed by another run").
TEST_F(CliTest, ConcurrentRunsConvertEachFileOnce) {
    constexpr int kFiles = 2000;
    auto text = [](int i) { return "[file" + std::to_string(i) + "]\nkey = " + std::string(static_cast<std::size_t>(i % 50), 'x') + "\n"; };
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
    pid_t child = spawn_tool(dir_, {"decode", "--in-place", "f.kvs"}, log);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int raw = 0;
    EXPECT_EQ(waitpid(child, &raw, WNOHANG), 0) << "the run did not wait";
    // What the other run does: its output renamed over the input, then the lock let go.
    write_file(dir_ / "converted", content_of(Content::notes_plain));
    fs::rename(dir_ / "converted", dir_ / "f.kvs");
    close(held);
    ASSERT_TRUE(wait_for_end(child, raw, std::chrono::seconds(10)));
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    EXPECT_EQ(read_file(log), "inicodec: f.kvs: changed by another run (skipped)\ninicodec: 0 converted, 1 skipped, 0 failed\n");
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
            for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<std::size_t>(got));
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
        if (c.shown) {
            EXPECT_TRUE(ends_with(seen, "\r\033[Kinicodec: 4 converted, 0 skipped, 0 failed\r\n")) << seen;
        }
        EXPECT_EQ(read_file(dir_ / "out/d.kvs"), content_of(Content::notes_plain));
    }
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
    EXPECT_EQ(result.out.rfind("would remove " + abandoned[0] + " (a temporary file left by an interrupted run)\n"
                               "would remove " + abandoned[1] + " (a temporary file left by an interrupted run)\n"
                               "would remove " + abandoned[2] + " (a temporary file left by an interrupted run)\n", 0),
              0u)
        << result.out;
    for (const std::string& path : abandoned) EXPECT_TRUE(fs::exists(dir_ / path)) << path;

    result = run("decode -r --in-place t");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "removed " + abandoned[0] + " (a temporary file left by an interrupted run)\n"
                          "removed " + abandoned[1] + " (a temporary file left by an interrupted run)\n"
                          "removed " + abandoned[2] + " (a temporary file left by an interrupted run)\n");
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
    EXPECT_EQ(result.out, "removed " + abandoned[0] + " (a temporary file left by an interrupted run)\n"
                          "removed " + abandoned[1] + " (a temporary file left by an interrupted run)\n");
    EXPECT_EQ(result.err, "inicodec: 2 converted, 0 skipped, 0 failed\n");
    for (const std::string& path : abandoned) EXPECT_FALSE(fs::exists(dir_ / path)) << path;
    EXPECT_TRUE(fs::exists(dir_ / elsewhere));
    EXPECT_EQ(read_file(dir_ / "out/sub/b.kvs"), content_of(Content::notes_plain));
}

// A file and its decoded text side by side: the file that the verb skips
// for its kind writes nothing, so it cannot take the other's output name.
TEST_F(CliTest, SkippedFilesTakeNoOutputName) {
    write_file(dir_ / "pair/window.bini", content_of(Content::window_bini));
    write_file(dir_ / "pair/window.ini", content_of(Content::window_ini));
    struct Case {
        const char* args;
        const char* skipped;
        const char* output;
    };
    const Case cases[] = {
        {"ini2bini -r -o packed pair", "inicodec: pair/window.bini: is a BINI file already (skipped)\n",
         "packed/window.bini"},
        {"decode -r -o decoded pair", "inicodec: pair/window.ini: not a BINI or scrambled file (skipped)\n",
         "decoded/window.ini"},
    };
    for (const Case& c : cases) {
        const Result result = run(c.args);
        EXPECT_EQ(result.status, 0) << c.args;
        EXPECT_EQ(result.out, "") << c.args;
        EXPECT_EQ(result.err, std::string(c.skipped) + "inicodec: 1 converted, 1 skipped, 0 failed\n") << c.args;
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
    EXPECT_EQ(clash.err, "inicodec: pair2/window.bini: another input has the same output path\n"
                         "inicodec: 1 converted, 0 skipped, 1 failed\n");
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
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "inicodec: esc/a\\nb.txt: not a BINI or scrambled file (skipped)\n"
                          "inicodec: esc/c\\x1B[2Jd.bini: " + kMalformed + "\n"
                          "inicodec: 0 converted, 1 skipped, 1 failed\n");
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
        if (dup2(source, STDIN_FILENO) < 0 || dup2(sink, STDOUT_FILENO) < 0 || dup2(sink, STDERR_FILENO) < 0) _exit(126);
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
                    EXPECT_NE(logged.find("inicodec: " + std::to_string(kFiles) + " converted, 0 skipped, 0 failed\n"),
                              std::string::npos);
                }
                if (closed != 2) {
                    EXPECT_NE(logged.find("inicodec: work/" + name(kFiles - 1) + ".ini: line 3: `[t0]`"), std::string::npos);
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
        {2, "decode -c -v mixed/notes.kvs mixed/window.bini", 0,
         content_of(Content::notes_plain) + content_of(Content::window_ini), {}},
        // The copy of standard input is made first, and would take descriptor
        // 2: the line about the first file would overwrite its start.
        {2, "decode -c -v mixed/notes.kvs -", 0, content_of(Content::notes_plain) + content_of(Content::window_ini), {}},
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

// ---- ini2bini: text back to BINI ------------------------------------------

class Packing : public CliTest {
protected:
    // The text the tool decodes a BINI file to.
    std::string decoded(const std::string& bini) {
        const Result result = run("decode -c '" + bini + "'");
        EXPECT_EQ(result.status, 0) << bini << ": " << result.err;
        return result.out;
    }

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
    EXPECT_EQ(result.err, "inicodec: tree/x.bini: is a BINI file already (skipped)\n"
                          "inicodec: 4 converted, 1 skipped, 0 failed\n");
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
    const std::string heading = "inicodec: w.ini: line 3: `[b]` does not follow a blank line, so it is an entry of section [a]\n";
    struct Case {
        const char* options;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"", "", heading},
        {"-q", "", ""},
        {"-v", "converted w.ini -> w.bini (text to BINI)\n", "inicodec: w.ini: line 2: `007` is kept as a string\n" + heading},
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
         "inicodec: in.ini: line 3: `[t\\tab\\x01\\r\\xFF\xC3\xA9]` does not follow a blank line, so it is an entry of section "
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
         "inicodec: in.ini: line 3: read as entries, the text passes a limit (line 10953: the names no longer fit the 16-bit "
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
    const std::string because = "inicodec: in.ini: line 3: read as entries, the text passes a limit (";
    const std::string every_line = "), so from here on every line after an entry with values continues its last value, "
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
            EXPECT_EQ(result.err, "inicodec: in.ini: " + c.fault + "\n") << quiet;
            EXPECT_FALSE(fs::exists(dir_ / "out.bini")) << quiet;

            result = run(std::string("ini2bini --multiline-values ") + quiet + "in.ini out.bini");
            EXPECT_EQ(result.status, 0) << quiet;
            EXPECT_EQ(result.out, "") << quiet;
            EXPECT_EQ(result.err, because + c.fault + every_line) << quiet;
            EXPECT_EQ(decoded("out.bini"), c.text) << quiet;
        }
    }
}

// With several workers, each file's notes and outcome come in plan order,
// as with one.
TEST_F(Packing, ParallelRunsReportLikeSerialOnes) {
    const std::string texts[] = {content_of(Content::window_ini), "[a]\nx = 1\n[b]\n\n", "x\n",
                                 content_of(Content::window_bini)};
    const std::string reports[] = {
        "", ": line 3: `[b]` does not follow a blank line, so it is an entry of section [a]\n",
        ": line 1: text before the first heading\n", ": is a BINI file already (skipped)\n"};
    std::string expected_err;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "many/f" + std::to_string(1000 + i) + ".ini";
        write_file(dir_ / name, texts[i % 4]);
        if (!reports[i % 4].empty()) expected_err += "inicodec: " + name + reports[i % 4];
    }
    expected_err += "inicodec: 20 converted, 10 skipped, 10 failed\n";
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
