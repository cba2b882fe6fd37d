#!/usr/bin/env bash
# Type-checks the local development service, checks it for import cycles and runs its unit tests.
set -euo pipefail
cd "$(dirname "$0")/../../devservice"
[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
npx --no-install tsc --noEmit -p .
# No module may reach itself through its imports at run time (type-only imports are erased).
npm run --silent cycles
timeout 180 npm run --silent test
