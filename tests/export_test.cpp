// The three exports on real files: golden outputs, repeatability, and what
// every failure leaves on disk.
#include "deadline.h"
#include "inicodec.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace fs = std::filesystem;
using inicodec_test::Bytes;
using inicodec_test::read_file;
using inicodec_test::TempDir;
using inicodec_test::write_file;

using Conversion = std::int32_t (*)(const char*, const char*);

struct Export {
    const char* name;
    Conversion convert;
    Bytes valid_input;  // an input each function converts with 0
};

const Bytes kWindowBini = read_file(fs::path(INICODEC_EXAMPLES) / "window.bini");
const Bytes kWindowIni = read_file(fs::path(INICODEC_GOLDEN_DIR) / "window.ini");

const Export kExports[] = {
    {"BINIToFile", BINIToFile, kWindowBini},
    {"CharToFile", CharToFile, Bytes("KVS1\xA5\xB0", 6)},
    {"FileToChar", FileToChar, Bytes("plain\r\ntext\r\n")},
};

// Test logs show a case by its name, not its bytes.
void PrintTo(const Export& c, std::ostream* os) { *os << c.name; }

std::string export_name(const testing::TestParamInfo<Export>& test) { return test.param.name; }

class EveryExport : public testing::TestWithParam<Export> {
protected:
    TempDir dir;
    std::string input = dir / "input";
    std::string output = dir / "output";
    void SetUp() override { write_file(input, GetParam().valid_input); }
    std::int32_t convert(const std::string& in, const std::string& out) {
        return GetParam().convert(in.c_str(), out.c_str());
    }
};

TEST_P(EveryExport, SecondCallGivesIdenticalOutputAndReplacesOldContent) {
    write_file(output, Bytes(100000, 'o'));
    ASSERT_EQ(convert(input, output), INICODEC_OK);
    const Bytes first = read_file(output);
    ASSERT_EQ(convert(input, output), INICODEC_OK);
    EXPECT_EQ(read_file(output), first);
    EXPECT_LT(first.size(), 100u);
}

TEST_P(EveryExport, UnreadableInputCreatesNoOutput) {
    EXPECT_EQ(convert(dir / "missing", output), INICODEC_INPUT_ERROR);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(convert(dir.path().string(), output), INICODEC_INPUT_ERROR);  // a directory
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(GetParam().convert(nullptr, output.c_str()), INICODEC_INPUT_ERROR);
    write_file(output, "keep");
    EXPECT_EQ(convert(dir / "missing", output), INICODEC_INPUT_ERROR);
    EXPECT_EQ(read_file(output), "keep");
}

TEST_P(EveryExport, OutputThatCannotBeCreatedLeavesTheInputAlone) {
    EXPECT_EQ(convert(input, dir / "no-such-folder/out"), INICODEC_OUTPUT_ERROR);
    EXPECT_EQ(convert(input, input + "/out"), INICODEC_OUTPUT_ERROR);       // a file used as a folder
    EXPECT_EQ(convert(input, dir.path().string()), INICODEC_OUTPUT_ERROR);  // a folder
    EXPECT_EQ(GetParam().convert(input.c_str(), nullptr), INICODEC_OUTPUT_ERROR);
    EXPECT_EQ(read_file(input), GetParam().valid_input);
}

TEST_P(EveryExport, OutputNamingTheInputIsRefusedWhateverTheSpelling) {
    const std::string spellings[] = {input, dir / "./input", dir / "sub/../input"};
    fs::create_directory(dir / "sub");
    for (const auto& spelling : spellings) { EXPECT_EQ(convert(input, spelling), INICODEC_SAME_FILE) << spelling; }
    std::error_code error;
    fs::create_hard_link(input, dir / "hard", error);
    if (!error) { EXPECT_EQ(convert(input, dir / "hard"), INICODEC_SAME_FILE); }
    fs::create_symlink(input, dir / "soft", error);
    if (!error) {
        EXPECT_EQ(convert(input, dir / "soft"), INICODEC_SAME_FILE);
        EXPECT_EQ(convert(dir / "soft", input), INICODEC_SAME_FILE);
    }
    EXPECT_EQ(read_file(input), GetParam().valid_input);
}

#ifdef __linux__
TEST_P(EveryExport, FullDiskIsAnOutputError) { EXPECT_EQ(convert(input, "/dev/full"), INICODEC_OUTPUT_ERROR); }

// Outputs of a megabyte or more are written by a second thread; its failed
// writes must reach the result too.
TEST(LargeOutputs, FullDiskIsAnOutputError) {
    TempDir dir;
    const std::string input = dir / "input";
    std::string text;
    while (text.size() < (2u << 20)) text += "name = value, 12, 3.5\r\n";
    write_file(input, text);
    EXPECT_EQ(FileToChar(input.c_str(), "/dev/full"), INICODEC_OUTPUT_ERROR);
    EXPECT_EQ(CharToFile(input.c_str(), "/dev/full"), INICODEC_OUTPUT_ERROR);
}

