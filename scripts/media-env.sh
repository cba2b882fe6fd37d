# Where setup.sh keeps the LiveKit media server (sourced by the scripts).
LIVEKIT_SERVER_VERSION=v1.13.5
LIVEKIT_TOOLS_DIR=${QORVEL_TOOLS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/qorvel}/livekit-server-$LIVEKIT_SERVER_VERSION
LIVEKIT_SERVER=$LIVEKIT_TOOLS_DIR/server
