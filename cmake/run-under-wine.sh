#!/usr/bin/env bash
# Runs one Windows test program under Wine, for CTest and test discovery:
#
#   run-under-wine.sh WINE PROGRAM.exe [ARGUMENTS...]
#
# Wine 8's own Linux side now and then fails around a program that ran fine:
# glibc's loader stops it at exit with "Inconsistency detected by ld.so:"
# (status 127, after the program printed its result), it ends with status
# 1 having printed nothing at all, or the 32-bit loader itself is killed by
# SIGSEGV (status 139, seen after the program printed its result, on a
# machine busy with other builds). Such a run says nothing about the program,
# so it is run again, twice at most. Any other failure is the program's and is
# passed on as it is (a crash under Wine ends with the exception's status); a
# program that fails every time still fails. Standard output and error are
# held until the run that counts.
set -u
wine=$1
shift

out=$(mktemp "${TMPDIR:-/tmp}/run-under-wine.XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/run-under-wine.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT

for attempt in 1 2 3; do
  "$wine" "$@" >"$out" 2>"$err"
  status=$?
  [ "$status" -eq 0 ] && break
  if [ "$status" -eq 127 ] && grep -q "^Inconsistency detected by ld.so:" "$err"; then
    wine_failed=1
  elif [ "$status" -eq 1 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
    wine_failed=1
  elif [ "$status" -eq 139 ]; then
    # A Windows program's own crash ends with its exception's status, never
    # with a signal of the Linux process.
    wine_failed=1
  else
    wine_failed=0
  fi
  [ "$wine_failed" -eq 1 ] || break
  [ "$attempt" -lt 3 ] && echo "run-under-wine: Wine failed on its own (status $status), running again" >&2
done
cat "$out"
cat "$err" >&2
exit "$status"
