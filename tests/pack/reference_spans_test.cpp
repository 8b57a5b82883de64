// Text INI back to BINI with a reference whose text does not read back as
// its records: headings and entries written over lines (a name or a string
// value holds LF), strings holding ", " that read as more values. An edit
// elsewhere leaves each of them as the reference holds it, in every reading
// and with the text read ahead; an edited one reads as it looks; and
// reading ahead for one stops as the reading does.
#include "bini_files.h"
#include "packer_testing.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace packer_test {
namespace {

// The records of a BINI file, as readable lines: each section and entry
// with its name, each value with its type and its text or number.
std::string records_of(const ByteVector& bini) {
    const auto u16 = [&bini](std::size_t at) { return static_cast<unsigned>(bini[at] | bini[at + 1] << 8); };
    const auto u32 = [&u16](std::size_t at) {
        return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    };
    if (bini.size() < 12) return "not BINI";
    const std::size_t block = u32(8);
    const auto string_at = [&](std::uint32_t offset) {
        return std::string(reinterpret_cast<const char*>(bini.data()) + block + offset);
    };
    std::string out;
    for (std::size_t at = 12; at < block;) {
        const unsigned entries = u16(at + 2);
        out += "[" + string_at(u16(at)) + "]\n";
        at += 4;
        for (unsigned e = 0; e < entries; ++e) {
            const unsigned values = bini[at + 2];
            out += "  " + string_at(u16(at)) + ":";
            at += 3;
            for (unsigned v = 0; v < values; ++v, at += 5) {
                const std::uint32_t datum = u32(at + 1);
                out += bini[at] == 3 ? " s'" + string_at(datum) + "'"
                                     : " " + std::to_string(bini[at]) + ":" + std::to_string(datum);
            }
            out += "\n";
        }
    }
    return out;
}

// Replaces the first `from` in `text` by `to`.
std::string edited(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

struct SpanCase {
    const char* name;
    std::vector<Section> reference;
    std::string from, to;           // the edit, in the reference's text
    std::vector<Section> expected;  // the records the edited text packs to
};
void PrintTo(const SpanCase& c, std::ostream* os) { *os << c.name; }

const Entry kVolume{"volume", {integer(5)}};
const Entry kLouder{"volume", {integer(6)}};
const Entry kAfter{"after", {integer(1)}};

std::vector<SpanCase> span_cases() {
    const Entry equals{"msg", {str("line one\nline two = x")}};
    const Entry heading{"msg", {str("a\n\n[t]")}};
    const Entry name{"first\nsecond", {integer(7)}};
    const Entry before{"k", {str("a\nb"), integer(5), real(2.5f)}};
    const Entry second{"note", {str("p\nq = 2")}};
    const Entry blank{"blank", {str("\n")}};
    const Entry comma{"k", {str("a, b")}};
    const Entry commas{"k", {integer(1), str("x, y, "), real(2.5f), str(", z")}};
    const Entry both{"msg", {str("p, q\nr = s, t")}};
    return {
        {"a string whose later line holds ' = '",
         {{"s", {kVolume, equals, kAfter}}},
         "volume = 5",
         "volume = 6",
         {{"s", {kLouder, equals, kAfter}}}},
        {"a string whose later lines are a blank line and a heading",
         {{"s", {kVolume, heading, kAfter}}, {"u", {kAfter}}},
         "volume = 5",
         "volume = 6",
         {{"s", {kLouder, heading, kAfter}}, {"u", {kAfter}}}},
        {"a string that is an LF alone",
         {{"s", {kVolume, blank, kAfter}}},
         "volume = 5",
         "volume = 6",
         {{"s", {kLouder, blank, kAfter}}}},
        {"a name holding LF", {{"s", {kVolume, name}}}, "volume = 5", "volume = 6", {{"s", {kLouder, name}}}},
        {"a string holding LF before other values",
         {{"s", {before, kVolume}}},
         "volume = 5",
         "volume = 6",
         {{"s", {before, kLouder}}}},
        {"two such entries one after the other",
         {{"s", {equals, second, kVolume}}},
         "volume = 5",
         "volume = 6",
         {{"s", {equals, second, kLouder}}}},
        {"a section name holding LF",
         {{"s", {kVolume}}, {"b\nc", {kAfter}}},
         "volume = 5",
         "volume = 6",
         {{"s", {kLouder}}, {"b\nc", {kAfter}}}},
        {"a string holding ', '", {{"s", {kVolume, comma}}}, "volume = 5", "volume = 6", {{"s", {kLouder, comma}}}},
        {"strings holding ', ' among other values",
         {{"s", {commas, kVolume}}},
         "volume = 5",
         "volume = 6",
         {{"s", {commas, kLouder}}}},
        {"a string holding ', ' and LF",
         {{"s", {kVolume, both}}},
         "volume = 5",
         "volume = 6",
         {{"s", {kLouder, both}}}},
        {"a string holding ', ' edited: its values read as they look",
         {{"s", {kVolume, comma}}},
         "a, b",
         "a, c",
         {{"s", {kVolume, {"k", {str("a"), str("c")}}}}}},
        {"an edit inside the string: its lines read as they look",
         {{"s", {kVolume, equals, kAfter}}},
         "line two = x",
         "line two = y",
         {{"s", {kVolume, {"msg", {str("line one")}}, {"line two", {str("y")}}, kAfter}}}},
        {"an entry added between the string's lines",
         {{"s", {kVolume, equals, kAfter}}},
         "line one\r\n",
         "line one\r\nadded = 3\r\n",
         {{"s", {kVolume, {"msg", {str("line one")}}, {"added", {integer(3)}}, {"line two", {str("x")}}, kAfter}}}},
    };
}

class ReferenceSpans : public testing::TestWithParam<SpanCase> {};

TEST_P(ReferenceSpans, AnEditElsewhereLeavesThemAsTheReferenceHoldsThem) {
    const SpanCase& c = GetParam();
    const ByteVector reference = build_bini(c.reference);
    const std::string text = edited(decode(reference), c.from, c.to);
    const std::string expected = records_of(build_bini(c.expected));
    for (const bool multiline : {false, true}) {
        for (const std::size_t ahead : {SIZE_MAX, std::size_t{0}}) {
            SCOPED_TRACE(std::string(multiline ? "values over lines allowed" : "lines as entries") +
                         (ahead == 0 ? ", read ahead" : ""));
            PackOptions options = like(reference);
            options.multiline_values = multiline;
            options.limits.read_ahead_from = ahead;
            options.limits.read_ahead_job = 7;
            const Packed packed = pack_with(text, options, 5);
            ASSERT_EQ(packed.result, INICODEC_OK);
            EXPECT_EQ(records_of(packed.bytes), expected);
            EXPECT_EQ(decode(packed.bytes), text);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ReferenceSpans, testing::ValuesIn(span_cases()),
                         [](const testing::TestParamInfo<SpanCase>& param) {
                             std::string name;
                             for (const char* p = param.param.name; *p != '\0'; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name;
                         });

// A text packed like its own packing gives that packing's bytes, where the
// lines of a text the reference wrote over lines come again elsewhere, as
// other entries or another heading: those are read as they were.
TEST(ReferenceSpansPlaces, LinesMetAgainElsewhereStayWhatTheyWere) {
    const std::vector<std::string> texts = {
        std::string("[a\r\n]\n\v\r\n\x0f\n[a\r\n]\n\v\r\n\x0f\n["),  // the first heading's lines as entries
        "[a\r\nb]\r\nk = 1\r\n\r\n[a\r\nb]\r\n\r\n",                 // and after a blank line
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const Packed packed = pack(text);
        ASSERT_EQ(packed.result, INICODEC_OK);
        for (const bool multiline : {false, true}) {
            PackOptions options = like(packed.bytes);
            options.multiline_values = multiline;
            EXPECT_TRUE(pack_with(text, options).bytes == packed.bytes);
        }
    }
    // An entry over lines, its lines met again in another section as entries.
    const ByteVector reference = build_bini({{"s", {{"msg", {str("one\ntwo = x")}}}}, {"t", {kVolume}}});
    const std::string text = decode(reference) + "[u]\r\nmsg = one\r\ntwo = x\r\n\r\n";
    const Packed packed = pack_with(text, like(reference));
    ASSERT_EQ(packed.result, INICODEC_OK);
    EXPECT_EQ(records_of(packed.bytes), records_of(build_bini({{"s", {{"msg", {str("one\ntwo = x")}}}},
                                                               {"t", {kVolume}},
                                                               {"u", {{"msg", {str("one")}}, {"two", {str("x")}}}}})));
}

// The lines read ahead for a text over lines end where the reading does: a
// NUL byte among them is the fault of its own line, after the lines before
// it; the text's end or a failed read ends the walk as without a reference.
TEST(ReferenceSpansReadingAhead, StopsAsTheReadingDoes) {
    const ByteVector reference = build_bini({{"s", {kVolume, {"msg", {str("one\ntwo\nthree")}}, kAfter}}});
    const std::string text = decode(reference);
    const std::vector<std::string> texts = {
        edited(text, "two", std::string("t\0o", 3)),  // a NUL byte on the string's second line
        text.substr(0, text.find("two")),             // the text ends after its first line
        text.substr(0, text.find("three") + 3),       // within its last line
    };
    for (const std::string& cut : texts) {
        SCOPED_TRACE(cut);
        const Packed alone = pack_with(cut, PackOptions());
        const Packed guided = pack_with(cut, like(reference), 3);
        EXPECT_EQ(guided.result, alone.result);
        EXPECT_TRUE(guided.bytes == alone.bytes);
        ASSERT_EQ(guided.notes.size(), alone.notes.size());
        for (std::size_t i = 0; i < alone.notes.size(); ++i) {
            EXPECT_EQ(guided.notes[i].kind, alone.notes[i].kind);
            EXPECT_EQ(guided.notes[i].line, alone.notes[i].line);
        }
    }
}

}  // namespace
}  // namespace packer_test
