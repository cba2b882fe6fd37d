#!/usr/bin/env bash
# Formatting: the C++ sources against .clang-format, the TypeScript, JavaScript and CSS against
# .prettierrc.json. Apply with `bash scripts/tests.d/format.sh --fix`.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source scripts/skips.sh

fix=0
[ "${1:-}" = --fix ] && fix=1

command -v clang-format >/dev/null || cannot_run format "clang-format (deps/core.apt)"
prettier=web/node_modules/.bin/prettier
[ -x "$prettier" ] || cannot_run format "Prettier in web/node_modules (npm ci in web)"

mapfile -t cpp < <(git ls-files '*.cpp' '*.h' '*.c')
mapfile -t web < <(git ls-files 'web/*.ts' 'web/*.tsx' 'web/*.js' 'web/*.mjs' 'web/*.mts' 'web/*.css' \
  'devservice/*.ts' 'devservice/*.mjs' 'tests/web-e2e/*.mjs' 'tests/web-e2e/*.ts' 'shared/*.ts' 'shared/*.js' \
  'src/*.js')

if [ "$fix" = 1 ]; then
  clang-format -i "${cpp[@]}"
  "$prettier" --log-level warn --write "${web[@]}"
  exit 0
fi
status=0
clang-format --dry-run -Werror "${cpp[@]}" || { echo "format: C++ differs from .clang-format (bash $0 --fix)" >&2; status=1; }
"$prettier" --log-level warn --check "${web[@]}" || { echo "format: web sources differ from .prettierrc.json (bash $0 --fix)" >&2; status=1; }
exit $status
