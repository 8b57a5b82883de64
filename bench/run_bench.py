#!/usr/bin/env python3
"""Times the three exports and the packer (text back to BINI, `ini2bini`)
against `cat` and the usual tools, in interleaved rounds on files in a tmpfs
folder, and counts instructions per byte with callgrind; and the npm package's
WebAssembly in Node against the native library on the same inputs. Run
through scripts/bench.sh, which builds and makes the data."""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

MIB = 1 << 20


def run_timed(command, stdout_path=None):
    """Runs one command under /usr/bin/time; returns (wall seconds, peak RSS KiB)."""
    rss_file = "/dev/shm/inicodec-bench-rss-%d.txt" % os.getpid()  # runs side by side keep apart
    full = ["/usr/bin/time", "-f", "%M", "-o", rss_file] + command
    stdout = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    try:
        start = time.perf_counter()
        result = subprocess.run(full, stdout=stdout, stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
    finally:
        if stdout_path:
            stdout.close()
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), result.stderr.decode(errors="replace")))
    with open(rss_file) as f:
        rss = int(f.read().split()[-1])
    os.remove(rss_file)
    return wall, rss


class Row:
    def __init__(self, label, command, stdout_path=None, is_limit=False, is_library=False, output_exists=False,
                 before=False):
        self.label, self.command, self.stdout_path = label, command, stdout_path
        self.is_limit, self.is_library = is_limit, is_library
        self.output_exists = output_exists  # an empty file waits at the output path
        self.before = before  # earlier code, measured beside this build's
        self.walls, self.rss = [], []


def remove(path):
    if path and os.path.exists(path):
        os.remove(path)


def load_average():
    """The machine's load: the 1-minute average, as uptime shows it."""
    return os.getloadavg()[0]


def run_rounds(groups, rounds, loads=None):
    """Runs every row of every group once per round, the order rotated each
    round so that no command always follows the same neighbour. Appends the
    machine's load before each round to `loads`."""
    rows = [row for _, _, group in groups for row in group]
    for r in range(rounds):
        if loads is not None:
            loads.append(load_average())
        order = rows[r % len(rows):] + rows[:r % len(rows)]
        for row in order:
            out = row.stdout_path or row.command[-1]
            remove(out)
            if row.output_exists:
                open(out, "wb").close()
            wall, rss = run_timed(row.command, row.stdout_path)
            row.walls.append(wall)
            row.rss.append(rss)
            remove(out)
        print("  round %d/%d done" % (r + 1, rounds), file=sys.stderr)


def print_table(groups, rounds, loads):
    print("| function (input) | command | median s | MB/s of input | vs `cat` | peak RSS |")
    print("|---|---|---|---|---|---|")
    for title, size, group in groups:
        limit = next(row for row in group if row.is_limit)
        limit_time = statistics.median(limit.walls)
        for row in group:
            median = statistics.median(row.walls)
            print("| %s | %s | %.3f | %.0f | %.2fx | %.1f MiB |" % (
                title, row.label, median, size / median / 1e6, median / limit_time, max(row.rss) / 1024))
    print("\nMedians of %d interleaved rounds; inputs and outputs on tmpfs; load %.1f-%.1f over the rounds."
          % (rounds, min(loads), max(loads)))


def speedups(groups):
    """The figures the targets are stated in."""
    print()
    for title, _, group in groups:
        library = next(row for row in group if row.is_library)
        lib = statistics.median(library.walls)
        for row in group:
            if row is library:
                continue
            other = statistics.median(row.walls)
            relation = "%.2fx the time of" % (lib / other) if lib >= other else "%.1fx faster than" % (other / lib)
            print("- %s: library %.3f s, %s `%s` (%.3f s)" % (title, lib, relation, row.label, other))


