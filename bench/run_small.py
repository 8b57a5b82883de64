#!/usr/bin/env python3
"""Small files: the cost of one call on the files people convert by the
thousand, against the plain stdio converters and the floor of copying the
file, and of packing their text back to BINI; a sweep over input sizes; the
command-line tool over folders of small files against `cp -r`; the start-up
of one small conversion against `cat`. Run through scripts/bench.sh, which
builds the programs."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

FUNCTIONS = (("BINIToFile", "bini"), ("CharToFile", "kvs"), ("FileToChar", "text"))


def run(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), result.stderr.decode(errors="replace")))
    return result.stdout.decode()


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


def timed_folder(command, out):
    """One host process converting every file of a folder into `out`, each
    output new: (processor microseconds per call, wall microseconds per call,
    (minor page faults per call after the first, faults in the second half of
    the calls))."""
    fresh(out)
    words = run(command).split()
    fresh(out)
    return float(words[9]), float(words[3]), (float(words[5]), int(words[7]))


def convert_folder(bench, library, function, source, out, repeat=1):
    return timed_folder([os.path.join(bench, "inicodec_bench_files"), library, function, source, out, str(repeat)],
                        out)


def pack_folder(bench, source, out):
    """The packer over the folder: a host linking it, since it is no export."""
    return timed_folder([os.path.join(bench, "inicodec_bench_pack"), "--folder", source, out], out)


def check_packed_outputs(bench, library, folder, out):
    """Each text packed and converted back must be that text again."""
    packed, back = out + "-packed", out + "-back"
    for path in (packed, back):
        fresh(path)
    run([os.path.join(bench, "inicodec_bench_pack"), "--folder", os.path.join(folder, "text"), packed])
    run([os.path.join(bench, "inicodec_bench_files"), library, "BINIToFile", packed, back])
    for name in os.listdir(os.path.join(folder, "text")):
        with open(os.path.join(folder, "text", name), "rb") as a, open(os.path.join(back, "0-" + name), "rb") as b:
            if a.read() != b.read():
                sys.exit("ini2bini: %s does not come back as it was" % name)
    for path in (packed, back):
        shutil.rmtree(path)


def make_set(bench, library, folder, kind, size, count):
    """A folder of BINI files and their text and scrambled forms (the text is
    the library's conversion of each BINI file, as the files people convert
    are). `kind` "small" is the usual mix; else `size` bytes per file."""
    done = os.path.join(folder, ".done")
    if os.path.exists(done):
        return
    for name in ("bini", "text", "kvs"):
        fresh(os.path.join(folder, name))
    make = os.path.join(bench, "inicodec_make_data")
    if kind == "small":
        run([make, "small", str(count), os.path.join(folder, "bini")])
        run([os.path.join(bench, "inicodec_bench_files"), library, "BINIToFile", os.path.join(folder, "bini"),
             os.path.join(folder, "text")])
    else:
        run([make, "files", "bini", size, str(count), os.path.join(folder, "bini")])
        run([make, "files", "text", size, str(count), os.path.join(folder, "text")])
    run([os.path.join(bench, "inicodec_bench_files"), library, "FileToChar", os.path.join(folder, "text"),
         os.path.join(folder, "kvs")])
    open(done, "w").close()


def check_same_outputs(bench, libraries, folder, out):
    """The plain converters must write the library's bytes, or the
    comparison means nothing."""
    for function, kind in FUNCTIONS:
        outputs = {}
        for name in ("plain", "library"):
            outputs[name] = "%s-%s" % (out, name)
            fresh(outputs[name])
            run([os.path.join(bench, "inicodec_bench_files"), libraries[name], function, os.path.join(folder, kind),
                 outputs[name]])
        subprocess.run(["diff", "-rq", outputs["plain"], outputs["library"]], check=True)
        for path in outputs.values():
            shutil.rmtree(path)


def mean_size(folder):
    names = os.listdir(folder)
    return sum(os.path.getsize(os.path.join(folder, n)) for n in names) / len(names)


def interleaved(variants, rounds):
    """Runs each variant (a callable giving (cpu us, wall us, faults)) once per
    round, the order rotated every round; returns the medians of processor
    and of wall time, the processor time's spread, and the most faults."""
    results = {key: [] for key in variants}
    keys = list(variants)
    for r in range(rounds):
        for key in keys[r % len(keys):] + keys[:r % len(keys)]:
            results[key].append(variants[key]())
    cpu = {k: statistics.median(x[0] for x in v) for k, v in results.items()}
    wall = {k: statistics.median(x[1] for x in v) for k, v in results.items()}
    spread = {k: (min(x[0] for x in v), max(x[0] for x in v)) for k, v in results.items()}
    faults = {k: max(x[2] for x in v) for k, v in results.items()}
    return cpu, wall, spread, faults


