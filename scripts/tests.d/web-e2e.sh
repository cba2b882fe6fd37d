#!/usr/bin/env bash
# End-to-end tests: the built page (web/dist) in Chromium against the local service,
# in a network of their own (scripts/private-net.sh: the media server's port is theirs).
# A test that does not run fails, naming why (QORVEL_ALLOW_SKIPS=1: reported as skipped).
# Arguments name test files to run instead of all (tests/chat.test.mjs: relative to tests/web-e2e).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source scripts/skips.sh
if [ -z "${QORVEL_PRIVATE_NET:-}" ]; then
  exec bash scripts/private-net.sh bash "$0" "$@"
fi

if [ ! -f web/dist/index.html ]; then
  echo "web-e2e: web/dist/index.html is missing; build the page first (npm run build in web/)"
  exit 1
fi
for dir in devservice tests/web-e2e; do
  [ -d "$dir/node_modules" ] || (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
done

tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

wait_for_file() {
  for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done
  echo "web-e2e: $2 did not start"; return 1
}

(cd devservice && PORT=0 DEVSERVICE_PORT_FILE="$tmp/service.port" DEVSERVICE_LIFETIME_SECONDS=900 \
  exec node --import tsx src/main.ts) >"$tmp/service.log" 2>&1 &
pids+=($!)
wait_for_file "$tmp/service.port" "the local service" || { cat "$tmp/service.log"; exit 1; }
service="http://127.0.0.1:$(cat "$tmp/service.port")"

node tests/web-e2e/lib/serve.mjs web/dist "$service" "$tmp/web.port" 900 >"$tmp/web.log" 2>&1 &
pids+=($!)
wait_for_file "$tmp/web.port" "the page server" || { cat "$tmp/web.log"; exit 1; }
web="http://127.0.0.1:$(cat "$tmp/web.port")"

echo "web-e2e: service $service, page $web"
status=0
(cd tests/web-e2e && DEVSERVICE_URL="$service" WEB_URL="$web" E2E_TAP="$tmp/e2e.tap" E2E_FILES="$*" \
  with_test_marks "$tmp/e2e.marks" timeout 900 npm run --silent test) ||
  status=$?
if [ "$status" -ne 0 ]; then
  echo "--- service log"; tail -n 50 "$tmp/service.log"
fi
# Suites and tests that did not run: skipped, or todo (a failing todo test does not fail the
# runner), those after a process.exit, and (running them all) a file named like a test outside
# tests/*.test.mjs.
unlisted=(--unlisted js tests/web-e2e)
[ $# -eq 0 ] || unlisted=()
check_skips web-e2e "$tmp/e2e.tap" "$tmp/e2e.marks" "${unlisted[@]}" || status=1
exit "$status"
