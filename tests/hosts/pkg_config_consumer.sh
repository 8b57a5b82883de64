#!/bin/sh
# Installs the build into a scratch prefix, moves the tree elsewhere, and
# builds and runs the linked host example with only what pkg-config gives.
#   pkg_config_consumer.sh CMAKE PKG_CONFIG CC BUILD_DIR SOURCE_DIR WORK_DIR VERSION
set -eu
cmake=$1 pkg_config=$2 cc=$3 build=$4 source=$5 work=$6 version=$7
rm -rf "$work"
mkdir -p "$work"
"$cmake" --install "$build" --prefix "$work/installed" >/dev/null
mv "$work/installed" "$work/moved"
pc=$(find "$work/moved" -name inicodec.pc)
PKG_CONFIG_LIBDIR=$(dirname "$pc")  # this tree alone, never the system's
export PKG_CONFIG_LIBDIR

found=$("$pkg_config" --modversion inicodec)
[ "$found" = "$version" ] || { echo "pkg-config gives version $found, expected $version" >&2; exit 1; }
# shellcheck disable=SC2046  # the flags are meant to split into words
"$cc" "$source/hosts/linked_host.c" -o "$work/linked_host" $("$pkg_config" --cflags --libs inicodec)
LD_LIBRARY_PATH=$("$pkg_config" --variable=libdir inicodec) \
  "$work/linked_host" BINIToFile "$source/examples/window.bini" "$work/window.ini"
cmp "$work/window.ini" "$source/tests/golden/window.ini"
