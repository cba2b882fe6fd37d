#!/usr/bin/env bash
# Runs a command inside a private X display (Xvfb) and a private session bus.
set -euo pipefail
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
if [ -z "${QORVEL_IN_SESSION:-}" ]; then
  # Xvfb picks a free display number itself and reports it on fd 3.
  numfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true; rm -f "$numfile"' EXIT
  for _ in $(seq 100); do [ -s "$numfile" ] && break; sleep 0.1; done
  [ -s "$numfile" ] || { echo "with-session: Xvfb did not start" >&2; exit 1; }
  disp=:$(head -n1 "$numfile")
  export DISPLAY=$disp QT_QPA_PLATFORM=xcb QORVEL_IN_SESSION=1
  dbus-run-session -- "$@"
else
  "$@"
fi
