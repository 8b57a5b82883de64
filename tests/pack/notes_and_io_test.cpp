// Text INI back to BINI: the notes about texts that pack all the same, in
// the order of the text, and failing inputs, outputs and paths.
#include "deadline.h"
#include "failing_io.h"
#include "packer_testing.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace packer_test {
namespace {

// ---- Notes ---------------------------------------------------------------

TEST(PackerNotes, MoreThan255ValuesLeaveTheRestInTheLastOne) {
    const std::string text = "[s]\r\nk = 1\r\n" + values_line(300, "v") + "w = x\r\n\r\n";
    const ByteVector bytes = expect_exact_round_trip(text);
    const Packed packed = pack(text);
    const std::vector<Note> notes = notes_of_kind(packed, PackNoteKind::values_past_255);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].line, 3u);
    // The entry "v": 255 values, the last a string holding "255, 256, ..., 300".
    const std::size_t entry_at = 12 + 4 + 8;
    ASSERT_GT(bytes.size(), entry_at + 3 + 255 * 5);
    EXPECT_EQ(bytes[entry_at + 2], 255);
    const std::uint8_t* last = bytes.data() + entry_at + 3 + 254 * 5;
    EXPECT_EQ(last[0], 3);
    std::uint32_t offset;
    std::memcpy(&offset, last + 1, sizeof offset);
    const auto block = static_cast<std::size_t>(bytes[8] | bytes[9] << 8);
    std::string rest;
    for (int i = 255; i <= 300; ++i) rest += std::to_string(i) + (i < 300 ? ", " : "");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + block + offset), rest);

    // Exactly 255 is no note, and the 255th is a number like the rest.
    const Packed exact = pack("[s]\r\n" + values_line(255, "v") + "\r\n");
    ASSERT_EQ(exact.result, INICODEC_OK);
    EXPECT_TRUE(notes_of_kind(exact, PackNoteKind::values_past_255).empty());
    EXPECT_EQ(exact.bytes[12 + 4 + 3 + 254 * 5], 1);
}

TEST(PackerNotes, AHeadingShapedLineNotAfterABlankIsAnEntry) {
    const std::string text = "[x\r\ny]\r\nk = 1\r\n[b]\r\nm\r\n\r\n[c]\r\n[d = 1]\r\n\r\n";
    expect_exact_round_trip(text);
    const Packed packed = pack(text);
    const std::vector<Note> notes = notes_of_kind(packed, PackNoteKind::heading_not_after_blank);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].line, 4u);
    EXPECT_EQ(notes[0].text, "[b]");
    EXPECT_EQ(notes[0].section, "x\ny");
    EXPECT_EQ(notes[1].line, 8u);
    EXPECT_EQ(notes[1].text, "[d = 1]");
    EXPECT_EQ(notes[1].section, "c");
    // One section holding three entries, and one holding one.
    ASSERT_GE(packed.bytes.size(), 16u);
    EXPECT_EQ(packed.bytes[14], 3);
}

TEST(PackerNotes, NotesComeInTheOrderOfTheTextAndAnErrorLast) {
    const std::string text = "[s]\r\nk = 007\r\n[t]\r\n" + values_line(256, "v") + "m = 1.5\r\n";
    const Packed packed = pack(text + "\r\n");
    ASSERT_EQ(packed.result, INICODEC_OK);
    ASSERT_EQ(packed.notes.size(), 4u);
    const PackNoteKind kinds[] = {PackNoteKind::numeric_looking_string, PackNoteKind::heading_not_after_blank,
                                  PackNoteKind::values_past_255, PackNoteKind::numeric_looking_string};
    const std::uint64_t lines[] = {2, 3, 4, 5};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(packed.notes[i].kind, kinds[i]);
        EXPECT_EQ(packed.notes[i].line, lines[i]);
    }

    // With values over lines, an entry's own notes come before the line
    // that continues it, and before a heading-shaped line after it.
    const Packed multiline =
        pack_multiline("[s]\r\nk = 007, x\r\nmore\r\n[h = 1]\r\nm = 1.5\r\n\r\n", limits(65536, 3, 0x100000000u));
    ASSERT_EQ(multiline.result, INICODEC_OK);
    const std::vector<Note> standing = standing_notes(multiline);
    const PackNoteKind multiline_kinds[] = {PackNoteKind::numeric_looking_string, PackNoteKind::lines_continue_values,
                                            PackNoteKind::heading_not_after_blank,
                                            PackNoteKind::numeric_looking_string};
    ASSERT_EQ(standing.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(standing[i].kind, multiline_kinds[i]);
        EXPECT_EQ(standing[i].line, i + 2);
    }

    // Whatever was told before it, the error comes last.
    const Packed refused = pack(text + "n = " + std::string(1, '\0') + "\r\n\r\n");
    EXPECT_EQ(refused.result, kTextNotPackable);
    ASSERT_FALSE(refused.notes.empty());
    EXPECT_EQ(refused.notes.back().kind, PackNoteKind::nul_byte);
    EXPECT_EQ(refused.notes.back().line, 6u);

    // No listener is fine.
    inicodec::MemorySource source(text.data(), text.size());
    inicodec_test::MemorySink sink;
    EXPECT_EQ(inicodec::pack_text(source, sink, nullptr, nullptr), INICODEC_OK);
    EXPECT_TRUE(sink.bytes == pack(text).bytes);
}

