#!/usr/bin/env bash
# Builds the release archives as a user would (cmake --build BUILD --target
# package): the Linux .tar.gz and .deb, the 32-bit and 64-bit Windows .zip.
# Checks each archive's exact file list and checksum, the libraries taken out
# of them (exports and imports; the DLLs' machine and version record, as for
# the build tree's), the .deb's control fields, and that what they hold works:
# the tool from the .deb and from the 64-bit zip (under wine64) converts the
# example file, and the linked host example builds against every unpacked
# archive with pkg-config, on Windows also with an import library made from
# the .def (what MSVC users do with lib /def:), and runs where this machine can.
#
#   bash scripts/check.d/30-package.sh
#   INICODEC_PACKAGE_BUILD=/tmp/pkg bash scripts/check.d/30-package.sh   another build folder
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${INICODEC_PACKAGE_BUILD:-build/package}
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p "$build"
build=$(cd "$build" && pwd)
version=$(awk '/^#define INICODEC_VERSION_(MAJOR|MINOR|PATCH) / { v = v (v == "" ? "" : ".") $3 } END { print v }' \
          include/inicodec.h)
golden_ini="$root/tests/golden/window.ini"

fail() { echo "30-package: $*" >&2; exit 1; }

make_packages() {  # build folder, configure options...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINICODEC_BUILD_TESTS=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
  rm -f "$dir"/inicodec*.tar.gz "$dir"/inicodec*.deb "$dir"/inicodec*.zip "$dir"/inicodec*.sha256
  cmake --build "$dir" --target package >/dev/null
}

check_sum() {  # archive: the .sha256 CPack wrote beside it
  (cd "$(dirname "$1")" && sha256sum --quiet -c "$(basename "$1").sha256") || fail "$1: checksum mismatch"
}

expect_files() {  # archive, its files (one a line, no folders), expected files (one a line)
  local listed expected
  listed=$(printf '%s\n' "$2" | sort)
  expected=$(printf '%s\n' "$3" | sort)
  if [ "$listed" != "$expected" ]; then
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$listed") >&2 || true
    fail "$1 holds other files than expected (< expected, > found)"
  fi
  echo "$1: $(printf '%s\n' "$listed" | wc -l) files as expected"
}

# The files of every installed tree, below its prefix. LIBDIR is lib: the
# archives are made with the default prefix's GNUInstallDirs.
common_files="include/inicodec.h
lib/cmake/inicodec/inicodecConfig.cmake
lib/cmake/inicodec/inicodecConfigVersion.cmake
lib/cmake/inicodec/inicodecTargets.cmake
lib/cmake/inicodec/inicodecTargets-release.cmake
lib/pkgconfig/inicodec.pc"
linux_files="$common_files
bin/inicodec
lib/libinicodec.so
lib/libinicodec.so.1
lib/libinicodec.so.$version
share/bash-completion/completions/inicodec
share/man/man1/inicodec.1.gz
share/doc/inicodec/CHANGELOG.md
share/doc/inicodec/LICENSE
share/doc/inicodec/README.md
share/doc/inicodec/doc/building.md
share/doc/inicodec/doc/cli.md
share/doc/inicodec/doc/formats.md
share/doc/inicodec/doc/library.md
share/doc/inicodec/doc/page.png
share/doc/inicodec/doc/performance.md
share/doc/inicodec/doc/web.md"
windows_files="$common_files
bin/inicodec.dll
bin/inicodec.exe
lib/libinicodec.dll.a
lib/inicodec.def
CHANGELOG.md
LICENSE
README.md
doc/building.md
doc/cli.md
doc/formats.md
doc/library.md
doc/page.png
doc/performance.md
doc/web.md"

