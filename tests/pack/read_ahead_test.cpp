// Text INI back to BINI with the text read ahead on a second thread (which
// large texts get; here any text, in jobs from one byte up): the same
// result, the same bytes and the same notes in the same order as on one
// thread, for texts that pack, draw warnings, are refused, continue values
// over lines, follow a reference or are read twice; and failing reads and
// writes end it as they do on one thread. ThreadSanitizer runs these
// (scripts/check.d/45-tsan.sh).
#include "failing_io.h"
#include "packer_testing.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace packer_test {
namespace {

std::string describe(const std::vector<Note>& notes) {
    std::string told;
    for (const Note& note : notes) {
        told += std::to_string(static_cast<int>(note.kind)) + "@" + std::to_string(note.line) + " '" + note.text +
                "' [" + note.section + "] " + std::to_string(static_cast<int>(note.cause)) + "@" +
                std::to_string(note.cause_line) + (note.fatal ? " fatal" : "") + " n" +
                std::to_string(note.value_count) + " r" + std::to_string(note.reference_type) + " s" +
                std::to_string(note.stored_type) + " f" + std::to_string(note.first_line) + " " + note.types + "\n";
    }
    return told;
}

// One text with the options to pack it by. PackOptions holds a bare pointer to a reference's
// bytes, so those must outlive the case. The name also becomes the test's name, less all but its
// letters and digits, and must still differ from the others then.
struct AheadCase {
    const char* name;
    std::string text;
    PackOptions options;
};
// GoogleTest finds this by argument-dependent lookup and so prints the name, not a dump of the
// struct.
void PrintTo(const AheadCase& c, std::ostream* os) { *os << c.name; }

PackOptions strict() {
    PackOptions options;
    options.strict = true;
    return options;
}

PackOptions told_types() {
    PackOptions options;
    options.tell_value_types = true;
    return options;
}

// With no room to keep records, the packer has to make them again from a second reading of the
// text.
PackOptions reread() {
    PackOptions options;
    options.limits.records_in_memory = 0;
    return options;
}

// Lowers the name limit alone; 65535 entries and offsets up to 2^32 are far beyond these short
// texts. Values are read over lines where the text would not fit otherwise, so it is this limit
// that calls for it.
PackOptions multiline(std::uint32_t names) {
    PackOptions options = options_of(limits(names, 65535, 0x100000000u), true);
    return options;
}

// A string value holding LF, written over lines: read as entries, its later
// lines are names.
const std::string kValueOverLines =
    "[s]\r\nk = first\r\nsecond part\r\nthird part\r\nm = 1\r\n\r\n[t]\r\nn = 2\r\n\r\n";

// The last entry has 256 values, one more than the single byte that counts an entry's values in
// BINI can hold.
const std::string kSlips =
    "\xEF\xBB\xBF[s]\r\nscale = 2.5\r\nvolume=80\r\n; comment\r\nk = 80 \r\n[t]\r\n\r\n[s]\r\nm = 1, 1e3\r\n" +
    values_line(256, "v") + "\r\n";

std::vector<AheadCase> ahead_cases() {
    // The options point to it: it lasts for the whole run.
    static const ByteVector reference = pack("[s]\r\nk = 1, 2.000000, x\r\nm = 5\r\n\r\n").bytes;
    // A case need not pack: the test asks for equal outcomes, so refusals belong here as well. The
    // lowered limits are chosen to be passed: 50 entries against 40, and the names k0 to k49,
    // which take 10 * 3 + 40 * 4 = 190 bytes with their NULs, against 100. The NUL byte is joined
    // on as a counted string, since a plain literal would end at it.
    return {
        {"large text", large_text(), PackOptions()},
        {"large text, records made again", large_text(), reread()},
        {"slips of editing", kSlips, PackOptions()},
        {"slips of editing, strict", kSlips, strict()},
        {"stored types told", "[s]\r\nk = 1, 2.500000, x\r\n\r\n[t]\r\nm = -nan, y\r\n\r\n", told_types()},
        {"first heading over lines", "[a\r\nb]\r\nk = 1\r\n\r\n", PackOptions()},
        {"blank entries", "[s]\r\n\r\n\r\nk\r\n\r\n\r\n[t]\r\n\r\n", PackOptions()},
        {"NUL byte", "[s]\r\nk = 1\r\nm = a" + std::string(1, '\0') + "b\r\n\r\n", PackOptions()},
        {"text before a heading", "k = 1\r\n[s]\r\n\r\n", PackOptions()},
        {"too many entries", lines_of(50, "[s]\r\n", "k%d = 1\r\n"),
         options_of(limits(65536, 40, 0x100000000u), false)},
        {"names past their limit", lines_of(50, "[s]\r\n", "k%d = 1\r\n"),
         options_of(limits(100, 65535, 0x100000000u), false)},
        {"strings past their limit", lines_of(50, "[s]\r\n", "k = v%d\r\n"),
         options_of(limits(65536, 65535, 200), false)},
        {"values over lines", kValueOverLines, multiline(12)},
        {"values over lines, every line", kValueOverLines + "[u]\r\nk = a\r\nb = c\r\n\r\n", multiline(8)},
        {"values over lines, none fits", kValueOverLines, multiline(2)},
        {"with a reference", "[s]\r\nk = 01, 2, x\r\nm = 5.5\r\n\r\n[s]\r\nk = 3\r\n\r\n", like(reference)},
        {"with a reference, records made again", "[s]\r\nk = 01, 2, x\r\nm = 5.5\r\n\r\n", like(reference, reread())},
    };
}

class ReadAhead : public testing::TestWithParam<AheadCase> {};

TEST_P(ReadAhead, GivesWhatOneThreadGives) {
    const AheadCase& c = GetParam();
    const Packed alone = pack_with(c.text, c.options);
    for (std::size_t job : {1u, 64u, 4096u}) {
        // The braces give both values the type std::size_t, without which the list's type could
        // not be deduced.
        for (std::size_t chunk : {std::size_t{7}, SIZE_MAX}) {
            SCOPED_TRACE("jobs of " + std::to_string(job) + " bytes, read in pieces of " + std::to_string(chunk));
            PackOptions options = c.options;
            // From 0 bytes on, even the shortest text is read ahead.
            options.limits.read_ahead_from = 0;
            options.limits.read_ahead_job = job;
            const Packed ahead = pack_with(c.text, options, chunk);
            EXPECT_EQ(ahead.result, alone.result);
            // Compared inside EXPECT_TRUE so that a mismatch in a large text does not print both
            // byte vectors.
            EXPECT_TRUE(ahead.bytes == alone.bytes);
            EXPECT_EQ(describe(ahead.notes), describe(alone.notes));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ReadAhead, testing::ValuesIn(ahead_cases()),
                         [](const testing::TestParamInfo<AheadCase>& param) {
                             std::string name;
                             for (const char* p = param.param.name; *p != '\0'; ++p) {
                                 // The cast matters because std::isalnum is undefined for negative
                                 // char values.
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name;
                         });

TEST(ReadAheadFailures, AFailingReadOrWriteEndsItAsOnOneThread) {
    const std::string text = large_text();
    // Keeping no records forces the second reading; 64 MiB is far above the text's size of about
    // 849,000 bytes.
    for (std::size_t kept : {std::size_t{0}, std::size_t{64} << 20}) {
        PackOptions options;
        options.limits.records_in_memory = kept;
        options.limits.read_ahead_from = 0;
        options.limits.read_ahead_job = 512;
        // Failure at the very first read, early, midway, and within the closing line ends, when
        // nearly all the text has been read.
        for (std::size_t good : {std::size_t{0}, std::size_t{100}, text.size() / 2, text.size() - 3}) {
            SCOPED_TRACE("reads fail from " + std::to_string(good) + ", records kept up to " + std::to_string(kept));
            inicodec_test::FailingSource source(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), good,
                                                4096);
            inicodec_test::MemorySink sink;
            EXPECT_EQ(inicodec::pack_text(source, sink, nullptr, nullptr, options), INICODEC_INPUT_ERROR);
        }
        // Each room is too small for the result, whose one string of 300000 bytes alone exceeds
        // the largest, so the sink must run out at some point.
        for (std::size_t room : {std::size_t{0}, std::size_t{5000}, std::size_t{100000}}) {
            SCOPED_TRACE("room for " + std::to_string(room) + " bytes, records kept up to " + std::to_string(kept));
            inicodec::MemorySource source(text.data(), text.size());
            inicodec_test::LimitedSink sink(room);
            EXPECT_EQ(inicodec::pack_text(source, sink, nullptr, nullptr, options), INICODEC_OUTPUT_ERROR);
        }
    }
}

}  // namespace
}  // namespace packer_test