// Inputs that never end or whose text has no useful bound, for the table below.
std::string dev_zero(const TempDir&) { return "/dev/zero"; }

// A terabyte of zeros that takes no room: an input large enough for a
// writing thread, and too large to be read to its end in a test.
std::string sparse_terabyte(const TempDir& dir) {
    const std::string path = dir / "sparse";
    write_file(path, "");
    std::error_code error;
    fs::resize_file(path, std::uint64_t{1} << 40, error);
    return error ? std::string() : path;
}

// Entries that repeat a 16 MiB string 255 times: petabytes of text. After
// 128 KiB of quiet records (which the two-thread formatting cuts as the
// calling thread's first job, with under 128 KiB of text, so that the first
// failed write comes in the worker's job), 200 such entries are formatted on
// one thread, and 3,300 (over 4 MiB of records) on two.
std::string expanding_bini(const TempDir& dir, std::size_t loud) {
    const std::string path = dir / "expanding.bini";
    write_file(path, inicodec_test::expanding_bini(((std::size_t{128} << 10) - 4) / 3, loud, std::size_t{16} << 20));
    return path;
}
std::string expanding_bini_one_thread(const TempDir& dir) { return expanding_bini(dir, 200); }
std::string expanding_bini_two_threads(const TempDir& dir) { return expanding_bini(dir, 3300); }