// ---- Failing inputs, outputs and paths -----------------------------------

const std::string kSmallText = "[Window]\r\ntitle = Main\r\nsize = 640, 480\r\nscale = 1.500000\r\nvisible\r\n\r\n";

TEST(PackerFailures, AFailingReadIsAnInputError) {
    for (std::size_t good = 0; good < kSmallText.size(); good += 3) {
        for (std::size_t chunk : {1u, 5u, 4096u}) {
            SCOPED_TRACE("reads fail from " + std::to_string(good) + ", pieces of " + std::to_string(chunk));
            inicodec_test::FailingSource source(reinterpret_cast<const std::uint8_t*>(kSmallText.data()),
                                                kSmallText.size(), good, chunk);
            inicodec_test::MemorySink sink;
            EXPECT_EQ(inicodec::pack_text(source, sink, nullptr, nullptr), INICODEC_INPUT_ERROR);
        }
    }
}

// Records not kept between the passes are made again from a second reading
// of the source: a source that fails only then.
class FailsWhenReadAgain final : public inicodec::ByteSource {
public:
    explicit FailsWhenReadAgain(const std::string& text) : inner_(text.data(), text.size(), 5000) {}
    std::ptrdiff_t read(std::uint8_t* dst, std::size_t capacity) override {
        if (read_again_) return -1;
        reads_started_ = true;
        return inner_.read(dst, capacity);
    }
    bool seek(std::uint64_t offset) override {
        read_again_ = read_again_ || reads_started_;
        return inner_.seek(offset);
    }
    bool size(std::uint64_t& out) override { return inner_.size(out); }

private:
    inicodec::MemorySource inner_;
    bool reads_started_ = false;
    bool read_again_ = false;
};

TEST(PackerFailures, AFailingReadIsAnInputErrorInEitherPass) {
    const std::string text = large_text();
    ASSERT_EQ(pack(text).result, INICODEC_OK);
    for (std::size_t kept : {0u, 100000u}) {
        SCOPED_TRACE("records kept up to " + std::to_string(kept) + " bytes");
        PackLimits reread;
        reread.records_in_memory = kept;
        FailsWhenReadAgain source(text);
        inicodec_test::MemorySink sink;
        EXPECT_EQ(inicodec::pack_text(source, sink, nullptr, nullptr, options_of(reread, false)), INICODEC_INPUT_ERROR);
    }
}

TEST(PackerFailures, AFullOutputIsAnOutputError) {
    for (const std::string& text : {kSmallText, large_text()}) {
        const Packed whole = pack(text);
        ASSERT_EQ(whole.result, INICODEC_OK);
        const std::size_t size = whole.bytes.size();
        for (std::size_t limit = 0; limit < size; limit += limit < 200 ? 1 : 4093) {
            for (std::size_t room : {limit, size - 1 - limit}) {
                SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
                inicodec::MemorySource source(text.data(), text.size());
                inicodec_test::LimitedSink sink(room);
                EXPECT_EQ(inicodec::pack_text(source, sink, nullptr, nullptr), INICODEC_OUTPUT_ERROR);
            }
        }
    }
}

// A text, and how much of it is read after the output failed.
class WatchedText final : public inicodec::ByteSource {
public:
    WatchedText(const std::string& text, const std::atomic<bool>& output_failed)
        : inner_(text.data(), text.size()), output_failed_(output_failed) {}
    std::ptrdiff_t read(std::uint8_t* dst, std::size_t capacity) override {
        const std::ptrdiff_t got = inner_.read(dst, capacity);
        if (output_failed_.load() && got > 0) read_after_failure += static_cast<std::size_t>(got);
        return got;
    }
    bool seek(std::uint64_t offset) override { return inner_.seek(offset); }
    bool size(std::uint64_t& out) override { return inner_.size(out); }
    std::size_t read_after_failure = 0;

private:
    inicodec::MemorySource inner_;
    const std::atomic<bool>& output_failed_;
};