def small_files(args, libraries):
    folder = os.path.join(args.data, "small-%d" % args.count)
    make_set(args.bin, libraries["library"], folder, "small", None, args.count)
    out = os.path.join(args.data, "small-out")
    check_same_outputs(args.bin, libraries, folder, out)
    check_packed_outputs(args.bin, libraries["library"], folder, out)
    variants = {}
    for function, kind in FUNCTIONS:
        for name, library in libraries.items():
            variants[(function, name)] = (lambda f=function, k=kind, lib=library:
                                          convert_folder(args.bin, lib, f, os.path.join(folder, k), out))
    variants[("ini2bini", "library")] = lambda: pack_folder(args.bin, os.path.join(folder, "text"), out)
    print("\nSmall files (%d rounds)..." % args.rounds, file=sys.stderr)
    median, wall, spread, faults = interleaved(variants, args.rounds)
    print("\n%d files per function: BINI files of %.0f bytes on average (the mix: 1-12 sections of 1-14 entries of "
          "integers, floats and short strings), their text (%.0f bytes), its scrambled form; one process per "
          "function calling it once per file, each output new. Microseconds of processor time (user and system) "
          "per file, medians of %d interleaved rounds (min-max in brackets), then the wall time's median: on a busy "
          "machine wall time also counts the wait for a processor." % (
              args.count, mean_size(os.path.join(folder, "bini")), mean_size(os.path.join(folder, "text")),
              args.rounds))
    print("\n| function | copying the file (floor) | plain stdio converter | library | library / plain "
          "| library / floor | the same in wall time | page faults per call after the first (in the second half) |")
    print("|---|---|---|---|---|---|---|---|")
    for function, _ in FUNCTIONS:
        floor, plain, lib = (median[(function, n)] for n in ("floor", "plain", "library"))
        cells = ["%.1f us (%.1f-%.1f), wall %.1f" % ((median[(function, n)],) + spread[(function, n)] +
                                                     (wall[(function, n)],))
                 for n in ("floor", "plain", "library")]
        print("| `%s` | %s | %.2f | %.2f | %.2f, %.2f | %.4f (%d) |" % (
            (function, " | ".join(cells), lib / plain, lib / floor,
             wall[(function, "library")] / wall[(function, "plain")],
             wall[(function, "library")] / wall[(function, "floor")]) + faults[(function, "library")]))
    pack, back = median[("ini2bini", "library")], median[("BINIToFile", "library")]
    print("\n`ini2bini` (`pack_text_file`, in a host that links it) on the same files' text, against `BINIToFile` "
          "the other way, in the same rounds:\n")
    print("| function | library | ini2bini / BINIToFile | the same in wall time "
          "| page faults per call after the first (in the second half) |")
    print("|---|---|---|---|---|")
    print("| `ini2bini` | %.1f us (%.1f-%.1f), wall %.1f | %.2f | %.2f | %.4f (%d) |" % (
        (pack,) + spread[("ini2bini", "library")] + (wall[("ini2bini", "library")], pack / back,
                                                     wall[("ini2bini", "library")] / wall[("BINIToFile", "library")])
        + faults[("ini2bini", "library")]))
    if "before" in libraries:
        print("\nAn earlier build of the library (%s), in the same rounds:\n" % libraries["before"])
        print("| function | earlier library | its / plain | its / floor | page faults per call after the first |")
        print("|---|---|---|---|---|")
        for function, _ in FUNCTIONS:
            before = median[(function, "before")]
            print("| `%s` | %.1f us, wall %.1f | %.2f | %.2f | %.4f (%d) |" % (
                (function, before, wall[(function, "before")], before / median[(function, "plain")],
                 before / median[(function, "floor")]) + faults[(function, "before")]))


