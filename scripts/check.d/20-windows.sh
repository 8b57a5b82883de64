#!/usr/bin/env bash
# Cross-builds inicodec.dll with MinGW-w64. The 32-bit DLL, the real target,
# is checked from the file itself (machine, exports, imports, version record);
# its tests run as 32-bit code in 25-wine32.sh, where the machine can run it.
# The 64-bit DLL is built with every test and the command-line host, and they
# run under wine64 in a fresh Wine prefix, against the same golden files as
# the Linux build.
#
#   bash scripts/check.d/20-windows.sh
#   INICODEC_WINDOWS_BUILD=/tmp/win bash scripts/check.d/20-windows.sh   another build folder
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${INICODEC_WINDOWS_BUILD:-build/windows}
jobs=$(nproc 2>/dev/null || echo 2)
started=$SECONDS
mkdir -p "$build"
build=$(cd "$build" && pwd)

source scripts/wine.sh
first_tool /usr/lib/wine/wine64 wine64 >/dev/null  # fail before building when Wine is missing

echo "-- 32-bit DLL (i686-w64-mingw32)"
cmake -S . -B "$build/win32" -G Ninja --toolchain cmake/toolchain-i686-w64-mingw32.cmake \
      -DCMAKE_BUILD_TYPE=Release -DINICODEC_BUILD_TESTS=OFF -DINICODEC_INSTALL=OFF >/dev/null
cmake --build "$build/win32" -j "$jobs"
python3 tests/windows/check_dll.py --objdump i686-w64-mingw32-objdump --windres i686-w64-mingw32-windres \
        --machine i386 --header include/inicodec.h "$build/win32/bin/inicodec.dll"
win32_done=$SECONDS

echo "-- GoogleTest for 64-bit MinGW, from Debian's googletest sources"
gtest=$(mingw_googletest x86_64-w64-mingw32 "$build")
gtest_done=$SECONDS

echo "-- Wine: a fresh prefix and one wineserver for the whole step"
start_wine
wine_done=$SECONDS

echo "-- 64-bit DLL, tests and host (x86_64-w64-mingw32, run under wine64)"
cmake -S . -B "$build/win64" -G Ninja --toolchain cmake/toolchain-x86_64-w64-mingw32.cmake \
      -DCMAKE_BUILD_TYPE=Release -DGTest_DIR="$gtest" -DINICODEC_INSTALL=OFF >/dev/null
cmake --build "$build/win64" -j "$jobs"  # test discovery already runs every test program under Wine
ctest --test-dir "$build/win64" --output-on-failure -j "$jobs" --timeout 300

echo "-- the command-line host under wine64, against the golden files"
work="$build/win64/cli-run"
rm -rf "$work" && mkdir -p "$work"
cp examples/window.bini tests/golden/plain.txt "$work/"
(
  cd "$work"  # relative paths: Wine maps the current folder, not Unix absolute paths
  cli=(timeout 120 "$wine" "$build/win64/bin/inicodec.exe")
  "${cli[@]}" bini2ini window.bini window.ini </dev/null
  "${cli[@]}" scramble plain.txt plain.kvs </dev/null
  "${cli[@]}" unscramble plain.kvs plain_back.txt </dev/null
)
cmp "$work/window.ini" tests/golden/window.ini
cmp "$work/plain.kvs" tests/golden/plain.kvs
cmp "$work/plain_back.txt" tests/golden/plain_back.txt
echo "the host's outputs match the golden files byte for byte"

echo "-- the host under wine64: non-ASCII names, standard output"
# The tool runs in the UTF-8 code page (its manifest), so every name found by
# -r or given on the command line reaches the library in a spelling it opens.
names=("café" "日本語" "Ελληνικά" "emoji 🎉" "plain")
rm -rf "$work/names" && mkdir -p "$work/names/in/sub ü"
for name in "${names[@]}"; do
  cp examples/window.bini "$work/names/in/$name.bini"
  cp examples/window.bini "$work/names/in/sub ü/$name.bini"
