#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh || { echo "setup failed"; exit 1; }

if [ -z "${QORVEL_IN_SESSION:-}" ]; then
  exec bash scripts/with-session.sh bash "$0" "$@"
fi

failed=()
ctest --test-dir build --output-on-failure -j"$(nproc)" -LE serial || failed+=("ctest")
ctest --test-dir build --output-on-failure -L serial || failed+=("ctest serial")
for t in scripts/tests.d/*.sh; do
  [ -e "$t" ] || continue
  echo "== $t"
  bash "$t" || failed+=("$t")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
