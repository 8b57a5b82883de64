// BINI as JSON packed back, at the format's limits and on failing inputs,
// outputs and paths.
#include "failing_io.h"
#include "json_testing.h"
#include "packer_testing.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace packer_test {
namespace {

// ---- The format's limits -------------------------------------------------

std::string entries_json(std::size_t count) {
    // The entries share the empty name, so the string block stays at three bytes ("s" and its NUL,
    // then one NUL) however large the count is. That leaves the entry count as the limit being
    // met.
    std::string json = "{\"sections\": [{\"name\": \"s\", \"entries\": [";
    for (std::size_t i = 0; i < count; ++i)
        json += i == 0 ? "{\"name\":\"\",\"values\":[]}" : ",{\"name\":\"\",\"values\":[]}";
    return json + "]}]}";
}

TEST(JsonPackerLimits, The65535thEntryAndThe255thValueFit) {
    const JsonPacked entries = pack_json(entries_json(65535));
    ASSERT_EQ(entries.result, INICODEC_OK) << entries.fault;
    // Header 12, section record 4, three bytes for each entry without values, "s" with its NUL 2,
    // the empty name 1: 196624 bytes.
    EXPECT_EQ(entries.bytes.size(), 12u + 4 + 65535u * 3 + 2 + 1);
    const JsonPacked more = pack_json(entries_json(65536));
    EXPECT_EQ(more.result, kJsonNotPackable);
    // Cuts off the line and column before the first colon. If the fault were empty, find would
    // give npos and substr would throw.
    EXPECT_EQ(more.fault.substr(more.fault.find(':')), ": a section holds at most 65535 entries");

    std::string values;
    for (int i = 0; i < 255; ++i) values += (i == 0 ? "" : ", ") + std::to_string(i);
    const JsonPacked full = pack_json(one_entry(values));
    ASSERT_EQ(full.result, INICODEC_OK) << full.fault;
    // Index 18 is the value count of the first entry: it follows the 12-byte header, the 4-byte
    // section record and the entry's 2-byte name offset.
    EXPECT_EQ(full.bytes[12 + 4 + 2], 255);
}

TEST(JsonPackerLimits, NamesFitUpTo65535AndStringsUpToTheOffsetLimit) {
    // Names of 9 bytes and a NUL: the 6554th starts at 65530, the 6555th past 65535.
    const auto names_json = [](int count) {
        std::string json = "{\"sections\": [{\"name\": \"s\", \"entries\": [";
        char name[16];
        for (int i = 0; i < count; ++i) {
            // Zero padding keeps the names at nine characters and distinct, so each adds exactly
            // ten bytes to the block.
            std::snprintf(name, sizeof name, "n%08d", i);
            json += std::string(i == 0 ? "" : ",\n") + "{\"name\": \"" + name + "\", \"values\": []}";
        }
        return json + "]}]}";
    };
    // "s" takes 2 bytes: names at 2 + 10 i, the 6554th (i = 6553) at 65532.
    EXPECT_EQ(pack_json(names_json(6554)).result, INICODEC_OK);
    EXPECT_EQ(pack_json(names_json(6555)).fault,
              "line 6555, column 10: the names (each once) pass the 16-bit offsets that reach them (64 KiB)");

    // A string may start right below the offset limit and end past it.
    const std::string two_strings = one_entry("\"" + std::string(40, 'y') + "\", \"abc\"");
    // Names "s", "k" (4 bytes), then the long one at 4 and "abc" at 45.
    EXPECT_EQ(pack_json(two_strings, limits(65536, 65535, 46)).result, INICODEC_OK);
    // "abc" starts at 4 + 41 = 45, which is below a limit of 46 but not below 45. Its column is
    // 26, where the values start, plus 42 for the quoted long string and 2 for the comma and
    // space.
    EXPECT_EQ(
        pack_json(two_strings, limits(65536, 65535, 45)).fault,
        "line 3, column 70: the strings pass the 32-bit offsets that reach them (4 GiB): this one starts past them");
}

// ---- Inputs, outputs and paths -------------------------------------------

TEST(JsonPackerIo, AFailingReadIsAnInputErrorWhereverItComes) {
    const std::string json = kWindowJson;
    // Steps of 13 bytes put the failure in many places, from the very first read to near the end.
    // The sink must stay empty, so output may not begin before the input has been read through.
    for (std::size_t good = 0; good < json.size(); good += 13) {
        inicodec_test::FailingSource source(reinterpret_cast<const std::uint8_t*>(json.data()), json.size(), good, 5);
        inicodec_test::MemorySink sink;
        inicodec::JsonFault fault;
        EXPECT_EQ(inicodec::pack_json(source, sink, fault), INICODEC_INPUT_ERROR) << "reads fail from " << good;
        EXPECT_TRUE(sink.bytes.empty());
    }
}

TEST(JsonPackerIo, AFailingOutputIsAnOutputError) {
    const std::string json = kWindowJson;
    // The file is 100 bytes long: 0 fails at once, 11 falls one byte short of the header, and 40
    // ends inside the 45 bytes of records.
    for (std::size_t limit : {0u, 11u, 40u}) {
        inicodec::MemorySource source(json.data(), json.size());
        inicodec_test::LimitedSink sink(limit);
        inicodec::JsonFault fault;
        EXPECT_EQ(inicodec::pack_json(source, sink, fault), INICODEC_OUTPUT_ERROR) << "the output holds " << limit;
    }
}

TEST(JsonPackerIo, FilesArePackedAndARefusalMakesNoFile) {
    const inicodec_test::TempDir dir;
    const std::string good = dir / "good.json", bad = dir / "bad.json", out = dir / "out.bini";
    inicodec_test::write_file(good, kWindowJson);
    inicodec_test::write_file(bad, "{\"sections\": [1]}");
    inicodec::JsonFault fault;
    ASSERT_EQ(inicodec::pack_json_file(good.c_str(), out.c_str(), fault), INICODEC_OK);
    const inicodec_test::Bytes packed = inicodec_test::read_file(out);
    EXPECT_TRUE(ByteVector(packed.begin(), packed.end()) == window_bini());

    const std::string never = dir / "never.bini";
    // The number 1 stands where a section's '{' belongs, at column 15, and the refusal must come
    // without the output file being created.
    EXPECT_EQ(inicodec::pack_json_file(bad.c_str(), never.c_str(), fault), kJsonNotPackable);
    EXPECT_FALSE(std::filesystem::exists(never));
    EXPECT_EQ(fault.line, 1u);
    EXPECT_EQ(fault.column, 15u);
    // Naming the input as the output has to be noticed before the output is opened for writing, or
    // the input would be lost. The next check reads it back unchanged.
    EXPECT_EQ(inicodec::pack_json_file(good.c_str(), good.c_str(), fault), INICODEC_SAME_FILE);
    EXPECT_EQ(inicodec_test::read_file(good), kWindowJson);
    EXPECT_EQ(inicodec::pack_json_file((dir / "missing.json").c_str(), never.c_str(), fault), INICODEC_INPUT_ERROR);
}

}  // namespace
}  // namespace packer_test
