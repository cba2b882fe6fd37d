#!/usr/bin/env bash
# Runs the LiveKit media server in development mode on 127.0.0.1:7880 with the
# development key of config/media-dev.json (or the file named by QORVEL_MEDIA_CONFIG).
# It announces QORVEL_NODE_IP (127.0.0.1 unless scripts/private-net.sh set one) as
# its address for media.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/media-env.sh"
[ -x "$LIVEKIT_SERVER" ] || { echo "media-server: $LIVEKIT_SERVER is missing; run scripts/setup.sh"; exit 1; }
conf=${QORVEL_MEDIA_CONFIG:-$root/config/media-dev.json}
keys=$(node -e 'const c=JSON.parse(require("fs").readFileSync(process.argv[1],"utf8")); process.stdout.write(`${c.apiKey}: ${c.apiSecret}`)' "$conf")
exec env LIVEKIT_KEYS="$keys" "$LIVEKIT_SERVER" --dev --bind 127.0.0.1 --node-ip "${QORVEL_NODE_IP:-127.0.0.1}" "$@"
