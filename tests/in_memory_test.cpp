// The conversions in memory (src/api/in_memory.h) held to the goldens, to the
// file exports and the packer's file form on the same inputs, and to the
// plain references, result codes and bytes.
#include "api/in_memory.h"
#include "bini_reference.h"
#include "data_gen.h"
#include "failing_io.h"
#include "test_util.h"
#include "text_reference.h"

#include "inicodec.h"
#include "pack/packer.h"
#include "scramble/scramble.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using inicodec::MemoryOutput;
using inicodec_test::Bytes;
using inicodec_test::read_file;
using inicodec_test::TempDir;
using inicodec_test::write_file;

using InMemory = std::int32_t (*)(const std::uint8_t*, std::size_t, MemoryOutput&);
using Export = std::int32_t (*)(const char*, const char*);

struct Outcome {
    std::int32_t result;
    Bytes bytes;
};

Outcome run(InMemory convert, const Bytes& input) {
    MemoryOutput output;
    const std::int32_t result = convert(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), output);
    return {result, Bytes(reinterpret_cast<const char*>(output.data()), output.size())};
}

std::int32_t pack_plain(const std::uint8_t* text, std::size_t size, MemoryOutput& bini) {
    return inicodec::pack_in_memory(text, size, bini, nullptr, nullptr);
}

std::int32_t pack_text_file(const char* input_path, const char* output_path) {
    return inicodec::pack_text_file(input_path, output_path, nullptr, nullptr);
}

struct Function {
    const char* name;
    InMemory in_memory;
    Export on_files;
};

const Function kBiniToText = {"BINIToFile", inicodec::bini_to_text_in_memory, BINIToFile};
const Function kUnscramble = {"CharToFile", inicodec::unscramble_in_memory, CharToFile};
const Function kScramble = {"FileToChar", inicodec::scramble_in_memory, FileToChar};
const Function kPack = {"pack_text_file", pack_plain, pack_text_file};

bool built_with_default_key() {
    return inicodec::configured_scramble_key() == inicodec::ScrambleKey{'M', 'o', 'r', 'l'};
}

// ---- The goldens ------------------------------------------------------------

struct GoldenCase {
    const Function* function;
    const char* input;
    std::int32_t result;
    const char* expected;  // nullptr: no output (the file forms leave the path untouched)
};

std::ostream& operator<<(std::ostream& os, const GoldenCase& c) {
    return os << c.function->name << "(" << c.input << ")";
}

const GoldenCase kGoldenCases[] = {
    {&kBiniToText, "../../examples/window.bini", INICODEC_OK, "window.ini"},
    {&kBiniToText, "sampler.bini", INICODEC_OK, "sampler.ini"},
    {&kBiniToText, "bad_type.bini", INICODEC_BAD_VALUE_TYPE, "bad_type.ini"},
    {&kBiniToText, "bad_name.bini", INICODEC_MALFORMED_BINI, "bad_name.ini"},
    {&kBiniToText, "lower_magic.bini", INICODEC_NOT_BINI, nullptr},
    {&kScramble, "plain.txt", INICODEC_OK, "plain.kvs"},
    {&kScramble, "refused.txt", INICODEC_UNSCRAMBLABLE_TEXT, nullptr},
    {&kUnscramble, "plain.kvs", INICODEC_OK, "plain_back.txt"},
    {&kUnscramble, "foreign.kvs", INICODEC_OK, "foreign.txt"},
    {&kUnscramble, "short.kvs", INICODEC_OK, nullptr},
};

class InMemoryGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(InMemoryGolden, MatchesByteForByte) {
    const GoldenCase& c = GetParam();
    if (c.function == &kScramble || c.function == &kUnscramble) {
        if (!built_with_default_key()) GTEST_SKIP() << "the scrambled goldens are made with the default key";
    }
    const fs::path golden = INICODEC_GOLDEN_DIR;
    const Outcome outcome = run(c.function->in_memory, read_file(golden / c.input));
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.bytes, c.expected == nullptr ? Bytes() : read_file(golden / c.expected));
}

