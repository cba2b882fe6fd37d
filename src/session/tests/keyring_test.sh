#!/usr/bin/env bash
# The session store against real gnome-keyring Secret Services, each on its
# own private session bus with its own home: a blob saved by one keyring
# opens there, in a later session of the same keyring, and nowhere else.
set -uo pipefail
probe=$1
work=$(mktemp -d /tmp/qorvel-keyring-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
fails=0
payload='{"accessToken":"at-123","refreshToken":"rt-456","user":{"displayName":"سارة ✨"}}'

# as_user <name> <command...>: runs in a fresh bus with that user's unlocked keyring.
as_user() {
  local home="$work/$1"
  shift
  mkdir -p "$home"
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/share" XDG_RUNTIME_DIR="$home" \
    timeout 60 dbus-run-session -- bash -c \
    "$keyring_session" _ "$@" 2>/dev/null
}

# Unlocks (or creates) the keyring, runs the command, then stops the daemon,
# which would outlive the bus.
keyring_session='
printf "%s" "keyring-pass-$(basename "$HOME")" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 97
"$@"
rc=$?
pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null | awk "/uint32/ {print \$2}")
[ -n "$pid" ] && kill "$pid" 2>/dev/null
exit $rc'

expect() {  # expect <label> <wanted> <got>
  if [ "$2" == "$3" ]; then echo "ok   $1"; else echo "FAIL $1: wanted [$2] got [$3]"; fails=$((fails + 1)); fi
}

vault1="$work/alice/share/com.qorvel.desktop/session.vault"

expect "save with a keyring" "OK" "$(as_user alice "$probe" save "$payload")"
expect "load in the same session" "TEXT:$payload" "$(as_user alice bash -c "\"$probe\" save \"\$1\" >/dev/null && \"$probe\" load" _ "$payload")"
expect "vault file mode" "600" "$(stat -c %a "$vault1")"
first=$(base64 -d "$vault1" | head -c1 | od -An -tx1 | tr -d ' ')
expect "protected form on disk" "ff" "$first"
if base64 -d "$vault1" | grep -q "rt-456"; then expect "token not in the clear" "absent" "present"; fi
expect "load in a later session" "TEXT:$payload" "$(as_user alice "$probe" load)"

mkdir -p "$work/bob/share/com.qorvel.desktop"
cp "$vault1" "$work/bob/share/com.qorvel.desktop/session.vault"
expect "another keyring cannot open it, and says why" "ERR:no session key in the secret service" "$(as_user bob "$probe" load)"
expect "other keyring saves its own" "OK" "$(as_user bob "$probe" save "bob's")"
expect "and reads it back" "TEXT:bob's" "$(as_user bob "$probe" load)"

cp "$vault1" "$work/before"
nosvc=$(env -u DISPLAY HOME="$work/alice" XDG_DATA_HOME="$work/alice/share" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-such-bus" "$probe" save "new")
case "$nosvc" in
  ERR:?*) echo "ok   save without a secret service fails ($nosvc)" ;;
  *) echo "FAIL save without a secret service: $nosvc"; fails=$((fails + 1)) ;;
esac
if cmp -s "$vault1" "$work/before"; then echo "ok   failed save kept the old vault"; else echo "FAIL vault changed"; fails=$((fails + 1)); fi

expect "clear" "OK" "$(as_user alice "$probe" clear)"
expect "vault gone" "no" "$([ -e "$vault1" ] && echo yes || echo no)"
expect "load after clear" "NULL" "$(as_user alice "$probe" load)"

[ "$fails" -eq 0 ] && echo "keyring test passed" || echo "keyring test: $fails failed"
[ "$fails" -eq 0 ]
