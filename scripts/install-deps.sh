#!/usr/bin/env bash
# Installs the Debian packages the build and the checks need, when missing.
set -euo pipefail
packages=(cmake ninja-build g++ clang clang-format libclang-rt-14-dev libgtest-dev googletest binutils python3
          g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 dos2unix time libbenchmark-dev valgrind
          g++-i686-linux-gnu qemu-user)
# The release archives: dpkg-shlibdeps states the .deb's dependencies; unzip and
# pkg-config check what the archives hold.
packages+=(dpkg-dev unzip pkg-config)
# The web side (scripts/build-web.sh, scripts/check.d/50-web.sh): Emscripten
# and the acorn its JS optimizer loads, Node and npm for the package, tsc for
# its declarations. A Node from elsewhere (NodeSource's nodejs, which carries
# its own npm) is kept: Debian's npm would replace it.
packages+=(emscripten node-acorn node-typescript)
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
# The page's test drives Debian's Chromium (scripts/check.d/55-browser.sh), with
# a known font for its screenshots.
packages+=(chromium fonts-dejavu-core)
# The tool's bash completion is tested through the package's _filedir too.
packages+=(bash-completion)
# The benchmark counts the tool's system calls per file.
packages+=(strace)
export DEBIAN_FRONTEND=noninteractive

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

install_packages() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: $* (run as root, or install them)" >&2
    exit 1
  fi
  echo "installing: $*"
  apt-get update -qq
  # Another process may hold the dpkg lock for a while: wait for it.
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "$@" >/dev/null
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] || install_packages "${missing[@]}"

# 32-bit Wine, for the 32-bit DLL's tests (scripts/check.d/25-wine32.sh), only
# where the machine runs 32-bit code (probed with the i686 compiler above):
# elsewhere it could not start, and adding the i386 architecture would change
# the machine for nothing.
source "$(dirname "$0")/wine.sh"
if runs_32bit_code && ! installed wine32:i386; then
  [ "$(id -u)" -ne 0 ] || dpkg --add-architecture i386
  install_packages wine32:i386
fi