check_linux_library() {  # path: exactly the three exports, SONAME .1, glibc alone beneath it
  sh tests/check_exports.sh "$1"
  local dynamic needed
  dynamic=$(readelf -d "$1")
  grep -q "Library soname: \[libinicodec.so.1\]" <<<"$dynamic" || fail "$1: SONAME is not libinicodec.so.1"
  needed=$(sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p' <<<"$dynamic" | grep -vE '^(libc|libm|ld-linux[-a-z0-9_]*)\.so\.[0-9]+$' || true)
  [ -z "$needed" ] || fail "$1 needs more than glibc: $needed"
}

# The linked host, built with only what an unpacked tree's inicodec.pc gives.
build_linked_host() {  # tree, compiler, output program, further compiler arguments...
  local tree=$1 cc=$2 program=$3; shift 3
  local flags
  flags=$(PKG_CONFIG_LIBDIR="$tree/lib/pkgconfig" pkg-config --cflags --libs inicodec)
  # shellcheck disable=SC2086  # the flags are meant to split into words
  "$cc" hosts/linked_host.c -o "$program" $flags "$@"
}

echo "-- Linux: .tar.gz and .deb"
linux="$build/linux"
make_packages "$linux"
tarball="$linux/inicodec-$version-Linux-$(uname -m).tar.gz"
deb="$linux/inicodec_${version}_$(dpkg --print-architecture).deb"
for archive in "$tarball" "$deb"; do
  [ -f "$archive" ] || fail "$archive was not made"
  check_sum "$archive"
done
top="inicodec-$version-Linux-$(uname -m)"
expect_files "$(basename "$tarball")" "$(tar tzf "$tarball" | grep -v '/$')" "$(sed "s|^|$top/|" <<<"$linux_files")"
expect_files "$(basename "$deb")" "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }')" \
             "$(sed 's|^|./usr/|' <<<"$linux_files")"
for field in "Package inicodec" "Version $version" "Architecture $(dpkg --print-architecture)"; do
  found=$(dpkg-deb -f "$deb" "${field%% *}")
  [ "$found" = "${field#* }" ] || fail "$deb: ${field%% *} is '$found', expected '${field#* }'"
done
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "$deb: Depends does not name libc6"

work="$linux/unpacked"
rm -rf "$work" && mkdir -p "$work/tgz" "$work/deb"
tar xzf "$tarball" -C "$work/tgz"
dpkg-deb -x "$deb" "$work/deb"
check_linux_library "$work/tgz/$top/lib/libinicodec.so.$version"
# The manual page as Debian's policy wants it: gzip -9n (no name, no time), its
# footer naming this release.
man_page="$work/deb/usr/share/man/man1/inicodec.1.gz"
gzip -t "$man_page" || fail "$man_page is not gzip data"
[ "$(od -An -tx1 -j3 -N5 "$man_page" | tr -d ' ')" = 0000000000 ] || fail "$man_page stores a name or a time"
gzip -dc "$man_page" | head -n 1 | grep -q "\"inicodec $version\"" || fail "$man_page: the footer does not name $version"
check_linux_library "$work/deb/usr/lib/libinicodec.so.$version"
# The tool finds the library in its installation's lib folder.
"$work/deb/usr/bin/inicodec" bini2ini examples/window.bini "$work/deb-tool.ini"
cmp "$work/deb-tool.ini" "$golden_ini"
build_linked_host "$work/tgz/$top" cc "$work/linked_host" -Wall -Wextra -Werror
LD_LIBRARY_PATH="$work/tgz/$top/lib" "$work/linked_host" BINIToFile examples/window.bini "$work/linked_host.ini"
cmp "$work/linked_host.ini" "$golden_ini"
echo "Linux archives: the library exports the three names, the .deb's tool and the linked host convert the example"

for word in 32 64; do
  if [ $word = 32 ]; then triplet=i686-w64-mingw32 machine=i386 dlltool_machine=i386 system=win32
  else triplet=x86_64-w64-mingw32 machine=x86-64 dlltool_machine=i386:x86-64 system=win64; fi
  echo "-- Windows $word-bit: .zip"
  dir="$build/$system"
  make_packages "$dir" --toolchain "cmake/toolchain-$triplet.cmake"
  zip="$dir/inicodec-$version-$system.zip"
  [ -f "$zip" ] || fail "$zip was not made"
  check_sum "$zip"
  top="inicodec-$version-$system"
  expect_files "$(basename "$zip")" "$(unzip -Z1 "$zip" | grep -v '/$')" "$(sed "s|^|$top/|" <<<"$windows_files")"
  work="$dir/unpacked"
  rm -rf "$work" && mkdir -p "$work"
  unzip -q "$zip" -d "$work"
  tree="$work/$top"
  python3 tests/windows/check_dll.py --objdump "$triplet-objdump" --windres "$triplet-windres" \
          --machine "$machine" --header include/inicodec.h "$tree/bin/inicodec.dll"
  cmp "$tree/lib/inicodec.def" src/api/inicodec.def
  # Linked through MinGW's import library, and through one made from the .def
  # as MSVC's lib /def: makes it (dlltool is MinGW's counterpart).
  build_linked_host "$tree" "$triplet-gcc" "$tree/bin/linked_host.exe" -Wall -Wextra -Werror
  "$triplet-dlltool" -d "$tree/lib/inicodec.def" -m "$dlltool_machine" -l "$work/from_def.lib"
  "$triplet-gcc" hosts/linked_host.c -o "$tree/bin/linked_host_def.exe" -I "$tree/include" \
                 "$work/from_def.lib" -Wall -Wextra -Werror
done

echo "-- Windows 64-bit: the zip's tool and linked hosts under wine64"
source scripts/wine.sh
start_wine
bin="$build/win64/unpacked/inicodec-$version-win64/bin"
cp examples/window.bini "$bin/"
(
  cd "$bin"  # relative paths, and the DLL beside each program as Windows finds it
  timeout 120 "$wine" inicodec.exe bini2ini window.bini tool.ini </dev/null
  timeout 120 "$wine" linked_host.exe BINIToFile window.bini linked_host.ini </dev/null
  timeout 120 "$wine" linked_host_def.exe BINIToFile window.bini linked_host_def.ini </dev/null
)
for output in tool linked_host linked_host_def; do
  cmp "$bin/$output.ini" "$golden_ini"
done
echo "the 64-bit zip's tool and both linked hosts convert the example; the 32-bit ones link (this machine cannot run them)"

echo "-- archives"
for archive in "$tarball" "$deb" "$build/win32/inicodec-$version-win32.zip" "$build/win64/inicodec-$version-win64.zip"; do
  echo "$archive ($(stat -c %s "$archive") bytes)"
done
