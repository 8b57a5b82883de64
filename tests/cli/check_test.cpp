// test (-t): damaged files named with their fault's cause and byte, what
// passes and what -v tells of it, text files with --ini, folders with -r,
// the summary and exit status, and that nothing is ever written.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using inicodec_test::bini;
using inicodec_test::bini_header;
using inicodec_test::Bytes;
using inicodec_test::CliTest;
using inicodec_test::Content;
using inicodec_test::content_of;
using inicodec_test::entry;
using inicodec_test::int_value;
using inicodec_test::Invocation;
using inicodec_test::read_file;
using inicodec_test::Result;
using inicodec_test::section;
using inicodec_test::string_value;
using inicodec_test::Strings;
using inicodec_test::u32;
using inicodec_test::u8;
using inicodec_test::write_file;

// Two sections, the second of three entries, the third of which holds a
// string offset far past a string block of 512 bytes.
Bytes offset_past_the_block() {
    Strings strings;
    const std::uint32_t a = strings.add("A");
    const std::uint32_t b = strings.add("B");
    const std::uint32_t key = strings.add("key");
    // Pads the block to exactly 512 bytes, the size the expected message quotes, so offset 70123
    // lies past its end while the offsets added above stay inside it.
    strings.block.resize(512, 'x');
    // The byte positions follow from the record sizes: a 12-byte header, 4 bytes for a section, 3
    // for an entry, 5 for a value. Section 1 takes 4 + 3 + 5 bytes, so section 2 starts at 24; its
    // first entry and value end at 36, the empty entry 2 at 39, and entry 3 with its first value
    // at 47. Byte 47 is in the expected messages, so adding or resizing a record here means
    // changing them too.
    const Bytes records = section(a, 1) + entry(key, 1) + int_value(1) +       // 12 section 1
                          section(b, 3) + entry(key, 1) + int_value(2) +       // 24 section 2
                          entry(key, 0) +                                      // 36 entry 2
                          entry(key, 2) + int_value(3) + string_value(70123);  // 39 entry 3; 47 its value 2
    return bini(records, strings.block);
}

// Every name in a folder and below, to tell that nothing was written.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    // Folders and links are listed as well as regular files, so even an empty folder left behind
    // would show. The iterator does not follow symbolic links by default, so a link counts as one
    // name.
    for (const auto& item : fs::recursive_directory_iterator(folder)) names.push_back(item.path().string());
    return names;
}

// The files every case of the table reads, made afresh for each test in the folder CliTest
// provides. Most have one fault each, so that the message can be matched to the exact byte or
// line.
class Testing : public CliTest {
protected:
    void SetUp() override {
        // Must come first: it clears what an earlier run left and creates dir_, which would
        // otherwise wipe the files written below.
        CliTest::SetUp();
        // The verbose cases quote this example's counts and its size of 85 bytes, so a change to
        // the example changes their expected text.
        write_file(dir_ / "w.bini", content_of(Content::window_bini));
        // 23 bytes, as the verbose case expects: 4 of "KVS1" and 19 of text, whose line ends are
        // LF alone in the scrambled form.
        write_file(dir_ / "n.kvs", content_of(Content::notes_scrambled));
        write_file(dir_ / "w.ini", content_of(Content::window_ini));
        write_file(dir_ / "readme.txt", content_of(Content::readme));
        write_file(dir_ / "offset.bini", offset_past_the_block());
        // The string block from byte 20, inside the records: the section is read whole all the same.
        write_file(dir_ / "short.bini", bini_header(20) + section(0, 1) + entry(0, 2) + int_value(1) + u8(1));
        // The value record starts at byte 19, after 12 of header, 4 of section and 3 of entry, and
        // its type 9 is the fault reported there. The length 2 is given because a plain literal
        // would end at its NUL.
        write_file(dir_ / "type.bini", bini(section(0, 1) + entry(0, 1) + u8(9) + u32(0), Bytes("S\0", 2)));
        // A complete 12-byte header, so the version number at byte 4 is what gets reported and not
        // a file cut short.
        write_file(dir_ / "v2.bini", inicodec_test::kBiniVersion2);
        write_file(dir_ / "heading.ini", "[a]\nx = 1\n[b]\n");
        // The explicit length keeps the NUL and what follows it: 4 bytes of heading line, 4 of "x
        // = ", the NUL and the line end make 10.
        write_file(dir_ / "nul.ini", Bytes("[a]\nx = \0\n", 10));
        // Folders: a good file, a damaged one, one that is neither, a hidden
        // temporary of a killed run (never removed by a test), a symbolic link.
        write_file(dir_ / "tree/w.bini", content_of(Content::window_bini));
        // One level down, so that it is found only if -r goes into subfolders.
        write_file(dir_ / "tree/sub/offset.bini", offset_past_the_block());
        write_file(dir_ / "tree/sub/readme.txt", content_of(Content::readme));
        // Passed over without a word, even with -v, and left out of the counts: the 2 skipped in
        // the folder cases are the link and readme.txt.
        write_file(dir_ / "tree/.w.bini.inicodec-999999999-1.tmp", "left by a killed run");
        // The target is relative to the link's own folder, so it leads to tree/w.bini. Without
        // --follow-symlinks it is skipped; with it the file behind it is good, and the damaged one
        // still sets exit status 1.
        fs::create_symlink("w.bini", dir_ / "tree/link.bini");
    }
};