def size_sweep(args, libraries):
    print("\nSize sweep (%d rounds)..." % args.sweep_rounds, file=sys.stderr)
    rows = []
    for size in args.sweep.split(","):
        count = {"100": 2000, "1K": 2000, "16K": 2000}.get(size, 1 if size.endswith("M") and int(size[:-1]) > 1 else 8)
        folder = os.path.join(args.data, "sweep-%s" % size)
        make_set(args.bin, libraries["library"], folder, "sized", size, count)
        out = os.path.join(args.data, "sweep-out")
        check_same_outputs(args.bin, libraries, folder, out)
        variants = {}
        for function, kind in FUNCTIONS:
            for name in ("plain", "library"):
                variants[(function, name)] = (lambda f=function, k=kind, lib=libraries[name]:
                                              convert_folder(args.bin, lib, f, os.path.join(folder, k), out))
        median, wall, _, faults = interleaved(variants, args.sweep_rounds)
        for function, kind in FUNCTIONS:
            rows.append((size, function, mean_size(os.path.join(folder, kind)), count, median[(function, "plain")],
                         median[(function, "library")], wall[(function, "plain")], wall[(function, "library")],
                         faults[(function, "library")]))
    print("\nSize sweep: one process per function and size over a folder of files of that size, medians of %d "
          "interleaved rounds; microseconds of processor time per call (wall time in brackets)." % args.sweep_rounds)
    print("\n| size | function | input bytes | files | plain stdio | library | library / plain (wall) "
          "| page faults per call after the first (in the second half) |")
    print("|---|---|---|---|---|---|---|---|")
    for size, function, mean, count, plain, lib, plain_wall, lib_wall, f in rows:
        print("| %s | `%s` | %.0f | %d | %.1f us (%.1f) | %.1f us (%.1f) | %.2f (%.2f) | %s |" % (
            size, function, mean, count, plain, plain_wall, lib, lib_wall, lib / plain, lib_wall / plain_wall,
            "%.4f (%d)" % f if count > 1 else "-"))


def timed(command, out=None, stdout=None):
    if out:
        shutil.rmtree(out, ignore_errors=True)
    sink = open(stdout, "wb") if stdout else subprocess.DEVNULL
    start = time.perf_counter()
    result = subprocess.run(command, stdout=sink, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if stdout:
        sink.close()
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), result.stderr.decode(errors="replace")))
    if out:
        shutil.rmtree(out, ignore_errors=True)
    return wall


def two_processors():
    """The `taskset` prefix that pins a command to two of the processors
    this process may run on, with their list; None without taskset or two
    processors."""
    if shutil.which("taskset") is None or not hasattr(os, "sched_getaffinity"):
        return None
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 2:
        return None
    listed = "%d,%d" % (cpus[0], cpus[1])
    return ["taskset", "-c", listed], listed


