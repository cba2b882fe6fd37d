#!/usr/bin/env bash
# Cross-builds the Qt-free modules for Windows with mingw-w64 into
# build-windows/ and runs their tests under Wine, headless, in a private
# Wine prefix. The two cases Wine cannot have are reported as skipped and
# listed at the end; any other case that skips or is disabled did not run.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source scripts/skips.sh
build=$(realpath -m "${QORVEL_WINDOWS_BUILD:-$root/build-windows}")
for tool in wine x86_64-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null || cannot_run windows "$tool is not installed (deps/windows.apt; scripts/setup.sh installs it)"
done

start=$(date +%s)
cmake --preset windows-cross -B "$build" ${QORVEL_CMAKE_ARGS:-} >/dev/null
nice cmake --build "$build" -j"${QORVEL_JOBS:-$(nproc)}"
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
results="$build/Testing/results.xml" tests="$build/Testing/tests.json"
rm -f "$results" "$tests"
# Wine's server up before the cases start side by side, each its own process, and kept
# between them (30 s after the last, should this script be cut short). The list of the tests
# (their properties) is read with the cases discovered.
run bash -c 'wineserver -p30 && wine cmd.exe /c exit >/dev/null 2>&1
  ctest --test-dir "$1" --output-on-failure --no-tests=error -j"$(nproc)" --output-junit "$2"; rc=$?
  ctest --test-dir "$1" --show-only=json-v1 >"$3" || rm -f "$3"
  wineserver -k 2>/dev/null; wineserver -w; exit $rc' _ "$build" "$results" "$tests" || status=$?
done_at=$(date +%s)
# Only the cases that cannot exist under Wine may skip (docs/testing.md, docs/windows.md); a test
# whose verdict is not its exit code (WILL_FAIL, PASS_REGULAR_EXPRESSION) did not pass.
check_skips --accept "windows (not under Wine)" Win32Capture.WindowList,AppUserModelId.SetForTheProcess \
  windows "$results" "$tests" || status=1
echo "windows: build $((built - start)) s, prefix $((booted - built)) s, tests $((done_at - booted)) s"
exit $status
