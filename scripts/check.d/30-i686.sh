#!/usr/bin/env bash
# Builds the library's unit tests as 32-bit Linux (i686) programs, statically
# linked, and runs them under qemu-i386: the code the 32-bit DLL runs, with a
# 32-bit size_t and a 4 GiB address space, on this 64-bit machine. GoogleTest
# is built for i686 first, from the sources Debian ships in /usr/src/googletest
# (once per build folder). The exports are also called with the stack
# misaligned, as 32-bit Windows hosts may call them, from a build for plain
# i686 and from one for SSE2.
#
#   bash scripts/check.d/30-i686.sh
#   INICODEC_I686_BUILD=/tmp/i686 bash scripts/check.d/30-i686.sh   another build folder
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${INICODEC_I686_BUILD:-build/i686}
jobs=$(nproc 2>/dev/null || echo 2)
toolchain=$root/cmake/toolchain-i686-linux-gnu.cmake
started=$SECONDS
mkdir -p "$build"
build=$(cd "$build" && pwd)

gtest=$build/googletest
if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "-- GoogleTest for i686"
  cmake -S /usr/src/googletest -B "$gtest/build" -G Ninja --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest/install" >/dev/null
  cmake --build "$gtest/build" -j "$jobs" >/dev/null
  cmake --install "$gtest/build" >/dev/null
fi

echo "-- unit tests (i686, static, under qemu-i386)"
cmake -S . -B "$build/inicodec" -G Ninja --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DGTest_DIR="$gtest/install/lib/cmake/GTest" -DINICODEC_CORE_TESTS_ONLY=ON \
      -DINICODEC_BUILD_PROGRAMS=OFF -DINICODEC_INSTALL=OFF >/dev/null
cmake --build "$build/inicodec" -j "$jobs"
readelf -h "$build/inicodec/tests/limits_test" | grep -q 'Class: *ELF32' || {
  echo "the unit tests were not built as 32-bit programs" >&2
  exit 1
}
ctest --test-dir "$build/inicodec" --output-on-failure -j "$jobs"

# The build above targets plain i686, which has no vector instructions, so a
# misaligned stack cannot make it fault. Built for SSE2, the code beneath the
# exports keeps 16-byte values on the stack, and qemu-i386 faults on a
# misaligned one as the CPU does: the exports' realignment is checked for real.
echo "-- the exports called on a misaligned stack, built for SSE2 (i686, under qemu-i386)"
cmake -S . -B "$build/sse2" -G Ninja --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-msse2 \
      -DGTest_DIR="$gtest/install/lib/cmake/GTest" -DINICODEC_CORE_TESTS_ONLY=ON \
      -DINICODEC_BUILD_PROGRAMS=OFF -DINICODEC_INSTALL=OFF >/dev/null
cmake --build "$build/sse2" -j "$jobs" --target misaligned_stack_test
ctest --test-dir "$build/sse2" -R '^misaligned_stack_calls$' --output-on-failure
echo "-- i686 step: $((SECONDS - started)) s"
