#!/usr/bin/env bash
# Builds the benchmarks, makes the inputs on tmpfs and compares the library
# with `cat`, dos2unix/unix2dos and a plain stdio program on large files, and
# packing text back to BINI with BINIToFile the other way, and the npm
# package's WebAssembly in Node with the native library (when Emscripten is
# there to build it: scripts/build-web.sh); then
# small files (the library against the plain stdio converters and the floor of
# copying each file), a sweep of input sizes, the command-line tool against
# `cp -r` and `cat`; then the in-memory inner-loop benchmarks. Not part of the
# checks: timings are noisy.
#
#   bash scripts/bench.sh              full run (256 MiB text, 64 MiB BINI, 2,000 small files, 10 rounds)
#   INICODEC_BENCH_QUICK=1 bash scripts/bench.sh   smaller inputs, 300 small files, 3 rounds
#   INICODEC_BENCH_PARTS=ini2bini bash scripts/bench.sh   only the large-file groups named (exports,
#       FileToChar, ini2bini, wasm): no growth check, counts, small files or inner loops
#
# INICODEC_BENCH_BUILD (default /tmp/inicodec-bench-build) and
# INICODEC_BENCH_DATA (default /dev/shm/inicodec-bench) move the build and the data.
# INICODEC_BENCH_BEFORE=REV (a git revision) also builds the hosts of that
# revision and times and counts FileToChar, and times the packer, with them
# beside this tree's, in the same interleaved rounds: before and after in one
# run (the packer's outputs are first compared byte for byte).
# The targets are for 2 cores: on a larger machine pin the run to two,
# `taskset -c 0,1 bash scripts/bench.sh`; the load is printed beside the rounds.
# INICODEC_BENCH_TOOL_BEFORE, a git revision (or the path of a built tool),
# times an earlier command-line tool beside this one over the small files:
#   INICODEC_BENCH_TOOL_BEFORE=dd014f9 bash scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${INICODEC_BENCH_BUILD:-/tmp/inicodec-bench-build}
data=${INICODEC_BENCH_DATA:-/dev/shm/inicodec-bench}

for tool in cat cp diff dos2unix unix2dos valgrind strace python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINICODEC_BUILD_BENCH=ON \
      -DINICODEC_BUILD_TESTS=OFF -DINICODEC_BUILD_PROGRAMS=ON >/dev/null
cmake --build "$build" -j 2 --target inicodec_make_data inicodec_bench_run stdio_bini inicodec_micro_bench \
      inicodec_bench_files inicodec_plain_stdio inicodec_copy_floor inicodec_cli inicodec_bench_pack \
      inicodec_bench_pack_floors inicodec_bench_memory >/dev/null
bin="$build/bench"
# The earlier tool, built from its revision beside the library it came with.
tool_before=()
if [ -n "${INICODEC_BENCH_TOOL_BEFORE:-}" ]; then
  if [ -x "$INICODEC_BENCH_TOOL_BEFORE" ] && [ ! -d "$INICODEC_BENCH_TOOL_BEFORE" ]; then
    tool_before=(--tool-before "$INICODEC_BENCH_TOOL_BEFORE")
  else
    before_src="$build-tool-before/src"
    rm -rf "$before_src" && mkdir -p "$before_src"
    git archive "$INICODEC_BENCH_TOOL_BEFORE" | tar -x -C "$before_src"
    cmake -S "$before_src" -B "$build-tool-before" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINICODEC_BUILD_TESTS=OFF \
          -DINICODEC_BUILD_PROGRAMS=ON >/dev/null
    cmake --build "$build-tool-before" -j 2 --target inicodec_cli >/dev/null
    tool_before=(--tool-before "$build-tool-before/inicodec")
  fi
fi
# The WebAssembly rows need the package built.
parts=${INICODEC_BENCH_PARTS:-exports,ini2bini}
if [ -n "${INICODEC_BENCH_PARTS:-}" ]; then
  [[ ",$parts," == *,wasm,* ]] && bash scripts/build-web.sh >/dev/null
elif command -v emcmake >/dev/null && command -v node >/dev/null; then
  bash scripts/build-web.sh >/dev/null
  parts=$parts,wasm
else
  echo "bench: no Emscripten or Node: the WebAssembly rows are left out (scripts/install-deps.sh installs them)" >&2
fi

