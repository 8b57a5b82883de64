# Sourced by the check steps that run Windows programs. start_wine finds
# wine64, sets $wine and $wineserver, and starts one wineserver in a fresh
# Wine prefix, which is stopped and removed when the step exits.
#
#   source scripts/wine.sh
#   start_wine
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

start_wine() {
  wine=$(first_tool /usr/lib/wine/wine64 wine64)
  wineserver=$(first_tool /usr/lib/wine/wineserver64 wineserver)
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/inicodec-wine.XXXXXX")
  export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko prompts
  trap stop_wine EXIT
  # Wine's background services keep the descriptors they are started with: give
  # them /dev/null, or a pipe reading the step's output never ends.
  "$wineserver" -p </dev/null >/dev/null 2>&1
  timeout 300 "$wine" wineboot -i </dev/null >/dev/null 2>&1
}
