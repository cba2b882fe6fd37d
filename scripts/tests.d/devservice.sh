#!/usr/bin/env bash
# Type-checks and unit-tests the local development service.
set -euo pipefail
cd "$(dirname "$0")/../../devservice"
[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
npx --no-install tsc --noEmit -p .
timeout 180 npm run --silent test
