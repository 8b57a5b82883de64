#!/usr/bin/env bash
# Builds the web side of inicodec into build/web/: the WebAssembly core
# (Emscripten, from the library's own sources; js/CMakeLists.txt), the npm
# package (js/, packed by npm pack into build/web/inicodec-VERSION.tgz) and
# the offline page (build/web/page/index.html). scripts/install-deps.sh
# installs what it needs (Debian's emscripten, node-acorn, nodejs).
#
#   bash scripts/build-web.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out="$root/build/web"
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 6 ] || jobs=6  # a shared machine

fail() { echo "build-web: $*" >&2; exit 1; }
for tool in emcmake emcc node npm base64; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

# One version: the header's, which the package must carry too.
version=$(awk '/^#define INICODEC_VERSION_(MAJOR|MINOR|PATCH) / { v = v (v == "" ? "" : ".") $3 } END { print v }' \
          include/inicodec.h)
package_version=$(node -p "require('./js/package.json').version")
[ "$package_version" = "$version" ] || fail "js/package.json has version $package_version, include/inicodec.h $version"

# Emscripten's JS optimizer (run when emcc writes JavaScript) finds acorn
# only through NODE_PATH, in the folder where Debian's node-acorn puts it.
acorn=$(dpkg -L node-acorn 2>/dev/null | grep -m1 '/acorn/package.json$' || true)
if [ -n "$acorn" ]; then
  export NODE_PATH="$(dirname "$(dirname "$acorn")")${NODE_PATH:+:$NODE_PATH}"
fi

echo "-- WebAssembly core"
# The library's CMake project, configured for Emscripten: only the core and
# the module (no tests, tool or install rules; the shared library target,
# which Emscripten cannot make, is not built).
mkdir -p "$out"
emcmake cmake -S . -B "$out/wasm" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINICODEC_BUILD_TESTS=OFF \
        -DINICODEC_BUILD_PROGRAMS=OFF -DINICODEC_INSTALL=OFF -Wno-dev >"$out/configure.log" 2>&1 ||
  { cat "$out/configure.log" >&2; fail "configuring the WebAssembly build failed"; }
cmake --build "$out/wasm" -j "$jobs" --target inicodec_wasm
wasm="$out/wasm/js/inicodec.wasm"

# The package embeds the module's bytes, so that it loads with no file or
# network access, synchronously, in Node and in any page or bundle.
mkdir -p js/dist
{
  echo "// Made by scripts/build-web.sh from inicodec.wasm ($(stat -c %s "$wasm") bytes), the core of release $version."
  printf 'export const wasmBase64 =\n  "%s";\n' "$(base64 -w0 "$wasm")"
} > js/dist/wasm.js
cp LICENSE js/dist/LICENSE

echo "-- npm package"
rm -f "$out"/inicodec-*.tgz
(cd js && npm pack --silent --pack-destination "$out" >/dev/null)
[ -f "$out/inicodec-$version.tgz" ] || fail "npm pack made no $out/inicodec-$version.tgz"
echo "$out/inicodec-$version.tgz ($(stat -c %s "$out/inicodec-$version.tgz") bytes)"

echo "-- page"
# The page (js/page/): built here into $out/page/index.html, one file that
# opens from disk with the package inside it.
if [ -f js/page/build.sh ]; then
  bash js/page/build.sh "$out/page"
  [ -f "$out/page/index.html" ] || fail "js/page/build.sh made no $out/page/index.html"
  echo "$out/page/index.html"
else
  echo "(no page yet: js/page/build.sh)"
fi
