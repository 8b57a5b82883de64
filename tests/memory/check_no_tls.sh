#!/bin/sh
# Fails when the shared library has thread-local data or the C++ runtime's
# exception machinery: its TLS block is set up lazily in each thread, and the
# dynamic loader aborts the whole process when there is no memory for it.
set -eu
library=$1
if readelf -lW "$library" | grep -q '^ *TLS '; then
  echo "$library has a TLS segment:" >&2
  readelf -SW "$library" | grep -E '\.t(bss|data)' >&2
  exit 1
fi
# Not stripped in the build tree: the runtime's pieces show in .symtab.
thrown=$(nm "$library" | grep -E ' (__cxa_throw|__cxa_allocate_exception|__cxa_get_globals)$' || true)
if [ -n "$thrown" ]; then
  echo "$library carries the exception runtime:" >&2
  echo "$thrown" >&2
  exit 1
fi
echo "$library: no TLS, no exception runtime"
