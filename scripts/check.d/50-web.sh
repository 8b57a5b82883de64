#!/usr/bin/env bash
# The web side: builds the WebAssembly core, the npm package and the page
# (scripts/build-web.sh), then tests the package as its users get it: the
# tarball's file list, the tarball installed into an empty project, its tests
# run there by node --test (the goldens and examples, the result codes, the
# messages against the native tool's where build/release has one), and its
# declarations compiled by tsc. The page is tested in a browser by 55-browser.sh.
#
#   bash scripts/check.d/50-web.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
web="$root/build/web"
version=$(awk '/^#define INICODEC_VERSION_(MAJOR|MINOR|PATCH) / { v = v (v == "" ? "" : ".") $3 } END { print v }' \
          include/inicodec.h)

fail() { echo "50-web: $*" >&2; exit 1; }

bash scripts/build-web.sh
tarball="$web/inicodec-$version.tgz"

echo "-- the package's files"
listed=$(tar tzf "$tarball" | sort)
expected=$(printf '%s\n' package/package.json package/README.md package/src/index.js package/src/core.js \
                         package/src/index.d.ts package/dist/wasm.js package/dist/LICENSE | sort)
if [ "$listed" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$listed") >&2 || true
  fail "$tarball holds other files than expected (< expected, > found)"
fi
echo "$(echo "$listed" | wc -l) files as expected"

echo "-- the package installed from its tarball into an empty project"
consumer="$web/consumer"
rm -rf "$consumer"
mkdir -p "$consumer/test"
printf '{ "name": "inicodec-consumer", "private": true, "type": "module" }\n' >"$consumer/package.json"
# No dependencies: nothing is fetched.
(cd "$consumer" && npm install --offline --no-audit --no-fund --silent "$tarball")
cp js/test/*.test.js js/test/types.mts "$consumer/test/"
tool="$root/build/release/inicodec"
if [ -x "$tool" ]; then
  export INICODEC_TOOL="$tool"
else
  echo "(no native tool in build/release: the messages are not compared with its)"
fi
(cd "$consumer" && INICODEC_SOURCE_DIR="$root" node --test test/)
if command -v tsc >/dev/null; then
  (cd "$consumer" && tsc --noEmit --strict --module node16 --moduleResolution node16 --target es2020 --lib es2020 \
                         test/types.mts)
  echo "the declarations compile as a user's TypeScript"
else
  fail "tsc is missing (scripts/install-deps.sh installs node-typescript)"
fi

echo "-- the README's JavaScript example, run in the project that installed the package"
# The first js block of the README, as a user copies it; it reads examples/
# relative to the folder it runs in, so it runs from the source tree.
awk '/^```js$/ { inside = 1; next } /^```$/ && inside { exit } inside' README.md >"$consumer/readme_example.mjs"
[ -s "$consumer/readme_example.mjs" ] || fail "README.md has no js example"
printf '\nif (!(bini instanceof Uint8Array) || new TextDecoder().decode(text).indexOf("[Window]") !== 0) process.exit(1);\n' \
  >>"$consumer/readme_example.mjs"
node "$consumer/readme_example.mjs" || fail "the README's js example did not run as shown"
echo "the README's example runs"
