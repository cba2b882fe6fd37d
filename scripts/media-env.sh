# Where setup.sh keeps the LiveKit media server (sourced by the scripts).
LIVEKIT_SERVER_VERSION=v1.13.5
source "$(dirname "${BASH_SOURCE[0]}")/tools-env.sh"
LIVEKIT_TOOLS_DIR=$QORVEL_TOOLS/livekit-server-$LIVEKIT_SERVER_VERSION
LIVEKIT_SERVER=$LIVEKIT_TOOLS_DIR/server
# The Go it is built with: the one installed when at least LIVEKIT_GO_MIN (the
# release's go.mod), else this toolchain from the Go module proxy, kept beside it.
LIVEKIT_GO_MIN=1.26
LIVEKIT_GO_TOOLCHAIN=go1.26.8