struct FullDiskCase {
    const char* name;
    Conversion convert;
    std::string (*make_input)(const TempDir& dir);  // empty when the system cannot make it
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

const FullDiskCase kFullDiskCases[] = {
    {"CharToFile_DevZero", CharToFile, dev_zero},
    {"FileToChar_DevZero", FileToChar, dev_zero},
    {"CharToFile_WriteBehind", CharToFile, sparse_terabyte},
    {"FileToChar_WriteBehind", FileToChar, sparse_terabyte},
    {"BINIToFile_OneThread", BINIToFile, expanding_bini_one_thread},
    {"BINIToFile_TwoThreads", BINIToFile, expanding_bini_two_threads},
};

class FullDisk : public testing::TestWithParam<FullDiskCase> {};

// Such an input into a full disk: the call stops at the first failed write
// and returns -3, on one thread, with the writing thread of large outputs
// and with the two-thread formatting of large BINI files, instead of reading
// or formatting on for ever. /dev/full exists, so FileToChar takes it as an
// existing output, which holds no bytes to keep.
TEST_P(FullDisk, EndlessOrExpandingInputStopsAtTheFirstFailedWrite) {
    const FullDiskCase& c = GetParam();
    TempDir dir;
    const std::string input = c.make_input(dir);
    if (input.empty()) GTEST_SKIP() << "the file system cannot hold the input";
    const std::int32_t result = inicodec_test::returns_within_deadline(
        std::string(c.name) + " into /dev/full", [&] { return c.convert(input.c_str(), "/dev/full"); });
    EXPECT_EQ(result, INICODEC_OUTPUT_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FullDisk, testing::ValuesIn(kFullDiskCases),
                         [](const testing::TestParamInfo<FullDiskCase>& test) { return std::string(test.param.name); });

// Over an existing file the text is checked before the file is truncated,
// which takes a second reading of any text past one buffer. A device cannot
// promise the same bytes twice (and /dev/zero never ends): refused as an
// input that cannot be read so, with the file untouched.
TEST(ExistingOutput, EndlessDeviceInputIsRefusedAndLeavesTheFile) {
    TempDir dir;
    const std::string output = dir / "kept.kvs";
    write_file(output, "KVS1 earlier bytes");
    const std::int32_t result = inicodec_test::returns_within_deadline(
        "FileToChar from /dev/zero over a file", [&] { return FileToChar("/dev/zero", output.c_str()); });
    EXPECT_EQ(result, INICODEC_INPUT_ERROR);
    EXPECT_EQ(read_file(output), "KVS1 earlier bytes");
}
#endif

INSTANTIATE_TEST_SUITE_P(Exports, EveryExport, testing::ValuesIn(kExports), export_name);

class Files : public testing::Test {
protected:
    TempDir dir;
    std::string input = dir / "input";
    std::string output = dir / "output";
};

TEST_F(Files, WorkedExampleConvertsToItsGoldenText) {
    write_file(input, kWindowBini);
    EXPECT_EQ(BINIToFile(input.c_str(), output.c_str()), INICODEC_OK);
    EXPECT_EQ(read_file(output), kWindowIni);
}

TEST_F(Files, HeaderRefusalsLeaveAnExistingOutputUntouched) {
    const struct {
        Bytes file;
        std::int32_t result;
    } cases[] = {
        {Bytes("BINI\x02\0\0\0\x0c\0\0\0", 12), INICODEC_NOT_BINI},
        {Bytes("bini\x01\0\0\0\x0c\0\0\0", 12), INICODEC_NOT_BINI},
        {Bytes("BINI\x01\0", 6), INICODEC_NOT_BINI},
        {Bytes("BINI\x01\0\0\0\x0c\0", 10), INICODEC_MALFORMED_BINI},
        {Bytes("BINI\x01\0\0\0\xff\0\0\0", 12), INICODEC_MALFORMED_BINI},
    };
    for (const auto& c : cases) {
        write_file(input, c.file);
        write_file(output, "previous\r\n");
        EXPECT_EQ(BINIToFile(input.c_str(), output.c_str()), c.result);
        EXPECT_EQ(read_file(output), "previous\r\n");
        fs::remove(output);
        EXPECT_EQ(BINIToFile(input.c_str(), output.c_str()), c.result);
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST_F(Files, BadValueTypeKeepsThePartialOutput) {
    // The worked example with the first value's type byte (offset 0x13) set to 9.
    Bytes file = kWindowBini;
    file[0x13] = 9;
    write_file(input, file);
    write_file(output, "previous content that is longer\r\n");
    EXPECT_EQ(BINIToFile(input.c_str(), output.c_str()), INICODEC_BAD_VALUE_TYPE);
    EXPECT_EQ(read_file(output), "[Window]\r\ntitle = ");
}

TEST_F(Files, ScrambledRoundTrips) {
    const std::string scrambled = dir / "scrambled";
    // CR LF text of 7-bit bytes comes back byte for byte...
    write_file(input, "[Window]\r\ntitle = Main\r\n\r\n");
    ASSERT_EQ(FileToChar(input.c_str(), scrambled.c_str()), INICODEC_OK);
    ASSERT_EQ(CharToFile(scrambled.c_str(), output.c_str()), INICODEC_OK);
    EXPECT_EQ(read_file(output), read_file(input));
    // ...LF text comes back with CR LF line ends.
    write_file(input, "a\nb\n");
    ASSERT_EQ(FileToChar(input.c_str(), scrambled.c_str()), INICODEC_OK);
    ASSERT_EQ(CharToFile(scrambled.c_str(), output.c_str()), INICODEC_OK);
    EXPECT_EQ(read_file(output), "a\r\nb\r\n");
}

TEST_F(Files, EmptyAndShortInputs) {
    write_file(input, "");
    ASSERT_EQ(FileToChar(input.c_str(), output.c_str()), INICODEC_OK);
    EXPECT_EQ(read_file(output), "KVS1");
    write_file(input, "KV");
    ASSERT_EQ(CharToFile(input.c_str(), output.c_str()), INICODEC_OK);
    EXPECT_TRUE(fs::exists(output));
    EXPECT_EQ(read_file(output), "");
}

TEST_F(Files, UnscramblableTextLeavesAnExistingOutputUntouched) {
    // 0xD7 at position 0 would scramble to 0x1A and cut the text short.
    write_file(input,
               "\xD7"
               "rest of the text\r\n");
    write_file(output, "previous");
    EXPECT_EQ(FileToChar(input.c_str(), output.c_str()), INICODEC_UNSCRAMBLABLE_TEXT);
    EXPECT_EQ(read_file(output), "previous");
    fs::remove(output);
    EXPECT_EQ(FileToChar(input.c_str(), output.c_str()), INICODEC_UNSCRAMBLABLE_TEXT);
    EXPECT_FALSE(fs::exists(output));
}

// A large text is scrambled in one pass into a new output, which must be
// deleted again when a refused byte turns up late in the text; an existing
// output is still left as it was.
TEST_F(Files, UnscramblableByteLateInALargeText) {
    std::string text;
    std::size_t delivered = 0;  // CR LF reads as one byte
    const std::string line = "key = some value of a line\r\n";
    while (text.size() < (3u << 20)) {
        text += line;
        delivered += line.size() - 1;
    }
    text.append((256 - delivered % 256) % 256, 'a');  // 0xD7 lands on K(0)
    write_file(input, text +
                          "\xD7"
                          "tail\r\n");
    EXPECT_EQ(FileToChar(input.c_str(), output.c_str()), INICODEC_UNSCRAMBLABLE_TEXT);
    EXPECT_FALSE(fs::exists(output));
    write_file(output, "previous");
    EXPECT_EQ(FileToChar(input.c_str(), output.c_str()), INICODEC_UNSCRAMBLABLE_TEXT);
    EXPECT_TRUE(read_file(output) == "previous");  // (no dump of megabytes on failure)

    write_file(input, text);  // and without the refused byte, the round trip holds
    fs::remove(output);
    ASSERT_EQ(FileToChar(input.c_str(), output.c_str()), INICODEC_OK);
    const std::string back = output + ".back";
    ASSERT_EQ(CharToFile(output.c_str(), back.c_str()), INICODEC_OK);
    EXPECT_TRUE(read_file(back) == text);
    fs::remove(back);
}

}  // namespace
