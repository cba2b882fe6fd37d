#!/usr/bin/env bash
# Cross-builds the Qt-free modules for Windows with mingw-w64 into
# build-windows/ and runs their tests under Wine, headless, in a private
# Wine prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build="${QORVEL_WINDOWS_BUILD:-$root/build-windows}"

start=$(date +%s)
cmake --preset windows-cross -B "$build" ${QORVEL_CMAKE_ARGS:-} >/dev/null
nice cmake --build "$build" -j"$(nproc)"
built=$(date +%s)

export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installers: nothing here needs them, and they would be fetched.
export WINEDLLOVERRIDES="mscoree,mshtml="
run() {
  # Wine wants an X display for its desktop process; use the session's, else a private one.
  # True colour: the capture tests compare exact pixels.
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; fi
}
if [ ! -f "$WINEPREFIX/.qorvel-ready" ]; then
  rm -rf "$WINEPREFIX"
  run wineboot -i >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.qorvel-ready"
fi
booted=$(date +%s)

status=0
run bash -c 'ctest --test-dir "$1" --output-on-failure -j"$(nproc)"; rc=$?; wineserver -k 2>/dev/null; exit $rc' _ "$build" || status=$?
done_at=$(date +%s)
echo "windows: build $((built - start)) s, prefix $((booted - built)) s, tests $((done_at - booted)) s"
exit $status