def syscalls_per_file(command, out, files):
    """System calls of every thread per file (`strace -f -c`, start-up
    included), or None without strace."""
    if shutil.which("strace") is None:
        return None
    shutil.rmtree(out, ignore_errors=True)
    summary = out + ".strace"
    subprocess.run(["strace", "-f", "-c", "-o", summary] + command, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    shutil.rmtree(out, ignore_errors=True)
    with open(summary) as f:
        lines = f.read().splitlines()
    os.remove(summary)
    for line in lines:
        words = line.split()
        if words and words[-1] == "total":
            return int(words[3]) / files
    return None


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def tool_runs(args, libraries):
    tool = args.tool
    folder = os.path.join(args.data, "small-%d" % args.count)
    make_set(args.bin, libraries["library"], folder, "small", None, args.count)
    tree = os.path.join(args.data, "tool-in-%d" % args.count)
    if not os.path.exists(os.path.join(tree, "kvs")):  # the BINI and the scrambled files, as people keep them
        fresh(tree)
        shutil.copytree(os.path.join(folder, "bini"), os.path.join(tree, "bini"))
        shutil.copytree(os.path.join(folder, "kvs"), os.path.join(tree, "kvs"))
    out = os.path.join(args.data, "tool-out")
    tools = [("", tool)]
    if args.tool_before:
        tools.insert(0, ("before", args.tool_before))
    pins = [("all", [])]
    pinned = two_processors()
    if pinned:
        pins.append((pinned[1], pinned[0]))
    # With an earlier tool, every output is checked against the first tool's
    # before timing: the same bytes, or the rows compare nothing.
    if len(tools) > 1:
        reference = out + "-reference"
        shutil.rmtree(reference, ignore_errors=True)
        run([tools[0][1], "decode", "-q", "-r", "-o", reference, tree])
        for _, path in tools[1:]:
            run([path, "decode", "-q", "-r", "-o", out, tree])
            subprocess.run(["diff", "-r", "-q", reference, out], check=True)
            shutil.rmtree(out)
        shutil.rmtree(reference)
    commands = {}
    for processors, prefix in pins:
        commands[("cp -r", "", processors)] = prefix + ["cp", "-r", tree, out]
        for label, path in tools:
            commands[(label, "default", processors)] = prefix + [path, "decode", "-q", "-r", "-o", out, tree]
            commands[(label, "1", processors)] = prefix + [path, "decode", "-q", "-r", "-j", "1", "-o", out, tree]
    print("\nThe tool over folders of small files (%d rounds)..." % args.rounds, file=sys.stderr)
    load_before = load_average()
    walls = {k: [] for k in commands}
    keys = list(commands)
    for r in range(args.rounds):
        for key in keys[r % len(keys):] + keys[:r % len(keys)]:
            walls[key].append(timed(commands[key], out=out))
    load_after = load_average()
    median = {k: statistics.median(v) for k, v in walls.items()}
    files = 2 * args.count
    print("\nThe tool over %d BINI and %d scrambled files in two folders (`inicodec decode -q -r -o OUT`), whole "
          "process, wall time, medians of %d interleaved rounds (min-max); on all %d processors, and pinned to "
          "two with `taskset -c %s`; load average %s before, %s after:" % (
              args.count, args.count, args.rounds, os.cpu_count(), pinned[1] if pinned else "-", load_before,
              load_after))
    print("\n| command | -j | processors | median s | min-max s | vs `cp -r` | target |")
    print("|---|---|---|---|---|---|---|")
    for processors, _ in pins:
        cp = median[("cp -r", "", processors)]
        for key in keys:
            label, jobs, where = key
            if where != processors:
                continue
            name = "cp -r" if label == "cp -r" else ("inicodec" + (" (%s)" % label if label else ""))
            target = ""
            if label == "" and jobs == "default" and processors != "all":
                target = "at most 1.6x: %s" % ("met" if median[key] <= 1.6 * cp else "NOT met")
            print("| `%s` | %s | %s | %.3f | %.3f-%.3f | %.2fx | %s |" % (
                name, jobs, processors, median[key], min(walls[key]), max(walls[key]), median[key] / cp, target))
    for processors, _ in pins:
        for label, _ in tools:
            default, one = walls[(label, "default", processors)], walls[(label, "1", processors)]
            apart = max(default) < min(one)
            print("\n%s on %s processors: the default -j takes %.2f of the time of `-j 1` (medians); its slowest "
                  "round %s the fastest of `-j 1`%s." % (
                      "inicodec" + (" (%s)" % label if label else ""), processors,
                      statistics.median(default) / statistics.median(one), "beats" if apart else "does not beat",
                      " (target: measurably faster: %s)" % ("met" if apart else "NOT met")
                      if label == "" and processors != "all" else ""))
    counts = [("cp -r", ["cp", "-r", tree, out])] + [
        ("inicodec" + (" (%s)" % label if label else ""), [path, "decode", "-q", "-r", "-j", "1", "-o", out, tree])
        for label, path in tools]
    counted = [(name, syscalls_per_file(command, out, files)) for name, command in counts]
    if all(n is not None for _, n in counted):
        print("\nSystem calls per file (`strace -f -c`, every thread, start-up included, `-j 1`): " +
              ", ".join("%s %.1f" % (name, n) for name, n in counted) + ".")

    # Start-up: one small file, one process.
    one = sorted(os.listdir(os.path.join(folder, "bini")))[0]
    single = os.path.join(folder, "bini", one)
    target = os.path.join(args.data, "startup-out")
    starts = {
        "cat": lambda: timed(["cat", single], stdout=target),
        "inicodec decode IN OUT": lambda: timed([tool, "decode", "-q", single, target + ".ini"]),
    }
    for path in (target, target + ".ini"):
        if os.path.exists(path):
            os.remove(path)
    walls = {k: [] for k in starts}
    keys = list(starts)
    for r in range(args.startups):
        for key in keys[r % 2:] + keys[:r % 2]:
            walls[key].append(starts[key]())
            for path in (target, target + ".ini"):
                if os.path.exists(path):
                    os.remove(path)
    cat = statistics.median(walls["cat"])
    print("\nStart-up of one small conversion (a %d-byte BINI file), a process each, medians of %d interleaved runs:"
          % (os.path.getsize(single), args.startups))
    print("\n| command | median ms | vs `cat` |")
    print("|---|---|---|")
    for key in keys:
        median = statistics.median(walls[key])
        print("| `%s` | %.2f | %.2fx |" % (key, median * 1e3, median / cat))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="folder holding the built bench programs")
    parser.add_argument("--library", required=True, help="the built inicodec library")
    parser.add_argument("--tool", help="the built inicodec command-line tool, or none")
    parser.add_argument("--tool-before", help="an earlier build of the tool, timed beside it over the folders")
    parser.add_argument("--data", required=True, help="tmpfs folder for inputs and outputs")
    parser.add_argument("--count", type=int, default=2000, help="small files per function")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--sweep", default="100,1K,16K,1M,64M", help="sizes of the sweep, or empty")
    parser.add_argument("--sweep-rounds", type=int, default=5)
    parser.add_argument("--startups", type=int, default=100)
    parser.add_argument("--before", help="an earlier build of the library, timed beside it on the small files")
    parser.add_argument("--parts", default="small,sweep,tool", help="which parts to run")
    args = parser.parse_args()

    libraries = {
        "floor": os.path.join(args.bin, "libinicodec_copy_floor.so"),
        "plain": os.path.join(args.bin, "libinicodec_plain_stdio.so"),
        "library": os.path.abspath(args.library),
    }
    if args.before:
        libraries["before"] = os.path.abspath(args.before)
    parts = args.parts.split(",")
    if "small" in parts:
        small_files(args, libraries)
    libraries.pop("before", None)
    if args.sweep and "sweep" in parts:
        size_sweep(args, libraries)
    if args.tool and "tool" in parts:
        tool_runs(args, libraries)


if __name__ == "__main__":
    main()
