// The help text of the tool: its forms, verbs, options and examples.
#include "help_text.h"

namespace inicodec_cli {

// Holds the whole help text as one string literal and returns it as a new string. In main.cpp,
// run() writes it to standard output and returns right after the options are parsed, before it
// checks the streams or loads the library, so help works where no library can be found. The
// literal is not derived from the option parser or from the code it describes: a change to an
// option, a default, a file name rule or an exit status (0, 1 and 2 are constants in main.cpp) has
// to be made here as well.
std::string help_text() {
    // In a raw literal, quotes and backslashes stand for themselves, and each line break and
    // leading space is printed. The text therefore starts right after the opening parenthesis, to
    // avoid an empty first line, and its lines ignore the indentation of the code. The last line
    // break, before the closing parenthesis, ends the output, as fputs adds none. A closing
    // parenthesis directly followed by a double quote would end the literal early; text that needs
    // that pair calls for a delimiter, as in R"x(...)x". A comment written between these lines
    // would be printed too. Percent signs need no doubling, since the text is not used as a
    // format.
    return R"(Usage: inicodec VERB [options] INPUT...
       inicodec VERB [options] INPUT OUTPUT
       inicodec VERB [options] -o DIR INPUT...
       inicodec VERB [options] --in-place INPUT...
       inicodec VERB [options] -c INPUT...
       inicodec edit [--editor CMD] [--strict] [-q|-v] FILE...
       inicodec test [-r] [--ini] [--strict] [-q|-v] FILE...  (or: inicodec -t)
       inicodec get [--type] [--index N] [--all] FILE [SECTION [NAME]]
edit, test and get take only the options shown on their line, and also: edit
--multiline-values, --no-sync and --break-hard-links; test --follow-symlinks
and --multiline-values; get --multiline-values (each with --library).

Converts BINI files to text INI files and back, and scrambled text files to
plain text and back, through the inicodec library; edits, checks and reads
them in place.

Verbs:
  decode       BINI files to text INI, scrambled files to plain text; each
               file is recognised by its first four bytes ("BINI" or "KVS1")
               and any other file is skipped
  scramble     plain text files to scrambled text; files that are already
               scrambled, and BINI files, are skipped
  bini2ini     BINI files to text INI only; other files are skipped
  unscramble   scrambled files to plain text only; other files are skipped
  ini2bini     text INI files to BINI, the reverse of decode; BINI and
               scrambled files are skipped, a text BINI cannot hold fails
               with the line that stops it, and slips of hand-editing are
               told (numbers kept as strings, `name=value`, `; comment`
               lines, a byte order mark, spaces after a value, a repeated
               heading), each with its line and what is stored
  edit         each BINI or scrambled file as text in an editor; a changed
               text is packed back in the file's own format and replaces it
               (as --in-place does), an unchanged one leaves it untouched, and
               one that cannot be packed is offered to the editor again (at a
               terminal) or kept beside the file as NAME.edited.ini
  test, -t     check files and write nothing: BINI files are read to their
               end, scrambled files unscrambled, and with --ini other files
               packed as text INI; a fault is told with its cause and byte
  get          print the section names of FILE, the entry names of SECTION,
               or the values of NAME in SECTION, one per line, as decode
               writes them; where names repeat the last one counts (as in
               git config); exit status 1, silently, when it is not there

Options:
  -o, --output-dir DIR  write each output into DIR under its input's name, but
                        the text of NAME.bini is NAME.ini (except for scramble)
                        and the BINI of NAME.ini is NAME.bini (ini2bini); with
                        -r the layout of the folders is kept below DIR
  -o FILE               with one input file (and no -r): write FILE, as the
                        form INPUT OUTPUT does, when FILE has a suffix (such as
                        out.ini) and is no folder; DIR/ is always a folder, and
                        so is the value of --output-dir
  -i, --in-place        replace each input by its converted form (written to a
                        temporary file beside it, then renamed over it, with
                        the same permissions: an input is old or new, never half)
      --break-hard-links
                        in place, convert a file that has other hard links
                        too: it gets a new file, and the other names keep the
                        old content (by default such a file fails)
  -c, --stdout          write the converted text to standard output, byte for
                        byte, one input after another; OUTPUT "-" does the same;
                        ini2bini and scramble write to a terminal only with -f
      --lf              write text with LF line ends, not the library's CR LF
                        (decode, bini2ini, unscramble; ini2bini reads both)
      --json            decode: write each BINI file as JSON that shows every
                        value's type (integer, float, string; bytes that are
                        not UTF-8 in hex), a line per section and per entry;
                        scrambled files are skipped. ini2bini: pack that JSON
                        back into BINI, keeping each type; JSON that does not
                        read so fails with its line, column and cause. With
                        -o DIR (or beside) NAME.bini gives NAME.json and back
  -f, --force           replace an output file that exists (in the forms
                        INPUT..., INPUT OUTPUT and -o DIR); without it the
                        file is left alone and reported. With -c, decode,
                        bini2ini and unscramble filter as zcat -f does: a
                        file they do not decode is copied unchanged, and a
                        damaged BINI file gives the text before its fault,
                        with a note
  -r, --recursive       convert the files in the folders named, and below;
                        hidden files and folders (".name") are left out, and so
                        are symbolic links (listed with -v)
      --follow-symlinks
                        with -r, convert files and enter folders that symbolic
                        links lead to, wherever they are
  -j, --jobs N          convert N files at a time (default: the number of cores)
  -n, --dry-run         list what would be done, and change nothing
      --no-sync         do not flush each replaced file to disk before the
                        rename: much faster on large folders; a killed run
                        still leaves every file old or new, a power cut may not
      --multiline-values
                        ini2bini (and edit, test --ini and get, which pack text
                        as it does): where the text, each line read as it looks,
                        does not fit BINI (too many names or entries), read
                        lines after an entry with values as more of its last
                        value, as strings holding LF are written, and say so
                        even with -q; without it such a text fails
      --like REF        ini2bini: pack like REF, the BINI file the text was
                        decoded from: each value at a section, entry and place
                        REF holds keeps REF's type there where its text reads
                        as it (2.5 where REF has a float is the float 2.5), and
                        an unedited text gives REF's own bytes. With -r or
                        several inputs REF is a folder that mirrors them: the
                        reference of each input is where -o REF would put its
                        output (tree/sub/a.ini: REF/sub/a.bini); an input
                        without one there is packed as a new text
      --strict          ini2bini: every warning about a text is an error: the
                        file fails with it and nothing is written (for edit:
                        the text is refused; for test --ini: the file fails)
  -q, --quiet           report failed files only, with no progress line (shown
                        otherwise on a terminal when a run lasts over a second)
                        and no warnings of ini2bini other than values read
                        over lines (--multiline-values)
  -v, --verbose         also list every file converted, every file skipped (with
                        the reason), and for ini2bini the type each value is
                        stored as
      --editor CMD      edit: the editor to run (else $VISUAL, else $EDITOR,
                        else vi; notepad on Windows), through the shell with the
                        text's path after it, so "emacs -nw" works
      --ini             test: check the files that are neither BINI nor
                        scrambled as text INI, by packing them (in memory)
      --type            get: put each value's type before it ("integer 640",
                        "float 1.500000", "string Main")
      --index N         get: only the Nth value (from 1)
      --all             get: every section or entry of the name, in order,
                        not only the last
      --library PATH    load the inicodec library from PATH (by default: next
                        to this program, then in the library folder of its
                        installation, then through the system's search)
  -h, --help            show this help
  -V, --version         show the tool's version (the release), the library
                        version of the inicodec.h it was built with (the
                        library itself reports none) and which library file it
                        would load

Without -o, --in-place or -c, each INPUT is converted beside itself: the text
of NAME.bini is NAME.ini, of NAME.kvs NAME, and of any other file its name
with .txt added (options.ini.txt); scramble adds .kvs, and ini2bini makes
NAME.bini of NAME.ini and adds .bini to any other name. Two operands are
INPUT OUTPUT, unless the verb writes text (decode, bini2ini, unscramble) and
the second ends in .bini or .kvs: then both are INPUTs. An output that exists
is replaced only with -f.
An INPUT "-" reads standard input (with OUTPUT or -c, or alone, to standard
output; a file named - is ./-). With no INPUT, standard input is read when it
is not a terminal (not with --in-place or -r).
In the forms INPUT OUTPUT and INPUT..., and with -c, a file that is skipped
counts as failed, since the output asked for is not made. No output ever
replaces an input of the same run.
An output that is a device or pipe (/dev/null, a FIFO, /dev/stdout) is written
to, never replaced; a symbolic link output writes to the file it names.
Each input is locked while it is converted, so runs over the same files at once
convert each file once. Temporary files left by a killed run (".NAME.inicodec-
PID-N.tmp") are removed by the next run with -r over their folder, or with
-o DIR writing into it.
On Windows, files named with no verb (dropped on inicodec.exe) are decoded,
each beside itself, and listed; a console window opened for the run alone
waits for a key before it closes.

Exit status: 0 when every file was converted or skipped, 1 when any file
failed (or the run was interrupted; for edit, when a file was not replaced by
its changed text; for get, when what was asked for is not there), 2 for a
usage error or when the library cannot be loaded.

Examples:
  inicodec decode examples/window.bini       (writes examples/window.ini)
  inicodec decode examples/window.bini window.ini
  inicodec decode examples/window.bini -o window.ini
  inicodec decode -r --in-place game/data
  inicodec decode -r -o readable game/data
  inicodec scramble --in-place game/data/notes.txt
  inicodec ini2bini window.ini window.bini
  inicodec ini2bini -f --like window.bini window.ini window.bini
  inicodec decode --json examples/window.bini (writes examples/window.json)
  inicodec ini2bini --json window.json window.bini
  inicodec edit game/data/window.bini
  EDITOR="sed -i s/640/800/" inicodec edit window.bini
  inicodec -t -r game/data
  inicodec get window.bini Window size
  inicodec decode -r --in-place --dry-run game/data
  inicodec decode -c examples/window.bini | less
  git config diff.bini.textconv "inicodec decode -c -f"
                        (with *.bini diff=bini in .gitattributes: git diff
                        shows the text)
)";
}

}  // namespace inicodec_cli
