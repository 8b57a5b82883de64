// Inputs that are not what they seem: a link that leads back to the output,
// and files with no bytes at all.
#include "hostile_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

namespace {

namespace fs = std::filesystem;
using inicodec_test::Bytes;
using inicodec_test::Export;
using inicodec_test::read_file;
using inicodec_test::TempDir;
using inicodec_test::write_file;

const Bytes kWindowBini = read_file(fs::path(INICODEC_EXAMPLES) / "window.bini");

struct LinkCase {
    Export function;
    Bytes output_content;  // an input the function accepts, so only the link can stop it
};

const LinkCase kLinkCases[] = {
    {{"BINIToFile", BINIToFile}, kWindowBini},
    {{"CharToFile", CharToFile}, Bytes("KVS1\xA5\xB0\r\n", 8)},
    {{"FileToChar", FileToChar}, Bytes("plain\r\ntext\r\n")},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.function.name; }

class InputReplacedByLink : public testing::TestWithParam<LinkCase> {};

// The input path was a file of its own, then was swapped for a symbolic link
// to the output: converting would truncate the very bytes being read.
TEST_P(InputReplacedByLink, ToTheOutputIsRefusedAndTheOutputKept) {
    const LinkCase& c = GetParam();
    TempDir dir;
    const std::string input = dir / "input";
    const std::string output = dir / "output";
    write_file(input, c.output_content);
    write_file(output, c.output_content);
    fs::remove(input);
    fs::create_symlink("output", input);

    EXPECT_EQ(c.function.convert(input.c_str(), output.c_str()), INICODEC_SAME_FILE);
    EXPECT_EQ(read_file(output), c.output_content);
    EXPECT_TRUE(fs::is_symlink(input));
}

INSTANTIATE_TEST_SUITE_P(Exports, InputReplacedByLink, testing::ValuesIn(kLinkCases),
                         [](const testing::TestParamInfo<LinkCase>& test) {
                             return std::string(test.param.function.name);
                         });

struct EmptyInputCase {
    Export function;
    std::int32_t result;
    bool output_written;
    Bytes output;  // when written
};

// A BINI file needs its magic, so an empty one is refused before the output
// exists; the text functions convert nothing into their fixed framing.
const EmptyInputCase kEmptyInputCases[] = {
    {{"BINIToFile", BINIToFile}, INICODEC_NOT_BINI, false, ""},
    {{"CharToFile", CharToFile}, INICODEC_OK, true, ""},
    {{"FileToChar", FileToChar}, INICODEC_OK, true, "KVS1"},
};

void PrintTo(const EmptyInputCase& c, std::ostream* out) { *out << c.function.name; }

class EmptyInput : public testing::TestWithParam<EmptyInputCase> {};

TEST_P(EmptyInput, GivesTheFunctionsOwnResultWithOrWithoutAnOldOutput) {
    const EmptyInputCase& c = GetParam();
    TempDir dir;
    const std::string input = dir / "input";
    const std::string output = dir / "output";
    write_file(input, "");

    EXPECT_EQ(c.function.convert(input.c_str(), output.c_str()), c.result);
    EXPECT_EQ(fs::exists(output), c.output_written);
    if (c.output_written) { EXPECT_EQ(read_file(output), c.output); }

    const Bytes previous = "previous content\r\n";
    write_file(output, previous);
    EXPECT_EQ(c.function.convert(input.c_str(), output.c_str()), c.result);
    EXPECT_EQ(read_file(output), c.output_written ? c.output : previous);
    EXPECT_EQ(fs::file_size(input), 0u);
}

INSTANTIATE_TEST_SUITE_P(Exports, EmptyInput, testing::ValuesIn(kEmptyInputCases),
                         [](const testing::TestParamInfo<EmptyInputCase>& test) {
                             return std::string(test.param.function.name);
                         });

}  // namespace
