#!/usr/bin/env bash
# The page in a real browser: headless Debian Chromium opens build/web/page/index.html
# from disk, drops the examples, edits, saves, zips and opens a damaged file, and the
# results are checked against the native tool (js/page/test/). One browser session;
# screenshots of each state in build/web/screenshots/.
#
#   bash scripts/check.d/55-browser.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ ! -x build/release/inicodec ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release -j 6
fi
# 50-web.sh has built the page; here it is built again only when missing or
# older than its sources (the WebAssembly as well, when that is missing).
page=build/web/page/index.html
if [ ! -f js/dist/wasm.js ]; then
  bash scripts/build-web.sh
elif [ ! -f "$page" ] || [ -n "$(find js/page js/src js/dist -maxdepth 1 -type f -newer "$page" -print -quit)" ]; then
  bash js/page/build.sh build/web/page
fi
command -v chromium >/dev/null || [ -n "${INICODEC_CHROMIUM:-}" ] || {
  echo "55-browser: no chromium (scripts/install-deps.sh installs Debian's, as root)" >&2
  exit 1
}
node --test js/page/test/
