#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. A suite that
# cannot run here fails, naming what it lacks; QORVEL_ALLOW_SKIPS=1 (ignored under
# CI) reports it as skipped instead. What did not run is listed at the end.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/skips.sh
source scripts/node-env.sh

if [ -z "${QORVEL_TEST_STARTED:-}" ]; then
  export QORVEL_TEST_STARTED=$(date +%s)
  bash scripts/setup.sh || { echo "setup failed"; exit 1; }
  # The rest in a private X display and session bus.
  exec bash scripts/with-session.sh bash "$0" "$@"
fi

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
export QORVEL_SKIP_LOG="$results/skipped"
: >"$QORVEL_SKIP_LOG"

# The suites of scripts/tests.d, by name: one missing, or a script there that is not listed,
# did not run.
suites=(devservice format fuzz web-e2e web-unit windows)

failed=()
ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)" -LE serial \
  --output-junit "$results/ctest.xml" || failed+=("ctest")
ctest --test-dir build --output-on-failure --no-tests=error -L serial \
  --output-junit "$results/ctest-serial.xml" || failed+=("ctest serial")
# A native test that skipped or is disabled did not run, nor did one whose verdict is not its exit
# code (WILL_FAIL, PASS_REGULAR_EXPRESSION), nor a real-program suite no test of the build runs.
ctest --test-dir build --show-only=json-v1 >"$results/ctest-tests.json" || : >"$results/ctest-tests.json"
check_skips ctest "$results/ctest.xml" "$results/ctest-serial.xml" "$results/ctest-tests.json" \
  --unlisted py tests/shell || failed+=("ctest (tests that did not run)")

listed=$(suite_scripts scripts/tests.d "${suites[@]}") || failed+=("scripts/tests.d (suites)")
mapfile -t scripts <<<"$listed"
for t in "${scripts[@]}"; do
  [ -n "$t" ] || continue
  echo "== $t"
  bash "$t" || failed+=("$t")
done

# A native test source that no build compiles did not run (the Windows-only ones are in the
# Windows build's list).
compiled=(build/compile_commands.json)
windows_build=${QORVEL_WINDOWS_BUILD:-build-windows}
[ ! -f "$windows_build/compile_commands.json" ] || compiled+=("$windows_build/compile_commands.json")
check_skips native "${compiled[@]}" --unlisted cpp src --unlisted cpp tests || failed+=("native test sources")

took=$(($(date +%s) - QORVEL_TEST_STARTED))
echo
if [ -s "$QORVEL_SKIP_LOG" ]; then
  echo "did not run:"
  sed 's/^/  /' "$QORVEL_SKIP_LOG"
else
  echo "nothing skipped"
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]} ($((took / 60)) min $((took % 60)) s)"
  exit 1
fi
echo "all test suites passed ($((took / 60)) min $((took % 60)) s)"
