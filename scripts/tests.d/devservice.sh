#!/usr/bin/env bash
# Type-checks the local development service, checks it for import cycles and runs its unit tests
# (none may skip).
set -euo pipefail
cd "$(dirname "$0")/../../devservice"
source ../scripts/skips.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
npx --no-install tsc --noEmit -p .
# No module may reach itself through its imports at run time (type-only imports are erased).
npm run --silent cycles
DEVSERVICE_TAP="$tmp/tests.tap" with_test_marks "$tmp/tests.marks" timeout 180 npm run --silent test
# Tests marked skip or todo did not run (a failing todo test does not fail node's runner), nor
# did those after a process.exit, nor a file named like a test outside test/*.test.ts.
check_skips devservice "$tmp/tests.tap" "$tmp/tests.marks" --unlisted js .
