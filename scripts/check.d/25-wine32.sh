#!/usr/bin/env bash
# The 32-bit DLL's tests as 32-bit code: the 32-bit Windows build with every
# test, run under 32-bit Wine (the loader `wine` in a 32-bit prefix) as the
# 64-bit build's run under wine64 in 20-windows.sh. Among them is the host
# that loads inicodec.dll with LoadLibraryA and calls each export with the
# stack 4, 8 and 12 bytes off a 16-byte boundary, as hosts built by MSVC may.
#
# A machine whose kernel cannot run 32-bit x86 code cannot run 32-bit Wine:
# there the step builds the 32-bit host (so that a fault in building it
# shows), says in one line that it ran nothing, and passes. 32-bit Wine itself
# comes from scripts/install-deps.sh, which adds it only where it can run.
#
#   bash scripts/check.d/25-wine32.sh
#   INICODEC_WINDOWS_BUILD=/tmp/win bash scripts/check.d/25-wine32.sh   another build folder
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${INICODEC_WINDOWS_BUILD:-build/windows}
jobs=$(nproc 2>/dev/null || echo 2)
started=$SECONDS
mkdir -p "$build"
build=$(cd "$build" && pwd)

source scripts/wine.sh
runs_32bit=yes
runs_32bit_code || runs_32bit=no
if [ $runs_32bit = yes ] && ! first_tool /usr/lib/wine/wine >/dev/null; then
  echo "this machine runs 32-bit code, but 32-bit Wine is missing: run scripts/install-deps.sh as root" >&2
  exit 1
fi

echo "-- GoogleTest for 32-bit MinGW, from Debian's googletest sources"
gtest=$(mingw_googletest i686-w64-mingw32 "$build")

if [ $runs_32bit = yes ]; then
  echo "-- Wine: the 32-bit loader, a fresh 32-bit prefix and one wineserver for the whole step"
  start_wine 32  # before building: test discovery runs every test program under Wine
fi

echo "-- 32-bit DLL and tests (i686-w64-mingw32)"
cmake -S . -B "$build/win32-tests" -G Ninja --toolchain cmake/toolchain-i686-w64-mingw32.cmake \
      -DCMAKE_BUILD_TYPE=Release -DGTest_DIR="$gtest" -DINICODEC_INSTALL=OFF >/dev/null
if [ $runs_32bit = no ]; then
  cmake --build "$build/win32-tests" -j "$jobs" --target misaligned_stack_test
  echo "SKIPPED: this machine cannot run 32-bit code ($no_32bit_code), so the 32-bit DLL's tests" \
       "and the misaligned-stack host do not run under 32-bit Wine (the host was built, not run)"
  exit 0
fi
cmake --build "$build/win32-tests" -j "$jobs"
ctest --test-dir "$build/win32-tests" --output-on-failure -j "$jobs" --timeout 300
echo "-- 32-bit Wine step: $((SECONDS - started))s"