INSTANTIATE_TEST_SUITE_P(Golden, InMemoryGolden, testing::ValuesIn(kGoldenCases));

// ---- The same inputs through files ------------------------------------------

Bytes generated_text(std::uint64_t size, std::uint64_t seed) {
    inicodec_test::VectorOutput out;
    inicodec_test::generate_text(out, size, seed);
    return Bytes(out.bytes.begin(), out.bytes.end());
}

Bytes generated_bini(std::uint64_t size, std::uint64_t seed) {
    inicodec_test::VectorOutput out;
    inicodec_test::generate_bini(out, size, seed);
    return Bytes(out.bytes.begin(), out.bytes.end());
}

Bytes text_of(const Bytes& bini) { return run(inicodec::bini_to_text_in_memory, bini).bytes; }

// The first byte value that scrambles to 0x1A at text position `position`.
char unscramblable_at(std::uint64_t position) {
    return static_cast<char>(0x1A ^ inicodec::keystream_byte(inicodec::configured_scramble_key(), position));
}

// Text whose scrambled form holds every byte value, CR LF pairs, lone CRs
// and a CR at its very end (read as itself).
Bytes awkward_text() {
    Bytes text = "line\r\nlone\rcr\r\r\nlf only\n";
    for (int value = 0; value < 256; ++value) {
        if (value != 0x1A) text += static_cast<char>(value);
    }
    return text + "\r";
}

