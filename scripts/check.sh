#!/usr/bin/env bash
# Builds inicodec and runs every test: the unit, export and host tests (plain
# and under AddressSanitizer + UndefinedBehaviorSanitizer), then each extra
# step in scripts/check.d/ in name order (Windows DLL, fuzzing, ...).
# Installs what a fresh Debian machine lacks when run as root.
#
#   bash scripts/check.sh            everything
#   INICODEC_QUICK=1 bash scripts/check.sh   the plain build and tests only
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# The quick run builds with what the machine has.
if [ -z "${INICODEC_QUICK:-}" ]; then bash scripts/install-deps.sh; fi

# Keep a copy of everything printed, to count the tests at the end.
mkdir -p build
log=build/check.log
exec > >(tee "$log") 2>&1

step() { printf '\n==== %s\n' "$*"; }

step "formatting (.clang-format)"
if command -v clang-format >/dev/null; then
  bash scripts/check-format.sh
else
  echo "(no clang-format: the formatting is not checked; scripts/install-deps.sh installs it)"
fi

step "build and test (release)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

if [ -n "${INICODEC_QUICK:-}" ]; then exit 0; fi

step "build and test (AddressSanitizer + UndefinedBehaviorSanitizer, clang)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DINICODEC_SANITIZE=address,undefined >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

for extra in scripts/check.d/*.sh; do
  [ -e "$extra" ] || continue
  step "$(basename "$extra" .sh)"
  bash "$extra"
done
step "all checks passed"
# One closing line over every CTest run above, and the node --test runs of the web steps
# (whose summary ends with "# pass N" and "# fail N").
awk '/tests passed, [0-9]+ tests failed out of [0-9]+/ { total += $NF; failed += $(NF-5) }
     /^# pass [0-9]+$/ { total += $3 }
     /^# fail [0-9]+$/ { total += $3; failed += $3 }
     END { printf "check: %d passed, %d failed\n", total - failed, failed }' "$log"