def callgrind(run, function, path, output_exists=False):
    """Instructions executed inside the exported function, and in the
    threads it may start (write-behind, BINI formatting), per input byte.
    FileToChar takes its one-pass road into a new file, as in the timed runs,
    or with `output_exists` checks the whole text before it converts."""
    out = "/dev/shm/inicodec-bench-callgrind-%d.out" % os.getpid()
    remove(out)
    if output_exists:
        open(out, "wb").close()
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", "--toggle-collect=" + function,
         "--toggle-collect=*write_behind_main*", "--toggle-collect=*bini_format_worker_main*",
         run, function, path, out],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    remove(out)
    if result.returncode != 0:
        sys.exit("callgrind failed:\n" + result.stderr.decode(errors="replace"))
    match = re.search(r"Collected : (\d+)", result.stderr.decode())
    return int(match.group(1)) / os.path.getsize(path)


def timed_call(command):
    """Runs a program that times its one call itself (bench/run_in_memory.cpp,
    bench/run_wasm.mjs); returns its figures by name."""
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), result.stderr.decode(errors="replace")))
    words = result.stdout.decode().split()
    return {words[i]: float(words[i + 1]) for i in range(0, len(words) - 1, 2)}


def webassembly(args, d, out):
    """The npm package's functions in Node (one thread) against the native
    library in memory and through its file export, interleaved round by round,
    each call timed inside its process: Node's start and the reading of the
    input are not counted, the copying in and out of the module is."""
    memory = os.path.join(args.bin, "inicodec_bench_memory")
    run = os.path.join(args.bin, "inicodec_bench_run")
    pack = os.path.join(args.bin, "inicodec_bench_pack")
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_wasm.mjs")
    text, scrambled = "%s/text-%s.txt" % (d, args.size), "%s/scrambled-%s.kvs" % (d, args.size)
    bini, ini = "%s/bini-%s.bini" % (d, args.bini), "%s/bini-%s.ini" % (d, args.bini)
    # (title, function, input, the export's command, target)
    cases = [
        ("`biniToText` (%s BINI)" % args.bini, "biniToText", bini, [run, "BINIToFile", bini, out], 3),
        ("`scramble` (%s text)" % args.size, "scramble", text, [run, "FileToChar", text, out], 3),
        ("`unscramble` (%s scrambled)" % args.size, "unscramble", scrambled, [run, "CharToFile", scrambled, out], 3),
        ("`pack` (text of the %s BINI)" % args.bini, "pack", ini, [pack, ini, out], 4),
    ]
    # The same bytes, or the times mean nothing.
    for _, function, path, _, _ in cases:
        timed_call([memory, function, path, out + ".native"])
        timed_call(["node", script, args.package, function, path, out + ".wasm"])
        if subprocess.run(["cmp", "-s", out + ".native", out + ".wasm"]).returncode != 0:
            sys.exit("%s: the WebAssembly output differs from the native library's" % function)
        remove(out + ".native")
        remove(out + ".wasm")
    figures = {case[1]: {"native": [], "native_cpu": [], "export": [], "wasm": [], "ready": []} for case in cases}
    print("\nWebAssembly (%d rounds)..." % args.rounds, file=sys.stderr)
    for r in range(args.rounds):
        for _, function, path, export, _ in cases:
            steps = ["native", "wasm", "export"]
            for step in steps[r % 3:] + steps[:r % 3]:
                f = figures[function]
                if step == "native":
                    got = timed_call([memory, function, path])
                    f["native"].append(got["seconds"])
                    f["native_cpu"].append(got["cpu_seconds"])
                elif step == "wasm":
                    got = timed_call(["node", script, args.package, function, path])
                    f["wasm"].append(got["seconds"])
                    f["ready"].append(got["ready_seconds"])
                else:
                    remove(out)
                    f["export"].append(run_timed(export)[0])
                    remove(out)
        print("  round %d/%d done" % (r + 1, args.rounds), file=sys.stderr)
    print("\n| function (input) | native, in memory: s (processor s) | native export, files: s | "
          "WebAssembly in Node: s | WebAssembly / native in memory (target) | WebAssembly / native export |")
    print("|---|---|---|---|---|---|")
    med = statistics.median
    for title, function, _, _, target in cases:
        f = figures[function]
        print("| %s | %.3f (%.3f) | %.3f | %.3f | %.2fx (%dx) | %.2fx |" % (
            title, med(f["native"]), med(f["native_cpu"]), med(f["export"]), med(f["wasm"]),
            med(f["wasm"]) / med(f["native"]), target, med(f["wasm"]) / med(f["export"])))
    ready = [t for f in figures.values() for t in f["ready"]]
    print("\nMedians of %d interleaved rounds, one call per process; the module was made ready (compiled and "
          "instantiated) in %.1f-%.1f ms before each timed call." % (args.rounds, min(ready) * 1e3, max(ready) * 1e3))
    for title, function, _, _, _ in cases:
        ratios = [w / n for w, n in zip(figures[function]["wasm"], figures[function]["native"])]
        print("- %s: WebAssembly / native in memory, round by round: median %.2f, %.2f-%.2f" % (
            title, med(ratios), min(ratios), max(ratios)))


