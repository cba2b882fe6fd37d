#!/usr/bin/env bash
# Web client: unit tests (none may skip), the Chromium 102 compatibility lint, the import-cycle check and the bundle budget.
# The bundle checks read the built page, QORVEL_WEB_DIST (web/dist); without it they did not run.
set -euo pipefail
cd "$(dirname "$0")/../../web"
source ../scripts/skips.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dist=${QORVEL_WEB_DIST:-dist}
bundle=1
if [ ! -d "$dist/assets" ]; then
  report_skips web-unit "the bundle checks: $dist/assets is missing (build the page: npm run build in web/)" || exit 1
  bundle=0
fi
npx vitest run --reporter=default --reporter=json --outputFile.json="$tmp/vitest.json"
# Tests marked skip or todo, left out by an .only elsewhere, or marked to fail did not pass; nor
# did a file named like a test that Vitest's include leaves out (src/test/run-guards.ts: a table
# of no cases fails its file).
check_skips web-unit "$tmp/vitest.json" --unlisted js .
npx eslint src
# No module may reach itself through its imports (static or lazy).
npm run --silent cycles
[ "$bundle" = 1 ] || exit 0
if grep -l ':has(' "$dist"/assets/*.css 2>/dev/null; then
  echo "built CSS uses :has(), which Chromium 102 lacks" >&2
  exit 1
fi
# Four weights of three subsets, WOFF2 only (the engine never asks for the WOFF fallbacks).
fonts=$(find "$dist/assets" -name 'ibm-plex-sans-arabic-*' \( -name '*.woff2' -o -name '*.woff' \) | wc -l)
if [ "$fonts" -ne 12 ]; then
  echo "expected 12 font files, found $fonts" >&2
  exit 1
fi
node tools/measure-bundle.mjs "$dist"
