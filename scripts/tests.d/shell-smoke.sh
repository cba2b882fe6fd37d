#!/usr/bin/env bash
# Starts the real shell with a remote-debugging port and drives its page over CDP
# against the local service on 127.0.0.1:8080 (the origin built into the page).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

if [ ! -x build/qorvel ]; then
  echo "shell-smoke: build/qorvel not built; skipped"
  exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "shell-smoke: no display (run inside scripts/with-session.sh); skipped"
  exit 0
fi
for dir in devservice tests/web-e2e; do
  [ -d "$dir/node_modules" ] || (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
done
if curl -fsS -m 2 http://127.0.0.1:8080/healthz >/dev/null 2>&1; then
  echo "shell-smoke: something already answers on 127.0.0.1:8080; stop it first"
  exit 1
fi

tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

(cd devservice && PORT=8080 DEVSERVICE_LIFETIME_SECONDS=300 exec node --import tsx src/main.ts) >"$tmp/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do curl -fsS -m 1 http://127.0.0.1:8080/healthz >/dev/null 2>&1 && break; sleep 0.1; done

debug_port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
# A private home so the shell's profile and session store stay in the temporary folder.
mkdir -p "$tmp/home"
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_CACHE_HOME="$tmp/home/.cache" QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$debug_port" \
  timeout 180 ./build/qorvel >"$tmp/shell.log" 2>&1 &
pids+=($!)
up=""
for _ in $(seq 200); do
  curl -fsS -m 1 "http://127.0.0.1:$debug_port/json/version" >/dev/null 2>&1 && { up=1; break; }
  sleep 0.1
done
if [ -z "$up" ]; then
  echo "shell-smoke: the shell opened no debugging port"; tail -n 40 "$tmp/shell.log"; exit 1
fi

status=0
(cd tests/web-e2e && CDP_URL="http://127.0.0.1:$debug_port" DEVSERVICE_URL=http://127.0.0.1:8080 \
  timeout 120 node smoke/shell.mjs) || status=$?
if [ "$status" -ne 0 ]; then
  echo "--- shell log"; tail -n 40 "$tmp/shell.log"
fi
exit "$status"
