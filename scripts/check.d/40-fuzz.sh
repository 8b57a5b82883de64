#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer),
# replays each seed corpus, then fuzzes each target for a fixed time from a
# fixed seed. Any crash, sanitizer report, broken property, leak or timeout
# fails the step; the finding is left in build/fuzz/findings/.
#
#   INICODEC_FUZZ_SECONDS=30 bash scripts/check.d/40-fuzz.sh   a shorter run
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${INICODEC_FUZZ_BUILD:-build/fuzz}
seconds=${INICODEC_FUZZ_SECONDS:-120}
jobs=$(nproc 2>/dev/null || echo 2)
# The targets fuzz/CMakeLists.txt defines, so that a new one is fuzzed here too.
read -r -a targets <<<"$(sed -nE 's/^set\(INICODEC_FUZZ_TARGETS (.*)\)$/\1/p' fuzz/CMakeLists.txt)"
[ "${#targets[@]}" -gt 0 ] || { echo "no fuzz targets found in fuzz/CMakeLists.txt" >&2; exit 1; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DINICODEC_FUZZ=ON \
      -DINICODEC_BUILD_TESTS=OFF -DINICODEC_BUILD_PROGRAMS=OFF -DINICODEC_INSTALL=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

# Each run starts from the committed seeds alone, so that runs are comparable.
rm -rf "$build/work" "$build/findings"
mkdir -p "$build/findings"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Replays first, one target after another; then every target fuzzes at once,
# as many at a time as there are processors, each on one.
for target in "${targets[@]}"; do
  seeds="fuzz/corpus/$target"
  log="$build/work/$target.replay.log"
  mkdir -p "$build/work/$target"
  echo "-- $target: replaying $(ls "$seeds" | wc -l) seeds"
  "$build/fuzz/fuzz_$target" -runs=0 "$seeds" >"$log" 2>&1 || { cat "$log"; echo "replay of $seeds failed" >&2; exit 1; }
done

fuzz_one() {
  local target=$1
  "$build/fuzz/fuzz_$target" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
    "$build/work/$target" "fuzz/corpus/$target" >"$build/work/$target.log" 2>&1
  echo $? >"$build/work/$target.status"
}
echo "-- fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time"
running=0
for target in "${targets[@]}"; do
  fuzz_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
done
wait

summary=()
failed=0
for target in "${targets[@]}"; do
  log="$build/work/$target.log"
  if [ "$(cat "$build/work/$target.status")" != 0 ]; then
    tail -n 60 "$log"
    echo "fuzz_$target found a problem; the input is in $build/findings/:" >&2
    failed=1
    continue
  fi
  coverage=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE).*cov:' "$log" | tail -n 1 | sed -E 's/.*cov: ([0-9]+).*/\1/')
  executions=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log")
  per_second=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+)/\1/p' "$log")
  summary+=("$(printf '%-22s %10s execs %8s/s %6s edges' "$target" "$executions" "$per_second" "$coverage")")
done
if [ "$failed" != 0 ]; then
  ls -l "$build/findings" >&2
  exit 1
fi

echo "-- fuzzing summary (seed 1, ${seconds}s each)"
printf '%s\n' "${summary[@]}"
