#!/usr/bin/env bash
# Installs what this machine lacks (Debian packages, npm modules), then builds
# the web application and the native shell into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

mapfile -t pkgs < <(grep -hv '^[[:space:]]*#' deps/*.apt | sed '/^[[:space:]]*$/d' | sort -u)
command -v node >/dev/null 2>&1 || pkgs+=(nodejs npm)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm modules of every JavaScript package in the tree.
for dir in web devservice tests/web-e2e; do
  [ -f "$dir/package-lock.json" ] || continue
  if [ ! -f "$dir/node_modules/.package-lock.json" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done

# The LiveKit media server for calls, built once from the Go module proxy at a pinned release.
source scripts/media-env.sh
if [ ! -x "$LIVEKIT_SERVER" ]; then
  if command -v go >/dev/null 2>&1; then
    echo "setup: building livekit-server $LIVEKIT_SERVER_VERSION (a few minutes, once)"
    mkdir -p "$LIVEKIT_TOOLS_DIR"
    GOBIN="$LIVEKIT_TOOLS_DIR" GOFLAGS=-buildvcs=false nice go install "github.com/livekit/livekit-server/cmd/server@$LIVEKIT_SERVER_VERSION" ||
      echo "setup: livekit-server could not be built; calls need it (the tests that use it are skipped)"
  else
    echo "setup: no Go toolchain; calls need the media server (the tests that use it are skipped)"
  fi
fi

if [ -f web/package.json ]; then
  (cd web && npm run --silent build)
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${QORVEL_BUILD_TYPE:-RelWithDebInfo}" ${QORVEL_CMAKE_ARGS:-} >/dev/null
cmake --build build -j"$(nproc)"
