#!/usr/bin/env bash
# Web client: unit tests (none may skip), the Chromium 102 compatibility lint, the import-cycle check and the bundle budget.
set -euo pipefail
cd "$(dirname "$0")/../../web"
source ../scripts/skips.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
npx vitest run --reporter=default --reporter=json --outputFile.json="$tmp/vitest.json"
# Tests marked skip or todo, or left out by an .only elsewhere, did not run.
check_skips web-unit "$tmp/vitest.json"
npx eslint src
# No module may reach itself through its imports (static or lazy).
npm run --silent cycles
if [ -d dist/assets ]; then
  if grep -l ':has(' dist/assets/*.css 2>/dev/null; then
    echo "built CSS uses :has(), which Chromium 102 lacks" >&2
    exit 1
  fi
  # Four weights of three subsets, WOFF2 only (the engine never asks for the WOFF fallbacks).
  fonts=$(find dist/assets -name 'ibm-plex-sans-arabic-*' \( -name '*.woff2' -o -name '*.woff' \) | wc -l)
  if [ "$fonts" -ne 12 ]; then
    echo "expected 12 font files, found $fonts" >&2
    exit 1
  fi
  node tools/measure-bundle.mjs
fi