def packing_targets(packing, distinct_count, before_name):
    """The rows of the packer's targets, before and after where both ran:
    its time against BINIToFile's in the same rounds (round by round), and
    its peak memory against the text's size."""
    (_, usual_size, usual), (_, distinct_size, distinct) = packing
    print("\n| `ini2bini` target | code | measure, median (range) of the rounds | target | verdict |")
    print("|---|---|---|---|---|")

    def code_of(row):
        return before_name if row.before else "this build"

    def row_of(target, row, measure, limit, met):
        print("| %s | %s | %s | %s | %s |" % (target, code_of(row), measure, limit, "met" if met else "missed"))

    def ratios(row, other):
        return [a / b for a, b in zip(row.walls, other.walls)]

    other_way = usual[1]
    for row in usual[2:]:
        r = ratios(row, other_way)
        row_of("time on the text of the BINI / BINIToFile the other way", row, spread(r, "%.2f") + "x",
               "2x at most", statistics.median(r) <= 2)
    for row in usual[2:]:
        peak = max(row.rss) * 1024
        row_of("peak memory on the text of the BINI (%.0f MB)" % (usual_size / 1e6), row,
               "%.1f MiB (%.2fx the text)" % (peak / MIB, peak / usual_size), "1x the text at most",
               peak <= usual_size)
    other_way = distinct[1]
    for row in distinct[2:]:
        r = ratios(row, other_way)
        row_of("time on %d distinct values / BINIToFile of their BINI" % distinct_count, row,
               spread(r, "%.2f") + "x (%s s)" % spread(row.walls), "3x at most", statistics.median(r) <= 3)
    limit = 4 * distinct_size + 64 * MIB
    for row in distinct[2:]:
        peak = max(row.rss) * 1024
        row_of("peak memory on %d distinct values (%.0f MB of text)" % (distinct_count, distinct_size / 1e6), row,
               "%.1f MiB, %.0f bytes per distinct string" % (peak / MIB, peak / distinct_count),
               "%.1f MiB (4x the text + 64 MiB)" % (limit / MIB), peak <= limit)
    print("\nRound-by-round ratios: each row against BINIToFile's run in the same round. Peak memory is the "
          "largest of the rounds (it moves by a few hundred KiB).")


def packing_floors(floors, ini, distinct_count, packing):
    """The packer's first pass step by step on one thread, and what its
    targets leave for the whole packing, so that a missed target can be
    held against what the steps must cost at the least."""
    (_, _, usual), (_, _, distinct) = packing
    usual_limit = 2 * statistics.median(usual[1].walls)
    distinct_limit = 3 * statistics.median(distinct[1].walls)
    library = [row for row in distinct[2:] if not row.before]
    peak_mib = int(max(library[0].rss) / 1024) if library and library[0].rss else 560

    def lines_of(command):
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit("%s failed: %s" % (" ".join(command), done.stderr.strip()))
        return [line for line in done.stdout.splitlines() if line]

    print("\nThe floors under those times (`inicodec_bench_pack_floors`, bench/pack_floors.cpp), on the one "
          "thread it was given; seconds, the best of 3:\n")
    print("| step on one thread | what the targets leave |")
    print("|---|---|")
    text_steps = lines_of([floors, "text", ini])
    for i, line in enumerate(text_steps):
        leaves = "the whole packing of this text in %.3f s on 2 cores (2x BINIToFile)" % usual_limit if i == 0 else ""
        print("| %s | %s |" % (line, leaves))
    print("| %s | the whole packing of the distinct text in %.3f s (3x BINIToFile) |"
          % (lines_of([floors, "distinct", str(distinct_count)])[0], distinct_limit))
    for line in lines_of([floors, "memory", str(peak_mib)]):
        print("| %s | |" % line)