struct FileCase {
    const char* name;
    const Function* function;
    std::function<Bytes()> make_input;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

std::vector<FileCase> file_cases() {
    const Bytes window = read_file(fs::path(INICODEC_EXAMPLES) / "window.bini");
    const Bytes large_bini = generated_bini(std::uint64_t{6} << 20, 3);  // formatted on two threads
    std::vector<FileCase> cases = {
        {"BiniExample", &kBiniToText, [=] { return window; }},
        {"BiniGenerated", &kBiniToText, [] { return generated_bini(200000, 1); }},
        {"BiniOnTwoThreads", &kBiniToText, [=] { return large_bini; }},
        {"BiniEmpty", &kBiniToText, [] { return Bytes(); }},
        {"BiniMagicAlone", &kBiniToText, [] { return Bytes("BINI"); }},
        {"BiniHeaderAlone", &kBiniToText, [] { return inicodec_test::bini_header(12); }},
        {"BiniBlockPastTheEnd", &kBiniToText, [] { return inicodec_test::bini_header(13); }},
        {"BiniCutInItsRecords", &kBiniToText, [=] { return window.substr(0, 40); }},
        {"BiniOnTwoThreadsCutShort", &kBiniToText, [=] { return large_bini.substr(0, large_bini.size() / 2); }},
        {"UnscrambleEmpty", &kUnscramble, [] { return Bytes(); }},
        {"UnscrambleShorterThanItsMagic", &kUnscramble, [] { return Bytes("KV"); }},
        {"UnscrambleAnyMagic", &kUnscramble, [] { return "XXXX" + awkward_text(); }},
        {"UnscrambleEndsAt1A", &kUnscramble,
         [] {
             return "KVS1abc\x1A"
                    "def";
         }},
        {"UnscrambleLarge", &kUnscramble, [] { return "KVS1" + generated_text(std::uint64_t{3} << 20, 4); }},
        {"ScrambleEmpty", &kScramble, [] { return Bytes(); }},
        {"ScrambleAwkward", &kScramble, [] { return awkward_text(); }},
        {"ScrambleEndsAt1A", &kScramble, [] { return Bytes("text\r\n\x1A") + unscramblable_at(8); }},
        {"ScrambleRefusedAtTheStart", &kScramble, [] { return Bytes(1, unscramblable_at(0)); }},
        // Position 10 of the text read, after two folded CR LF pairs.
        {"ScrambleRefusedAfterFolding", &kScramble, [] { return "ab\r\ncd\r\nefgh" + Bytes(1, unscramblable_at(10)); }},
        {"ScrambleRefusedLate", &kScramble,
         [] {
             const Bytes text = generated_text(std::uint64_t{2} << 20, 5);
             const std::uint64_t position =
                 inicodec_test::text_mode_read(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()).size();
             return text + unscramblable_at(position);
         }},
        {"ScrambleLarge", &kScramble, [] { return generated_text(std::uint64_t{3} << 20, 6); }},
        {"PackExample", &kPack, [=] { return text_of(window); }},
        {"PackGenerated", &kPack, [] { return text_of(generated_bini(100000, 7)); }},
        {"PackLfLineEnds", &kPack, [] { return Bytes("[a]\nb = 1, x\n\n[c]\n"); }},
        {"PackRefusedForANul", &kPack, [] { return Bytes("[a]\r\nb = \0\r\n", 12); }},
        {"PackRefusedForTextBeforeAHeading", &kPack, [] { return Bytes("b = 1\r\n"); }},
    };
    return cases;
}

class InMemoryAgainstFiles : public testing::TestWithParam<FileCase> {
protected:
    TempDir dir_;
};

TEST_P(InMemoryAgainstFiles, SameResultAndSameBytes) {
    const FileCase& c = GetParam();
    const Bytes input = c.make_input();
    const std::string input_path = dir_ / "input", output_path = dir_ / "output";
    write_file(input_path, input);
    const std::int32_t file_result = c.function->on_files(input_path.c_str(), output_path.c_str());
    const Bytes file_bytes = fs::exists(output_path) ? read_file(output_path) : Bytes();

    const Outcome outcome = run(c.function->in_memory, input);
    EXPECT_EQ(outcome.result, file_result);
    EXPECT_TRUE(outcome.bytes == file_bytes)
        << outcome.bytes.size() << " bytes in memory, " << file_bytes.size() << " in the file";
}

INSTANTIATE_TEST_SUITE_P(Inputs, InMemoryAgainstFiles, testing::ValuesIn(file_cases()),
                         [](const testing::TestParamInfo<FileCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// ---- Other sources ------------------------------------------------------------

using SourceForm = std::int32_t (*)(inicodec::ByteSource&, MemoryOutput&);

std::int32_t pack_source(inicodec::ByteSource& text, MemoryOutput& bini) {
    return inicodec::pack_in_memory(text, bini, nullptr, nullptr);
}

// A source that hands out a few bytes a read, as the WebAssembly module's
// reads of JavaScript's memory may, gives the bytes of memory read whole; one
// whose reads fail gives -2, as a failing file does.
TEST(InMemorySource, AnySourceGivesTheSameBytesAndAFailingOneAnInputError) {
    const Bytes bini = generated_bini(300000, 11);
    const Bytes text = generated_text(300000, 12);
    const Bytes scrambled = run(inicodec::scramble_in_memory, text).bytes;
    const struct {
        SourceForm from_source;
        InMemory from_memory;
        Bytes input;
    } forms[] = {
        {inicodec::bini_to_text_in_memory, inicodec::bini_to_text_in_memory, bini},
        {inicodec::unscramble_in_memory, inicodec::unscramble_in_memory, scrambled},
        {inicodec::scramble_in_memory, inicodec::scramble_in_memory, text},
        {pack_source, pack_plain, text_of(bini)},
    };
    for (const auto& form : forms) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(form.input.data());
        const Outcome whole = run(form.from_memory, form.input);
        ASSERT_EQ(whole.result, INICODEC_OK);
        for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{4093}, std::size_t{7}}) {
            SCOPED_TRACE("reads of " + std::to_string(chunk) + " bytes");
            inicodec::MemorySource source(data, form.input.size(), chunk);
            MemoryOutput output;
            EXPECT_EQ(form.from_source(source, output), INICODEC_OK);
            EXPECT_TRUE(Bytes(reinterpret_cast<const char*>(output.data()), output.size()) == whole.bytes);
        }
        inicodec_test::FailingSource failing(data, form.input.size(), form.input.size() / 2, 4096);
        MemoryOutput output;
        EXPECT_EQ(form.from_source(failing, output), INICODEC_INPUT_ERROR);
    }
}