// Records not kept between the passes are made again from a second reading
// of the text: a failed write stops that reading, whether the text's lines
// are entries or only section headings, instead of reading on to its end.
TEST(PackerFailures, AFailedWriteStopsTheSecondReading) {
    std::string headings, entries;
    while (headings.size() < (std::size_t{2} << 20)) headings += "[s]\r\n\r\n";
    while (entries.size() < (std::size_t{2} << 20)) entries += "[s]\r\nk = 1, 2\r\n\r\n";
    inicodec::PackOptions reread;
    reread.limits.records_in_memory = 0;
    for (const std::string* text : {&headings, &entries}) {
        SCOPED_TRACE(text == &headings ? "headings alone" : "entries");
        inicodec_test::FullSink sink;
        WatchedText source(*text, sink.refused);
        EXPECT_EQ(inicodec::pack_text(source, sink, nullptr, nullptr, reread), INICODEC_OUTPUT_ERROR);
        EXPECT_TRUE(sink.refused.load());
        EXPECT_LE(source.read_after_failure, std::size_t{256} << 10);  // a read buffer or two, not the text
    }
}

#ifdef __linux__
// The path form into a full disk: an output error, and no hang.
TEST(PackerFiles, AFullDiskIsAnOutputError) {
    inicodec_test::TempDir dir;
    const std::string input = dir / "in.ini";
    inicodec_test::write_file(input, large_text());
    const std::int32_t result = inicodec_test::returns_within_deadline("packing into /dev/full", [&] {
        return inicodec::pack_text_file(input.c_str(), "/dev/full", nullptr, nullptr);
    });
    EXPECT_EQ(result, INICODEC_OUTPUT_ERROR);
}
#endif

TEST(PackerFiles, PathsPackOrFailWithoutTouchingWhatTheyMustNot) {
    namespace fs = std::filesystem;
    inicodec_test::TempDir dir;
    const std::string input = dir / "in.ini", output = dir / "out.bini";
    inicodec_test::write_file(input, kSmallText);
    const ByteVector expected = pack(kSmallText).bytes;

    EXPECT_EQ(inicodec::pack_text_file(input.c_str(), output.c_str(), nullptr, nullptr), INICODEC_OK);
    EXPECT_TRUE(bytes_of(inicodec_test::read_file(output)) == expected);
    // Over an existing, longer file.
    inicodec_test::write_file(output, std::string(500, 'z'));
    EXPECT_EQ(inicodec::pack_text_file(input.c_str(), output.c_str(), nullptr, nullptr), INICODEC_OK);
    EXPECT_TRUE(bytes_of(inicodec_test::read_file(output)) == expected);

    // One file under two names is refused and left as it was.
    fs::create_hard_link(input, dir / "link.ini");
    for (const std::string& same : {input, (dir.path() / "." / "in.ini").string(), dir / "link.ini"}) {
        SCOPED_TRACE(same);
        EXPECT_EQ(inicodec::pack_text_file(input.c_str(), same.c_str(), nullptr, nullptr), INICODEC_SAME_FILE);
        EXPECT_EQ(inicodec_test::read_file(input), kSmallText);
    }

    const std::string missing = dir / "missing.ini", created = dir / "never.bini";
    EXPECT_EQ(inicodec::pack_text_file(missing.c_str(), created.c_str(), nullptr, nullptr), INICODEC_INPUT_ERROR);
    EXPECT_EQ(inicodec::pack_text_file(dir.path().string().c_str(), created.c_str(), nullptr, nullptr),
              INICODEC_INPUT_ERROR);
    EXPECT_FALSE(fs::exists(created));
    const std::string no_folder = dir / "no/such/folder.bini";
    EXPECT_EQ(inicodec::pack_text_file(input.c_str(), no_folder.c_str(), nullptr, nullptr), INICODEC_OUTPUT_ERROR);

    // A text that cannot be packed creates nothing and leaves an old output alone.
    const std::string bad = dir / "bad.ini";
    inicodec_test::write_file(bad, "k = 1\r\n[s]\r\n\r\n");
    std::vector<Note> notes;
    EXPECT_EQ(inicodec::pack_text_file(bad.c_str(), created.c_str(), collect_note, &notes), kTextNotPackable);
    EXPECT_FALSE(fs::exists(created));
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().kind, PackNoteKind::text_before_heading);
    EXPECT_EQ(inicodec::pack_text_file(bad.c_str(), output.c_str(), nullptr, nullptr), kTextNotPackable);
    EXPECT_TRUE(bytes_of(inicodec_test::read_file(output)) == expected);
}

}  // namespace
}  // namespace packer_test
