#!/usr/bin/env bash
# Builds the page into OUT/index.html (default build/web/page) from js/page/ and the
# package in js/, whose WebAssembly scripts/build-web.sh has built; installs the
# page's own packages (esbuild, CodeMirror, fflate, playwright-core) when missing.
#
#   bash js/page/build.sh [OUT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../../build/web/page}
[ -f "$here/../dist/wasm.js" ] || { echo "js/page/build.sh: js/dist/wasm.js is missing: run bash scripts/build-web.sh" >&2; exit 1; }
if [ ! "$here/node_modules/.package-lock.json" -nt "$here/package-lock.json" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi
node "$here/build.mjs" --out "$out"
