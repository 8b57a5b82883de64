# shellcheck shell=bash
# Sourced by the scripts that build or run Windows programs. start_wine finds
# Wine, sets $wine and $wineserver, and starts one wineserver in a fresh Wine
# prefix, which is stopped and removed when the step exits; mingw_googletest
# builds GoogleTest for the Windows tests; runs_32bit_code tells whether this
# machine can run 32-bit x86 programs at all, which 32-bit Wine needs.
#
#   source scripts/wine.sh
#   start_wine        # wine64 and a 64-bit prefix
#   start_wine 32     # the 32-bit loader, wine, and a 32-bit prefix
#   "$wine" program.exe

first_tool() {  # the first of these that exists
  for candidate in "$@"; do
    if [ -x "$candidate" ]; then echo "$candidate"; return; fi
    if command -v "$candidate" >/dev/null 2>&1; then command -v "$candidate"; return; fi
  done
  echo "none of $* found" >&2
  return 1
}

stop_wine() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}

start_wine() {  # [32]
  if [ "${1:-64}" = 32 ]; then
    wine=$(first_tool /usr/lib/wine/wine)
    export WINEARCH=win32
  else
    wine=$(first_tool /usr/lib/wine/wine64 wine64)
  fi
  # As Debian's own wrapper does: the 64-bit server where it is installed,
  # which serves 32-bit programs too.
  wineserver=$(first_tool /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver32 wineserver)
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/inicodec-wine.XXXXXX")
  export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko prompts
  trap stop_wine EXIT
  # Wine's background services keep the descriptors they are started with: give
  # them /dev/null, or a pipe reading the step's output never ends.
  "$wineserver" -p </dev/null >/dev/null 2>&1
  timeout 300 "$wine" wineboot -i </dev/null >/dev/null 2>&1
}

# GoogleTest for a MinGW-w64 triplet, from the sources Debian ships in
# /usr/src/googletest, built once into BUILD/gtest-ARCH. Prints the folder to
# give CMake as GTest_DIR.
mingw_googletest() {  # triplet, build folder
  local triplet=$1 prefix=$2/gtest-${1%%-*}
  local toolchain
  toolchain="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/cmake/toolchain-$triplet.cmake"
  # Chained: in a command substitution, errexit does not stop the function.
  if [ ! -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$prefix-build" -G Ninja --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release \
          -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null &&
      cmake --build "$prefix-build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null &&
      cmake --install "$prefix-build" >/dev/null || return 1
  fi
  echo "$prefix/lib/cmake/GTest"
}

# Whether this machine runs 32-bit x86 programs: a tiny static i686 program,
# run directly. A kernel without IA-32 support refuses it ("Exec format
# error"); so does this function when a binfmt_misc handler would hand it to
# qemu-i386, which runs such programs but not 32-bit Wine. On failure,
# $no_32bit_code says why.
# shellcheck disable=SC2034  # no_32bit_code is for the caller
runs_32bit_code() {
  local dir handler status=0
  no_32bit_code=
  for handler in /proc/sys/fs/binfmt_misc/*; do
    if grep -qs "^enabled" "$handler" && grep -qs "qemu-i386" "$handler"; then
      no_32bit_code="32-bit programs would run under qemu-i386 ($handler), not on the CPU"
      return 1
    fi
  done
  dir=$(mktemp -d "${TMPDIR:-/tmp}/inicodec-probe.XXXXXX")
  if ! printf 'int main(void) { return 0; }\n' | i686-linux-gnu-gcc -static -x c - -o "$dir/probe" 2>"$dir/log"; then
    no_32bit_code="the probe cannot be built: $(head -n 1 "$dir/log")"
    status=1
  elif ! "$dir/probe" 2>"$dir/log"; then
    # bash's own message, without the probe's temporary path.
    no_32bit_code="a static i686 program gives \"$(sed -n '1s/.*: //p' "$dir/log")\""
    status=1
  fi
  rm -rf "$dir"
  return "$status"
}