// ---- The plain references ---------------------------------------------------

// The scrambled text of `input` as the rules state it: read in text mode,
// each byte masked with its keystream byte, stored in text mode after the
// magic; -6 when a masked byte is 0x1A.
Outcome reference_scramble(const Bytes& input) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(input.data());
    inicodec_test::ByteVector masked = inicodec_test::text_mode_read(data, input.size());
    const inicodec::ScrambleKey key = inicodec::configured_scramble_key();
    for (std::size_t i = 0; i < masked.size(); ++i) {
        masked[i] = static_cast<std::uint8_t>(masked[i] ^ inicodec::keystream_byte(key, i));
        if (masked[i] == 0x1A) return {INICODEC_UNSCRAMBLABLE_TEXT, Bytes()};
    }
    const inicodec_test::ByteVector stored = inicodec_test::text_mode_write(masked);
    return {INICODEC_OK, "KVS1" + Bytes(stored.begin(), stored.end())};
}

Outcome reference_unscramble(const Bytes& input) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(input.data());
    inicodec_test::ByteVector body = inicodec_test::text_mode_read(data, input.size());
    body.erase(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(body.size() < 4 ? body.size() : 4));
    const inicodec::ScrambleKey key = inicodec::configured_scramble_key();
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<std::uint8_t>(body[i] ^ inicodec::keystream_byte(key, i));
    const inicodec_test::ByteVector stored = inicodec_test::text_mode_write(body);
    return {INICODEC_OK, Bytes(stored.begin(), stored.end())};
}

TEST(InMemoryReference, TextConversionsFollowTheTextModeRules) {
    std::vector<Bytes> texts = {Bytes(),
                                "\r",
                                "\n",
                                "\r\n",
                                "\r\r\n\n",
                                "a\x1A"
                                "b\r\n",
                                "\x1A",
                                awkward_text(),
                                generated_text(300000, 8),
                                "KVS1",
                                "KVS1\r\n\r\n"};
    // A CR LF pair across every boundary the 128 KiB read buffer can put between them.
    Bytes straddling(inicodec::kStreamBufferSize - 1, 'a');
    texts.push_back(straddling + "\r\n" + straddling + "\r\n");
    for (const Bytes& text : texts) {
        SCOPED_TRACE(text.size() < 40 ? text : std::to_string(text.size()) + " bytes");
        const Outcome scrambled = run(inicodec::scramble_in_memory, text);
        const Outcome expected_scrambled = reference_scramble(text);
        EXPECT_EQ(scrambled.result, expected_scrambled.result);
        EXPECT_TRUE(scrambled.bytes == expected_scrambled.bytes);
        const Outcome unscrambled = run(inicodec::unscramble_in_memory, text);
        EXPECT_EQ(unscrambled.result, INICODEC_OK);
        EXPECT_TRUE(unscrambled.bytes == reference_unscramble(text).bytes);
    }
}

TEST(InMemoryReference, BiniTextIsTheReferenceTextAtEveryCut) {
    const Bytes file = generated_bini(120000, 9);
    // Every cut of the header, then cuts through records and string block.
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0; cut <= 16; ++cut) cuts.push_back(cut);
    for (std::size_t cut = 17; cut < file.size(); cut += 997) cuts.push_back(cut);
    cuts.push_back(file.size());
    for (std::size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Bytes input = file.substr(0, cut);
        const inicodec_test::BiniText expected =
            inicodec_test::bini_to_text(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        const Outcome outcome = run(inicodec::bini_to_text_in_memory, input);
        ASSERT_EQ(outcome.result, expected.result);
        ASSERT_TRUE(outcome.bytes == Bytes(expected.text.begin(), expected.text.end()));
    }
}

