#!/usr/bin/env bash
# Builds the library and the hostile-input tests with ThreadSanitizer (clang)
# and runs the concurrency test (the three functions on many threads at once,
# on different files) and the write-behind tests (each call's own writing
# thread), the two-thread BINI formatting tests and the packer's reading on
# a second thread. Any report of a data race fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${INICODEC_TSAN_BUILD:-build/tsan}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DINICODEC_SANITIZE=thread \
      -DINICODEC_BUILD_PROGRAMS=OFF -DINICODEC_INSTALL=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target hostile_test stream_test bini_parallel_test packer_test

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
"$build/tests/hostile/hostile_test" --gtest_filter='Concurrency.*'
"$build/tests/stream_test" --gtest_filter='TextWriting.WriteBehind*'
"$build/tests/bini_parallel_test"
"$build/tests/packer_test" --gtest_filter='*ReadAhead*'
