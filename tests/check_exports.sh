#!/bin/sh
# Fails unless the shared library's dynamic symbol table defines exactly the
# three conversions.
set -eu
expected="BINIToFile CharToFile FileToChar"
actual=$(nm -D --defined-only "$1" | awk '{print $NF}' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" != "$expected" ]; then
  echo "exports of $1: '$actual', expected '$expected'" >&2
  exit 1
fi
echo "exports: $actual"