before_args=()
if [ -n "${INICODEC_BENCH_BEFORE:-}" ]; then
  before_rev=$(git rev-parse --short "$INICODEC_BENCH_BEFORE")
  # A build of its own for each revision: objects of another one's sources
  # would be linked in beside this one's.
  before_build="$build-before-$before_rev"
  before_src="$before_build-src"
  rm -rf "$before_src" && mkdir -p "$before_src"
  git archive "$before_rev" | tar -x -C "$before_src"
  cmake -S "$before_src" -B "$before_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINICODEC_BUILD_BENCH=ON \
        -DINICODEC_BUILD_TESTS=OFF -DINICODEC_BUILD_PROGRAMS=OFF >/dev/null
  cmake --build "$before_build" -j 2 --target inicodec_bench_run >/dev/null
  before_args=(--before "$before_build/bench/inicodec_bench_run" --before-name "$before_rev")
  # Revisions from before the packer had no packing host.
  if cmake --build "$before_build" -j 2 --target inicodec_bench_pack >/dev/null 2>&1; then
    before_args+=(--before-pack "$before_build/bench/inicodec_bench_pack")
  fi
fi

if [ -n "${INICODEC_BENCH_QUICK:-}" ]; then
  main=16M bini=4M growth=4M,16M rounds=3 small=4M distinct=1000000
  files=300 sweep=100,1K,16K,1M sweep_rounds=3 startups=30
else
  main=256M bini=64M growth=16M,64M,256M rounds=10 small=16M distinct=10000000
  files=2000 sweep=100,1K,16K,1M,64M sweep_rounds=5 startups=100
fi

mkdir -p "$data"
# Inputs are made once per size and kept: the generator is deterministic.
make_inputs() {
  local size=$1
  [ -e "$data/text-$size.txt" ] || "$bin/inicodec_make_data" text "$size" "$data/text-$size.txt"
  [ -e "$data/scrambled-$size.kvs" ] || "$bin/inicodec_bench_run" FileToChar "$data/text-$size.txt" "$data/scrambled-$size.kvs"
  [ -e "$data/bini-$size.bini" ] || "$bin/inicodec_make_data" bini "$size" "$data/bini-$size.bini"
}
for size in $(echo "$main,$bini,$small,$growth" | tr , '\n' | sort -u); do make_inputs "$size"; done
# The packer's worst case: every value a string of its own.
[ -e "$data/distinct-$distinct.ini" ] || "$bin/inicodec_make_data" distinct "$distinct" "$data/distinct-$distinct.ini"
# The BINI's text output, for `cat` of the output's size; the stdio program
# must produce the same bytes, or the comparison means nothing.
"$bin/inicodec_bench_run" BINIToFile "$data/bini-$bini.bini" "$data/bini-$bini.ini"
"$bin/stdio_bini" "$data/bini-$bini.bini" "$data/check.ini"
cmp "$data/bini-$bini.ini" "$data/check.ini"
# The packer's timing means nothing unless its BINI gives the same text back,
# and the earlier packer's the same bytes.
for packed in "bini-$bini" "distinct-$distinct"; do
  "$bin/inicodec_bench_pack" "$data/$packed.ini" "$data/$packed.packed.bini"
  "$bin/inicodec_bench_run" BINIToFile "$data/$packed.packed.bini" "$data/check.ini"
  cmp "$data/$packed.ini" "$data/check.ini"
  if [ -n "${INICODEC_BENCH_BEFORE:-}" ] && [ -x "$before_build/bench/inicodec_bench_pack" ]; then
    "$before_build/bench/inicodec_bench_pack" "$data/$packed.ini" "$data/check.bini"
    cmp "$data/$packed.packed.bini" "$data/check.bini"
  fi
done
"$bin/inicodec_bench_run" CharToFile "$data/scrambled-$main.kvs" "$data/check.txt"
cmp "$data/text-$main.txt" "$data/check.txt"  # 7-bit CR LF text survives the round trip
rm -f "$data/check.ini" "$data/check.txt" "$data/check.bini"

echo "inicodec benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) of $(nproc --all) cores, $(uname -m), $(git rev-parse --short HEAD)"
echo "load at the start: $(uptime)"
if [ -n "${INICODEC_BENCH_PARTS:-}" ]; then growth= small=; fi
python3 bench/run_bench.py --bin "$bin" --data "$data" --size "$main" --bini "$bini" \
        --rounds "$rounds" --growth "$growth" --small "$small" --parts "$parts" --package js/src/index.js \
        --distinct "$distinct" --floors "$bin/inicodec_bench_pack_floors" \
        ${before_args[@]+"${before_args[@]}"}
if [ -n "${INICODEC_BENCH_PARTS:-}" ]; then
  echo "load at the end: $(uptime)"
  exit 0
fi

python3 bench/run_small.py --bin "$bin" --library "$build/libinicodec.so.1" --tool "$build/inicodec" ${tool_before[@]+"${tool_before[@]}"} \
        --data "$data" --count "$files" --rounds "$rounds" --sweep "$sweep" --sweep-rounds "$sweep_rounds" \
        --startups "$startups"

echo
echo "In-memory inner loops (Google Benchmark):"
"$bin/inicodec_micro_bench" --benchmark_min_time=0.2
echo
echo "load at the end: $(uptime)"
echo "Data kept in $data (remove it to free the memory)."