done
(
  cd "$work/names"
  cli=(timeout 120 "$wine" "$build/win64/bin/inicodec.exe")
  "${cli[@]}" decode -r -q -o out in </dev/null
  "${cli[@]}" decode "in/${names[1]}.bini" "direct ${names[1]}.ini" </dev/null
  "${cli[@]}" decode -c "in/${names[0]}.bini" </dev/null >stdout.ini
  "${cli[@]}" decode - stdin.ini <"in/${names[2]}.bini"
  if "${cli[@]}" decode "in/${names[2]}.bini" stdin.ini </dev/null 2>exists.txt; then
    echo "under Wine: an existing output was replaced without -f" >&2; exit 1
  fi
  grep -q "the output exists, left alone" exists.txt
  cp -r in inplace
  "${cli[@]}" decode -r -q --in-place inplace </dev/null
)
for name in "${names[@]}"; do
  for file in "out/$name.ini" "out/sub ü/$name.ini" "inplace/$name.bini" "inplace/sub ü/$name.bini"; do
    cmp "$work/names/$file" tests/golden/window.ini || { echo "under Wine: $file is not the decoded example" >&2; exit 1; }
  done
done
cmp "$work/names/direct ${names[1]}.ini" tests/golden/window.ini
cmp "$work/names/stdout.ini" tests/golden/window.ini  # CR LF kept on standard output
cmp "$work/names/stdin.ini" tests/golden/window.ini
echo "non-ASCII names found by -r, named directly, standard input and output: all decoded; -f needed to replace"

echo "-- the host under wine64: files named with no verb, as dropping them on inicodec.exe names them"
# Explorer passes full paths; each file is decoded beside itself (a BINI file
# named .ini too), listed, and summed up; one that is no BINI or scrambled
# file fails. Standard input is no console here, so no key is waited for.
rm -rf "$work/drop" && mkdir -p "$work/drop/ü"
cp examples/window.bini "$work/drop/ü/window.bini"
cp examples/window.bini "$work/drop/game.ini"
cp tests/golden/plain.kvs "$work/drop/plain.kvs"
cp tests/golden/plain.txt "$work/drop/readme.txt"
(
  cd "$work/drop"
  cli=(timeout 120 "$wine" "$build/win64/bin/inicodec.exe")
  dropped=$("$wine" winepath -w "$work/drop/ü/window.bini" </dev/null 2>/dev/null | tr -d '\r')
  status=0
  "${cli[@]}" "$dropped" game.ini plain.kvs readme.txt </dev/null >dropped.out 2>dropped.err || status=$?
  [ "$status" = 1 ] || { echo "under Wine: dropped files ended with status $status, not 1" >&2; exit 1; }
  grep -q "^converted game.ini -> game.ini.txt (BINI to text)" dropped.out
  grep -q "^inicodec: readme.txt: not a BINI or scrambled file.\?$" dropped.err  # CR LF: text mode
  grep -q "^inicodec: 3 converted, 0 skipped, 1 failed.\?$" dropped.err
  if grep -q "press a key" dropped.err; then echo "under Wine: a key was asked for without a console" >&2; exit 1; fi
  [ ! -e readme.txt.txt ]
  # One file dropped is summed up too; a word that names no file is still no verb.
  "${cli[@]}" plain.kvs -f </dev/null 2>one.err >/dev/null
  grep -q "^inicodec: 1 converted, 0 skipped, 0 failed.\?$" one.err
  if "${cli[@]}" nothere.bini </dev/null 2>/dev/null; then echo "under Wine: a missing file passed for a verb" >&2; exit 1; fi
)
cmp "$work/drop/ü/window.ini" tests/golden/window.ini
cmp "$work/drop/game.ini.txt" tests/golden/window.ini
cmp "$work/drop/plain" tests/golden/plain_back.txt
echo "files with no verb: each decoded beside itself, with the list and the summary"

echo "-- Windows step: $((SECONDS - started))s (32-bit build and check $((win32_done - started))s," \
     "GoogleTest $((gtest_done - win32_done))s, Wine prefix $((wine_done - gtest_done))s," \
     "64-bit build and tests $((SECONDS - wine_done))s)"
