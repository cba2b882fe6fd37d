#!/usr/bin/env bash
# Runs a command in a network namespace of its own, so the test's local service
# and media server have 127.0.0.1:8080 and :7880 (the page's built-in origin and
# the media server's port) to themselves, whatever the machine runs there, and
# several such runs can go side by side. Nothing inside reaches another host.
#
# Inside: loopback, and a veth pair whose first end has QORVEL_NODE_IP and the
# default route, so the WebRTC engines gather a host candidate there (they ignore
# loopback; a page without media permission offers only the default route's
# address) and the media server can announce that address. Packets for other
# hosts end at the pair's other end. Not root: a user namespace maps the caller
# to root inside, so the namespace needs no privileges.
#
#   bash scripts/private-net.sh COMMAND [ARGS...]
set -euo pipefail
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

if [ "${1:-}" = "--inside" ]; then
  shift
  {
    ip link set lo up &&
      ip link add qorvel0 type veth peer name qorvel1 &&
      ip address add 10.77.0.1/24 dev qorvel0 &&
      ip link set qorvel0 up &&
      ip link set qorvel1 up &&
      ip route add default dev qorvel0
  } || { echo "private-net: could not set up the namespace's network (ip link: veth)" >&2; exit 1; }
  export QORVEL_PRIVATE_NET=1 QORVEL_NODE_IP=10.77.0.1
  exec "$@"
fi

[ $# -gt 0 ] || { echo "usage: private-net.sh COMMAND [ARGS...]" >&2; exit 2; }
if [ -n "${QORVEL_PRIVATE_NET:-}" ]; then
  exec "$@"  # already inside one
fi
for tool in unshare ip; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "private-net: $tool is missing (util-linux, iproute2); scripts/setup.sh installs them" >&2
    exit 1
  }
done
if [ "$(id -u)" -eq 0 ]; then ns=(--net); else ns=(--user --map-root-user --net); fi
if ! err=$(unshare "${ns[@]}" true 2>&1); then
  echo "private-net: cannot make a network namespace (unshare ${ns[*]}: $err)" >&2
  echo "private-net: the tests of the real program need one; allow user namespaces (sysctl user.max_user_namespaces) or run as root" >&2
  exit 1
fi
exec unshare "${ns[@]}" -- bash "$self" --inside "$@"
