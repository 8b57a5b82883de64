// The packer's line reader and entry splitting on random bytes: lines end
// where LF does (a CR before it dropped), in any read size and in lines
// longer than the reader's buffer; and the entries, names and values found
// from the reader's marks are those the plain byte search finds.
#include "data_gen.h"
#include "frame/byte_io.h"
#include "pack/text_grammar.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using inicodec::MemorySource;
using inicodec::packing::EntryLine;
using inicodec::packing::Line;
using inicodec::packing::LineReader;
using inicodec::packing::MarkedBytes;
using inicodec_test::Random;

constexpr MarkedBytes kUnmarked{nullptr, nullptr};

// The bytes the grammar and the line reader look for but LF, with some they
// do not.
constexpr std::uint8_t kAlphabet[] = {' ', ' ', ' ', '=', '=', ',', ',', '\r', 'a', 'b', '\0', 0x1A, 0xFF, '\t'};

// Bytes of one line.
std::string random_bytes(Random& random, std::size_t size) {
    std::string bytes;
    while (bytes.size() < size) {
        // Now and then a separator whole, so that many lines hold several.
        const std::uint32_t pick = random.below(sizeof kAlphabet + 3);
        if (pick == sizeof kAlphabet) {
            bytes += " = ";
        } else if (pick > sizeof kAlphabet) {
            bytes += ", ";
        } else {
            bytes += static_cast<char>(kAlphabet[pick]);
        }
    }
    return bytes;
}

// Lines of 0 to a few hundred bytes, some ending in CR LF, some in LF, some
// in CR CR LF, the last one at times without a line end.
std::string random_text(Random& random, std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        const std::uint32_t shape = random.below(10);
        text += random_bytes(random, shape < 7 ? random.below(40) : random.below(300));
        if (i + 1 == lines && random.below(2) == 0) break;
        text += random.below(3) == 0 ? "\n" : random.below(4) == 0 ? "\r\r\n" : "\r\n";
    }
    return text;
}

// The lines of `text` as the reader's contract gives them.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', begin)) {
        std::size_t end = at;
        if (end > begin && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(begin, end - begin));
        begin = at + 1;
    }
    if (begin < text.size()) lines.push_back(text.substr(begin));
    return lines;
}

std::string text_of(const Line& line) { return std::string(reinterpret_cast<const char*>(line.data), line.size); }

// Where a piece of the line starts and how long it is, against its line.
std::string place_of(const Line& piece, const Line& line) {
    return std::to_string(piece.data - line.data) + "+" + std::to_string(piece.size);
}

std::string describe(const EntryLine& entry, const Line& line) {
    std::string told = "name " + place_of(entry.name, line) + (entry.rest_in_last ? " rest" : "") + " values";
    for (std::size_t i = 0; i < entry.value_count; ++i) told += " " + place_of(entry.values[i], line);
    return told;
}

std::string describe_values(const Line* values, std::size_t count, bool rest_in_last, const Line& line) {
    std::string told = rest_in_last ? "rest" : "";
    for (std::size_t i = 0; i < count; ++i) told += " " + place_of(values[i], line);
    return told;
}

// Reads `text` in reads of at most `chunk` bytes, twice (the second time
// after rewind), and checks every line and its splitting.
void check_reading(const std::string& text, std::size_t chunk) {
    const std::vector<std::string> expected = lines_of(text);
    MemorySource source(text.data(), text.size(), chunk);
    LineReader reader(source);
    ASSERT_TRUE(reader.has_memory());
    static EntryLine marked_entry, plain_entry;  // large: off the stack
    Line marked_values[inicodec::kMaxValuesPerEntry];
    Line plain_values[inicodec::kMaxValuesPerEntry];
    for (int reading = 0; reading < 2; ++reading) {
        std::size_t count = 0;
        Line line{};
        LineReader::Next next;
        while ((next = reader.next(line)) == LineReader::Next::line) {
            ASSERT_LT(count, expected.size());
            ASSERT_EQ(text_of(line), expected[count]) << "line " << count + 1 << ", reads of " << chunk;
            ++count;
            const MarkedBytes marks = reader.marks();
            const std::uint8_t* const separator = find_name_separator(line);
            ASSERT_EQ(find_name_separator(line, marks), separator) << "line " << count;
            split_entry(line, separator, count, marked_entry, marks);
            split_entry(line, separator, count, plain_entry, kUnmarked);
            ASSERT_EQ(describe(marked_entry, line), describe(plain_entry, line)) << "line " << count;
            // A line continuing a value is split whole, into what room is left.
            for (const std::size_t most : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{255}}) {
                bool marked_rest = false, plain_rest = true;
                const std::size_t marked_count =
                    split_values(line.data, line.data + line.size, marked_values, most, marked_rest, marks);
                const std::size_t plain_count =
                    split_values(line.data, line.data + line.size, plain_values, most, plain_rest, kUnmarked);
                ASSERT_EQ(describe_values(marked_values, marked_count, marked_rest, line),
                          describe_values(plain_values, plain_count, plain_rest, line))
                    << "line " << count << ", at most " << most;
            }
        }
        ASSERT_EQ(next, LineReader::Next::end);
        EXPECT_EQ(count, expected.size()) << "reads of " << chunk;
        ASSERT_TRUE(reader.rewind());
    }
}

TEST(TextScan, RandomLinesInAnyReadSize) {
    Random random(20240611);
    for (int round = 0; round < 300; ++round) {
        const std::string text = random_text(random, 1 + random.below(60));
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{333}, SIZE_MAX}) {
            check_reading(text, chunk);
            if (HasFatalFailure()) return;
        }
    }
}

// Past the buffer's size, so that the reader moves lines to the front of
// its buffer and grows the buffer for lines longer than it, which hold far
// more than 255 values.
TEST(TextScan, LinesLongerThanTheBuffer) {
    Random random(7);
    const std::size_t buffer = inicodec::packing::kLineBufferSize;
    std::string text = random_text(random, 2000);
    text += random_bytes(random, buffer + 1000) + "\r\n";
    text += random_text(random, 3000);
    text += random_bytes(random, 3 * buffer) + "\n";
    text += random_text(random, 100);
    ASSERT_GT(text.size(), 5 * buffer);
    for (const std::size_t chunk : {std::size_t{4093}, std::size_t{65536}, SIZE_MAX}) check_reading(text, chunk);
}

}  // namespace
