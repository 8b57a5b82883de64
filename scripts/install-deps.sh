#!/usr/bin/env bash
# Installs the Debian packages the build and the checks need, when missing.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev googletest binutils python3
          g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 dos2unix time libbenchmark-dev valgrind
          g++-i686-linux-gnu qemu-user)
# The release archives: dpkg-shlibdeps states the .deb's dependencies; unzip and
# pkg-config check what the archives hold.
packages+=(dpkg-dev unzip pkg-config)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root, or install them)" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
