#!/usr/bin/env bash
# Builds everything, starts the local development service on 127.0.0.1:8080
# and then the client pointed at it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
svc=""
media=""
source scripts/media-env.sh
source scripts/node-env.sh
if [ -x "$LIVEKIT_SERVER" ]; then
  # The media server for calls, beside the local service (its log goes to build/media-server.log).
  bash scripts/media-server.sh >build/media-server.log 2>&1 &
  media=$!
fi
if [ -f devservice/package.json ]; then
  (cd devservice && exec node --import tsx src/main.ts) &
  svc=$!
  trap 'kill $svc $media 2>/dev/null || true' EXIT
  trap 'exit 130' INT TERM HUP
  for _ in $(seq 50); do curl -fsS http://127.0.0.1:8080/healthz >/dev/null 2>&1 && break; sleep 0.2; done
fi
./build/qorvel "$@"
