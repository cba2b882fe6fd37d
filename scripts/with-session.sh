#!/usr/bin/env bash
# Runs a command inside a private X display (Xvfb) and a private session bus.
set -euo pipefail
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
if [ -z "${QORVEL_IN_SESSION:-}" ]; then
  disp=${QORVEL_DISPLAY:-:$((90 + RANDOM % 400))}
  Xvfb "$disp" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${disp#:}" ] && break; sleep 0.1; done
  export DISPLAY=$disp QT_QPA_PLATFORM=xcb QORVEL_IN_SESSION=1
  dbus-run-session -- "$@"
else
  "$@"
fi