TEST_F(Testing, ChecksAndWritesNothing) {
    // Shared by the cases that name offset.bini directly. The folder cases spell the message out,
    // since there the path begins with tree/sub/.
    const std::string offset =
        "inicodec: offset.bini: string offset 70123 past the string block of 512 bytes at value 2 "
        "of entry 3 of section 2 (byte 47)\n";
    // Exit status 0 means that all files passed, 1 that at least one failed, and 2 a usage error.
    // A single named file gets no summary line, while several files or a folder do unless -q is
    // given. The list of files left is empty throughout, because the loop below compares the whole
    // folder instead.
    const Invocation cases[] = {
        {"GoodFiles", "test w.bini n.kvs", 0, "", "inicodec: 2 ok, 0 failed\n", {}},
        {"OneGoodFileSaysNothing", "test w.bini", 0, "", "", {}},
        {"ShortForm", "-t w.bini", 0, "", "", {}},
        {"VerboseTellsWhatEachHolds",
         "-tv w.bini n.kvs",
         0,
         "w.bini: ok (BINI: 1 section, 4 entries, 6 strings, 85 bytes)\nn.kvs: ok (scrambled text: 23 bytes)\n",
         "inicodec: 2 ok, 0 failed\n",
         {}},
        {"OffsetPastTheBlock", "test offset.bini", 1, "", offset, {}},
        {"RecordCutShort",
         "test short.bini",
         1,
         "",
         "inicodec: short.bini: value record cut short: the file ends after 1 of its 5 bytes at value 2 of entry 1 of "
         "section 1 (byte 24)\n",
         {}},
        {"UnknownValueType",
         "test type.bini",
         1,
         "",
         "inicodec: type.bini: value type 9 (not 1, 2 or 3) at value 1 of entry 1 of section 1 (byte 19)\n",
         {}},
        {"OtherVersion", "test v2.bini", 1, "", "inicodec: v2.bini: BINI version 2, not 1 (byte 4)\n", {}},
        {"FailuresAndGoodFilesCounted",
         "-t w.bini offset.bini n.kvs",
         1,
         "",
         offset + "inicodec: 2 ok, 1 failed\n",
         {}},
        {"QuietKeepsFailuresOnly", "-tq w.bini offset.bini", 1, "", offset, {}},
        // A text named without --ini is no file to test.
        {"TextNamedWithoutIni",
         "test readme.txt",
         1,
         "",
         "inicodec: readme.txt: not a BINI or scrambled file (add --ini to check it as text INI)\n",
         {}},
        {"TextWithIni",
         "test --ini -v w.ini",
         0,
         "w.ini: ok (text INI: 1 section, 4 entries, 6 strings, 70 bytes; 85 bytes as BINI)\n",
         "",
         {}},
        {"TextWarningsTold",
         "test --ini heading.ini",
         0,
         "",
         "inicodec: heading.ini: line 3: `[b]` does not follow a blank line, so it is an entry of section [a]\n",
         {}},
        {"TextWarningsFailWithStrict",
         "test --ini --strict heading.ini",
         1,
         "",
         "inicodec: heading.ini: line 3: `[b]` does not follow a blank line, so it is an entry of section [a] (an "
         "error "
         "with --strict)\n",
         {}},
        {"TextWarningsNotWithQuiet", "test --ini -q heading.ini", 0, "", "", {}},
        // The summary counts the files that were told of, so that a warning
        // among a hundred files is not lost above it.
        {"TextWarningsCounted",
         "test --ini heading.ini w.ini w.bini",
         0,
         "",
         "inicodec: heading.ini: line 3: `[b]` does not follow a blank line, so it is an entry of section [a]\n"
         "inicodec: 3 ok (1 with warnings), 0 failed\n",
         {}},
        {"TextRefused",
         "test --ini nul.ini readme.txt",
         1,
         "",
         "inicodec: nul.ini: line 2: a NUL byte\ninicodec: readme.txt: line 1: text before the first heading\n"
         "inicodec: 0 ok, 2 failed\n",
         {}},
        {"BiniAndScrambledWithIni", "test --ini w.bini n.kvs", 0, "", "inicodec: 2 ok, 0 failed\n", {}},
        // Folders: texts, links and hidden files passed over (listed with -v).
        {"Folder",
         "test -r tree",
         1,
         "",
         "inicodec: tree/sub/offset.bini: string offset 70123 past the string block of 512 bytes at value 2 of entry 3 "
         "of "
         "section 2 (byte 47)\ninicodec: 1 ok, 2 skipped, 1 failed\n",
         {}},
        {"FolderVerbose",
         "test -rv tree",
         1,
         "tree/w.bini: ok (BINI: 1 section, 4 entries, 6 strings, 85 bytes)\n",
         "inicodec: tree/link.bini: a symbolic link, not followed (add --follow-symlinks) (skipped)\n"
         "inicodec: tree/sub/offset.bini: string offset 70123 past the string block of 512 bytes at value 2 of entry 3 "
         "of "
         "section 2 (byte 47)\ninicodec: tree/sub/readme.txt: not a BINI or scrambled file (skipped; --ini checks text "
         "INI files)\ninicodec: 1 ok, 2 skipped, 1 failed\n",
         {}},
        {"FolderFollowingLinks",
         "test -rq --follow-symlinks tree",
         1,
         "",
         "inicodec: tree/sub/offset.bini: string offset 70123 past the string block of 512 bytes at value 2 of entry 3 "
         "of "
         "section 2 (byte 47)\n",
         {}},
        {"FolderWithoutRecursion",
         "test tree",
         1,
         "",
         "inicodec: tree: is a folder (add -r to check the files in it)\n",
         {}},
        {"MissingFile", "test nosuch.bini", 1, "", "inicodec: nosuch.bini: no such file or folder\n", {}},
        // Usage errors.
        {"NoFile", "test", 2, "", inicodec_test::usage("no file given to test"), {}},
        {"NotStandardInput",
         "test -",
         2,
         "",
         inicodec_test::usage("test reads named files, not standard input (-); a file named - is ./-"),
         {}},
        {"NoOutputOptions", "test -o out w.bini", 2, "", inicodec_test::usage("option -o does not go with test"), {}},
        {"NoEditorOption",
         "test --editor vi w.bini",
         2,
         "",
         inicodec_test::usage("option --editor does not go with test"),
         {}},
        {"IniNotForDecode",
         "decode --ini w.bini out.ini",
         2,
         "",
         inicodec_test::usage("option --ini does not go with decode"),
         {}},
    };
    // Taken once, after SetUp and before the first run, and never renewed, so a file left by one
    // case also fails the cases after it. The first failure is the one to look at.
    const std::vector<std::string> before = listing(dir_);
    for (const Invocation& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = run(c.args);
        EXPECT_EQ(result.status, c.status);
        // Both streams are compared whole: the ok lines of -v belong on standard output, while
        // failures, warnings, skipped files and the summary go to standard error.
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        // Checked inside the loop so that the trace names the case at fault. The files run()
        // captures output in lie beside dir_, not in it, and so do not disturb the listing.
        EXPECT_EQ(listing(dir_), before) << "a file was written or removed";
    }
    // The listing compares names alone, so the text is read back too, after the folder runs that
    // came across this file.
    EXPECT_EQ(read_file(dir_ / "tree/.w.bini.inicodec-999999999-1.tmp"), "left by a killed run");
}

}  // namespace