def spread(values, form="%.3f"):
    """A median and the range around it, as `median (low-high)`."""
    return (form + " (" + form + "-" + form + ")") % (statistics.median(values), min(values), max(values))


def file_to_char_instructions(rows, text, count_rounds, before_name):
    """The row of the FileToChar instruction target: instructions per input
    byte of the whole call on the main text, before and after, into a new
    file and over an existing one, in interleaved rounds of callgrind, next to
    the wall times of the same code from the timed rounds."""
    print("\nCounting FileToChar instructions (callgrind, %d rounds)..." % count_rounds, file=sys.stderr)
    loads = []
    counts = {(row.label, row.output_exists): [] for row in rows}
    for _ in range(count_rounds):
        loads.append(load_average())
        for row in rows:
            counts[(row.label, row.output_exists)].append(
                callgrind(row.command[0], "FileToChar", text, output_exists=row.output_exists))
    size = os.path.getsize(text)
    print("\n| `FileToChar` instructions per byte, %.0f MiB CR LF text (target: 1.0 at most, at the same wall time) "
          "| code | instructions per input byte | wall s, median (range) |" % (size / MIB))
    print("|---|---|---|---|")
    for row in rows:
        road = "over an existing file" if row.output_exists else "into a new file"
        code = before_name if row.before else "this build"
        values = counts[(row.label, row.output_exists)]
        count = "%.3f" % values[0] if max(values) - min(values) < 5e-4 else spread(values)
        print("| %s | %s | %s | %s |" % (road, code, count, spread(row.walls)))
    print("\nInstruction counts of %d interleaved rounds each (load %.1f-%.1f; callgrind counts do not move with it)."
          % (count_rounds, min(loads), max(loads)))
    afters = [row for row in rows if not row.before]
    few_enough = all(max(counts[(row.label, row.output_exists)]) <= 1.0 for row in afters)
    # "The same wall time": the medians of the two rows within 5% of each
    # other, less than the rounds' own spread. The round-by-round ratios (both
    # ran in every round, one soon after the other) show that spread.
    as_fast = None
    for after in afters:
        before = next((row for row in rows if row.before and row.output_exists == after.output_exists), None)
        if before is None:
            continue
        of_medians = statistics.median(after.walls) / statistics.median(before.walls)
        ratios = [a / b for a, b in zip(after.walls, before.walls)]
        as_fast = (as_fast is not False) and of_medians <= 1.05
        print("- %s: wall time after / before %.2f (of the medians); round by round median %.2f, %.2f-%.2f" % (
            "over an existing file" if after.output_exists else "into a new file",
            of_medians, statistics.median(ratios), min(ratios), max(ratios)))
    verdict = "met" if few_enough and as_fast is not False else "missed"
    print("- target: %s (instructions %s 1.0 per byte on both roads%s)" % (
        verdict, "at most" if few_enough else "above",
        "" if as_fast is None else ", wall time %s" % ("the same or less" if as_fast else "more than 5% longer")))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="folder holding the built bench programs")
    parser.add_argument("--data", required=True, help="tmpfs folder holding the generated inputs")
    parser.add_argument("--size", default="256M", help="suffix of the main text inputs (the BINI is a quarter)")
    parser.add_argument("--bini", default="64M", help="suffix of the main BINI input")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--growth", default="16M,64M,256M", help="input sizes for the growth check, or empty")
    parser.add_argument("--growth-rounds", type=int, default=5)
    parser.add_argument("--small", default="4M", help="suffix of the callgrind inputs, or empty")
    parser.add_argument("--parts", default="exports,ini2bini",
                        help="which timed groups to run: exports (the three functions) or FileToChar alone, ini2bini, "
                             "and wasm")
    parser.add_argument("--before", help="an inicodec_bench_run built from earlier code, timed and counted beside "
                                         "this build in the FileToChar rows")
    parser.add_argument("--before-name", default="before", help="what --before was built from")
    parser.add_argument("--before-pack", help="an inicodec_bench_pack built from earlier code, timed beside this "
                                              "build in the ini2bini rows")
    parser.add_argument("--distinct", default="10000000", help="the count of the all-distinct text's values")
    parser.add_argument("--floors", help="inicodec_bench_pack_floors, for the floors under the ini2bini targets")
    parser.add_argument("--count-rounds", type=int, default=2, help="callgrind rounds of the FileToChar target row")
    parser.add_argument("--package", help="the npm package's entry (js/src/index.js), for the wasm part")
    args = parser.parse_args()

    run = os.path.join(args.bin, "inicodec_bench_run")
    pack = os.path.join(args.bin, "inicodec_bench_pack")
    stdio = os.path.join(args.bin, "stdio_bini")
    d = args.data
    text, scrambled = "%s/text-%s.txt" % (d, args.size), "%s/scrambled-%s.kvs" % (d, args.size)
    bini, ini = "%s/bini-%s.bini" % (d, args.bini), "%s/bini-%s.ini" % (d, args.bini)
    out = d + "/out"

    parts = args.parts.split(",")
    file_to_char = [
        Row("cat", ["cat", text], stdout_path=out, is_limit=True),
        Row("dos2unix", ["dos2unix", "-q", "-n", text, out]),
        Row("library", [run, "FileToChar", text, out], is_library=True),
        # Into an existing file, the whole text is checked before the file is truncated.
        Row("library, output exists", [run, "FileToChar", text, out], output_exists=True),
    ]
    if args.before:
        file_to_char += [
            Row("library, %s" % args.before_name, [args.before, "FileToChar", text, out], before=True),
            Row("library, %s, output exists" % args.before_name, [args.before, "FileToChar", text, out],
                output_exists=True, before=True),
        ]
    exports = [] if "exports" not in parts and "FileToChar" not in parts else [
        ("`FileToChar` (%s CR LF text)" % args.size, os.path.getsize(text), file_to_char)]
    exports += [] if "exports" not in parts else [
        ("`CharToFile` (%s scrambled)" % args.size, os.path.getsize(scrambled), [
            Row("cat", ["cat", scrambled], stdout_path=out, is_limit=True),
            Row("unix2dos -f", ["unix2dos", "-q", "-f", "-n", scrambled, out]),
            Row("library", [run, "CharToFile", scrambled, out], is_library=True),
        ]),
        ("`BINIToFile` (%s BINI)" % args.bini, os.path.getsize(bini), [
            Row("cat (input)", ["cat", bini], stdout_path=out),
            Row("cat (output, %.0f MB)" % (os.path.getsize(ini) / 1e6), ["cat", ini], stdout_path=out,
                is_limit=True),
            Row("stdio (fprintf)", [stdio, bini, out]),
            Row("library", [run, "BINIToFile", bini, out], is_library=True),
        ]),
    ]
    packing = []
    if "ini2bini" in parts:
        distinct = "%s/distinct-%s.ini" % (d, args.distinct)
        before_pack = [] if not args.before_pack else [
            Row("library, %s" % args.before_name, [args.before_pack, ini, out], before=True)]
        before_distinct = [] if not args.before_pack else [
            Row("library, %s" % args.before_name, [args.before_pack, distinct, out], before=True)]
        packing = [
            # The way back, on the text of the same BINI file: the packer
            # reads it once when its records stay in memory, against
            # BINIToFile's one pass the other way.
            ("`ini2bini` (text of the %s BINI)" % args.bini, os.path.getsize(ini), [
                Row("cat (input)", ["cat", ini], stdout_path=out, is_limit=True),
                Row("BINIToFile (the other way)", [run, "BINIToFile", bini, out]),
                Row("library", [pack, ini, out], is_library=True),
            ] + before_pack),
            # The packer's worst case: every value a string of its own, so
            # that memory holds them all, against BINIToFile of its packing.
            ("`ini2bini` (%s distinct values)" % args.distinct, os.path.getsize(distinct), [
                Row("cat (input)", ["cat", distinct], stdout_path=out, is_limit=True),
                Row("BINIToFile (the other way)", [run, "BINIToFile", "%s/distinct-%s.packed.bini" % (d, args.distinct),
                                                   out]),
                Row("library", [pack, distinct, out], is_library=True),
            ] + before_distinct),
        ]
    groups = exports + packing
    if groups:
        print("Timing %d rounds..." % args.rounds, file=sys.stderr)
        loads = []
        run_rounds(groups, args.rounds, loads)
        print_table(groups, args.rounds, loads)
        print("\nThe `vs cat` column of BINIToFile compares with `cat` of its output file.")
        if packing:
            print("In the `ini2bini` group every row is measured by the text's size, BINIToFile's output there.")
        speedups(groups)
    if "ini2bini" in parts:
        packing_targets(packing, int(args.distinct), args.before_name)
        if args.floors:
            packing_floors(args.floors, ini, int(args.distinct), packing)

    if exports:
        libraries = [row for row in file_to_char if row.command[0] in (run, args.before)]
        file_to_char_instructions(libraries, text, args.count_rounds, args.before_name)

    if "wasm" in parts:
        if not args.package:
            sys.exit("the wasm part needs --package")
        webassembly(args, d, out)

    if args.growth:
        sizes = [s for s in args.growth.split(",") if s]
        growth = []
        for s in sizes:
            t, k = "%s/text-%s.txt" % (d, s), "%s/scrambled-%s.kvs" % (d, s)
            growth.append(("FileToChar " + s, os.path.getsize(t),
                           [Row("lib", [run, "FileToChar", t, out], is_library=True, is_limit=True)]))
            growth.append(("CharToFile " + s, os.path.getsize(k),
                           [Row("lib", [run, "CharToFile", k, out], is_library=True, is_limit=True)]))
            b = "%s/bini-%s.bini" % (d, s)
            growth.append(("BINIToFile " + s, os.path.getsize(b),
                           [Row("lib", [run, "BINIToFile", b, out], is_library=True, is_limit=True)]))
        print("\nGrowth (%d rounds)..." % args.growth_rounds, file=sys.stderr)
        growth_loads = []
        run_rounds(growth, args.growth_rounds, growth_loads)
        print("\n| growth check (load %.1f-%.1f) | input MiB | median s | ns per byte | peak RSS |"
              % (min(growth_loads), max(growth_loads)))
        print("|---|---|---|---|---|")
        for title, size, (row,) in growth:
            median = statistics.median(row.walls)
            print("| %s | %.0f | %.3f | %.2f | %.1f MiB |" % (title, size / MIB, median, median / size * 1e9,
                                                            max(row.rss) / 1024))

    if args.small:
        print("\nCounting instructions (callgrind, %s inputs)..." % args.small, file=sys.stderr)
        print("\n| function (input; load %.1f) | instructions per input byte |" % load_average())
        print("|---|---|")
        for function, path in (("FileToChar", "%s/text-%s.txt" % (d, args.small)),
                               ("CharToFile", "%s/scrambled-%s.kvs" % (d, args.small)),
                               ("BINIToFile", "%s/bini-%s.bini" % (d, args.small))):
            print("| `%s` (%s) | %.2f |" % (function, args.small, callgrind(run, function, path)))


if __name__ == "__main__":
    main()
