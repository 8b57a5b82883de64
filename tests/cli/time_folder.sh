#!/usr/bin/env bash
# Times the command-line tool on a folder of many small files (a third BINI,
# a third scrambled, a third plain), in place (flushing each file to disk, and
# not) and into another folder, with -j 1 and -j 2. Not part of CTest: a
# measurement to run by hand.
#
#   bash tests/cli/time_folder.sh [TOOL] [FILES]
#   (defaults: build/release/inicodec, 10000)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tool=$(realpath "${1:-$root/build/release/inicodec}")
count=${2:-10000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$root/examples" "$work/source" "$count" <<'PY'
import os, sys
examples, target, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
kinds = [open(os.path.join(examples, name), "rb").read() for name in ("window.bini", "options.ini", "about.txt")]
os.makedirs(target)
for i in range(count):
    with open(os.path.join(target, "f%05d.ini" % i), "wb") as f:
        f.write(kinds[i % 3])
PY

run() {  # label, then the tool's arguments
  local label=$1; shift
  local start=$EPOCHREALTIME
  "$tool" "$@" >/dev/null 2>&1 || true
  awk -v label="$label" -v start="$start" -v end="$EPOCHREALTIME" 'BEGIN { printf "%-30s %6.2f s\n", label, end - start }' 
}

echo "$count files, $(nproc) cores"
fresh_copy() { rm -rf "$work/copy" "$work/out"; cp -r "$work/source" "$work/copy"; sync; }
for jobs in 1 2; do
  fresh_copy
  run "decode -r --in-place -j $jobs" decode -r --in-place -q -j "$jobs" "$work/copy"
  fresh_copy
  run "  the same, --no-sync" decode -r --in-place --no-sync -q -j "$jobs" "$work/copy"
  run "decode -r -o DIR -j $jobs" decode -r -q -o "$work/out" -j "$jobs" "$work/source"
done