// ---- The packer ---------------------------------------------------------------

struct ToldNote {
    inicodec::PackNoteKind kind;
    std::uint64_t line;
    bool operator==(const ToldNote& other) const { return kind == other.kind && line == other.line; }
};

void collect(void* context, const inicodec::PackNote& note) {
    static_cast<std::vector<ToldNote>*>(context)->push_back({note.kind, note.line});
}

TEST(InMemoryPack, TellsTheNotesTheFileFormTells) {
    // A heading not after a blank line, 256 values, a NUL at the end.
    Bytes text = "[a]\r\nb = 1\r\n[c]\r\nd = ";
    for (int i = 0; i < 256; ++i) text += (i == 0 ? "" : ", ") + std::to_string(i);
    text += "\r\n";
    inicodec::PackOptions verbose;
    for (const Bytes& input : {text, text + Bytes("e = \0\r\n", 7)}) {
        TempDir dir;
        write_file(dir / "input", input);
        std::vector<ToldNote> file_notes, memory_notes;
        const std::int32_t file_result =
            inicodec::pack_text_file((dir / "input").c_str(), (dir / "output").c_str(), collect, &file_notes, verbose);
        MemoryOutput bini;
        const std::int32_t result = inicodec::pack_in_memory(reinterpret_cast<const std::uint8_t*>(input.data()),
                                                             input.size(), bini, collect, &memory_notes, verbose);
        EXPECT_EQ(result, file_result);
        EXPECT_EQ(memory_notes, file_notes);
        EXPECT_GE(memory_notes.size(), 2u);
        EXPECT_EQ(Bytes(reinterpret_cast<const char*>(bini.data()), bini.size()),
                  result == INICODEC_OK ? read_file(dir / "output") : Bytes());
    }
}

TEST(InMemoryPack, TheTextOfThePackedTextComesBack) {
    for (const Bytes& text : {text_of(read_file(fs::path(INICODEC_EXAMPLES) / "window.bini")),
                              text_of(generated_bini(300000, 10)), Bytes("[only]\r\n\r\n")}) {
        const Outcome packed = run(pack_plain, text);
        ASSERT_EQ(packed.result, INICODEC_OK);
        const Outcome back = run(inicodec::bini_to_text_in_memory, packed.bytes);
        EXPECT_EQ(back.result, INICODEC_OK);
        EXPECT_TRUE(back.bytes == text);
    }
}

// ---- The output block --------------------------------------------------------

TEST(InMemoryOutput, GrowsKeepingItsBytesAndHandsTheBlockOver) {
    MemoryOutput output;
    EXPECT_EQ(output.size(), 0u);
    EXPECT_EQ(output.release(), nullptr);
    Bytes expected;
    for (std::size_t n = 0; n < 3000; ++n) {
        const Bytes piece(n % 97, static_cast<char>(n));
        ASSERT_TRUE(output.write(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
        expected += piece;
    }
    ASSERT_EQ(Bytes(reinterpret_cast<const char*>(output.data()), output.size()), expected);
    std::uint8_t* const block = output.release();
    EXPECT_EQ(output.size(), 0u);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(block), expected.size()), expected);
    std::free(block);
    // A write past what memory can hold is refused, and the refusal stays.
    const std::uint8_t byte = 'x';
    ASSERT_TRUE(output.write(&byte, 1));
    EXPECT_FALSE(output.write(&byte, SIZE_MAX));
    EXPECT_TRUE(output.out_of_memory());
    EXPECT_FALSE(output.write(&byte, 1));
    EXPECT_EQ(output.size(), 1u);
}

}  // namespace
