#!/usr/bin/env bash
# The page in a real browser: headless Debian Chromium opens build/web/page/index.html
# from disk, drops the examples, edits, saves, zips and opens a damaged file, and the
# results are checked against the native tool (js/page/test/). One browser session;
# screenshots of each state in build/web/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ ! -x build/release/inicodec ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release -j 6
fi
# The page is built by 50-web.sh; build it here when missing or older than its sources.
page=build/web/page/index.html
if [ ! -f "$page" ] || [ -n "$(find js/page -maxdepth 1 -type f -newer "$page" -print -quit)" ]; then
  bash scripts/build-web.sh
fi
command -v chromium >/dev/null || [ -n "${INICODEC_CHROMIUM:-}" ] || {
  echo "55-browser: no chromium (scripts/install-deps.sh installs Debian's, as root)" >&2
  exit 1
}
# The test's own packages (playwright-core drives the browser; it downloads none).
if [ ! js/page/node_modules/.package-lock.json -nt js/page/package-lock.json ]; then
  (cd js/page && npm ci --no-audit --no-fund --loglevel=error)
fi
node --test js/page/test/
