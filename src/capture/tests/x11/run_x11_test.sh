#!/usr/bin/env bash
# get_desktop_sources and get_active_game against a private Xvfb with openbox
# and two RandR monitors.  Usage: run_x11_test.sh PROBE_CLI TEST_WINDOW
set -euo pipefail
probe=$1 window=$2
for tool in Xvfb openbox xrandr python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and reports it on fd 3.
Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "Xvfb did not start"; exit 1; }
disp=":$(head -n1 "$work/display")"
export DISPLAY=$disp
unset WAYLAND_DISPLAY
export HOME="$work"
# The probe sees only this desktop entry (the window manager keeps the system's data dirs).
mkdir -p "$work/data/applications" "$work/share/applications"
printf '[Desktop Entry]\nType=Application\nName=Qorvel Test Editor\nStartupWMClass=QorvelEditor\nExec=true\n' \
  >"$work/data/applications/qorvel-editor.desktop"
probe_env=(env XDG_DATA_HOME="$work/data" XDG_DATA_DIRS="$work/share")

xrandr --setmonitor qorvel-left 800/211x900/238+0+0 screen >/dev/null
xrandr --setmonitor qorvel-right 800/211x900/238+800+0 none >/dev/null

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
kill -0 "${pids[1]}" 2>/dev/null || { cat "$work/openbox.log"; echo "openbox did not start"; exit 1; }

"$window" "Notes — ملاحظات" 640 400 QorvelEditor 336699 >"$work/w1" &
pids+=($!)
"$window" "VALORANT" 500 300 valorant-game cc3333 >"$work/w2" &
pids+=($!)
"$window" "tiny" 100 100 >"$work/w3" &
pids+=($!)
# Wait until the window manager lists all three.
for _ in $(seq 100); do
  n=$(xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | grep -o '0x[0-9a-f]*' | wc -l || true)
  [ "$n" -ge 3 ] && break
  sleep 0.05
done
sleep 0.3

"${probe_env[@]}" "$probe" --own-window sources >"$work/sources.json"
"${probe_env[@]}" "$probe" --own-window game >"$work/game.json"
echo "sources: $(python3 -c 'import json,sys; print([(s["id"], s["name"], s["appName"], s["width"], s["height"]) for s in json.load(open(sys.argv[1]))])' "$work/sources.json")"
echo "game: $(cat "$work/game.json")"

python3 - "$work/sources.json" "$work/game.json" <<'PY'
import base64, json, struct, sys

def jpeg_size(data):
    assert data[:2] == b"\xff\xd8", "not a JPEG"
    i = 2
    while i < len(data):
        assert data[i] == 0xFF, "bad marker"
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            h, w = struct.unpack(">HH", data[i + 5:i + 9])
            return w, h
        i += 2 + length
    raise AssertionError("no SOF marker")

sources = json.load(open(sys.argv[1]))
game = json.load(open(sys.argv[2]))
keys = ["id", "name", "kind", "appName", "width", "height", "thumbnail"]
for s in sources:
    assert list(s.keys()) == keys, s.keys()
    prefix = "data:image/jpeg;base64,"
    assert s["thumbnail"].startswith(prefix), (s["id"], s["thumbnail"][:40])
    assert jpeg_size(base64.b64decode(s["thumbnail"][len(prefix):], validate=True)) == (320, 180), s["id"]

screens = [s for s in sources if s["kind"] == "screen"]
assert [(s["id"], s["name"], s["width"], s["height"], s["appName"]) for s in screens] == [
    ("screen:0", "qorvel-left", 800, 900, "Windows Desktop"),
    ("screen:1", "qorvel-right", 800, 900, "Windows Desktop"),
], screens
windows = [s for s in sources if s["kind"] == "window"]
names = [w["name"] for w in windows]
# "tiny" is below 120 pixels; the probe's own "Minecraft (own window)" is never listed.
assert sorted(names) == sorted(["VALORANT", "Notes — ملاحظات"]), names
by_name = {w["name"]: w for w in windows}
assert by_name["Notes — ملاحظات"]["appName"] == "Qorvel Test Editor", by_name
assert by_name["VALORANT"]["appName"] == "capture_test_window", by_name
assert (by_name["VALORANT"]["width"], by_name["VALORANT"]["height"]) == (500, 300)
assert all(w["id"].startswith("window:") and w["id"][7:].isdigit() for w in windows)
assert game is not None and game["name"] == "VALORANT" and game["details"] == "VALORANT", game
assert list(game.keys()) == ["name", "details", "executable", "startedAtEpochSec"]
print("x11 capture integration: 1 passed, 0 failed")
PY

# Share sessions. A quadrant-pattern window is covered whole by a window in
# two halves (magenta, cyan) spanning both monitors, and stays covered.
"$window" "Pattern" 400 300 qorvel-pattern 000000 quad >"$work/w4" &
pids+=($!)
for _ in $(seq 100); do
  xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | grep -q "$(cat "$work/w4" 2>/dev/null || echo none)" && break
  sleep 0.05
done
sleep 0.3
"$window" "Cover" 1600 900 qorvel-cover 000000 halves 0,0 >"$work/w5" &
pids+=($!)
sleep 0.5
pattern_id=$(printf 'window:%d' "$(cat "$work/w4")")
info=$(xwininfo -id "$(cat "$work/w4")")
ox=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
oy=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
# The mouse pointer: its tip just above the window (its arrow reaching down
# into it) is not drawn; its tip inside, over the cover, is. In the same
# session it follows the pointer to another place and another shape: a small
# window over the cover shows an X centred on its hotspot. Those frames are
# stamped within a second of the first, so the session sends the moved
# pointer only because it counts as a change of the picture.
"$window" "Cross" 60 60 qorvel-cross 808080 solid $((ox + 270)),$((oy + 195)) 0 >"$work/w6" &
cross=$!
pids+=($cross)
"$probe" pointer $((ox + 100)) $((oy - 2))
"$probe" share "$pattern_id" 1080p30 "$work/window.i420"
"$probe" pointer $((ox + 100)) $((oy + 75))
"$probe" share "$pattern_id" 1080p30 "$work/window-pointer.i420" \
  then "'$probe' pointer $((ox + 300)) $((oy + 225))" "$work/window-moved.i420"
kill $cross
# Its tip on the left monitor by its right edge: drawn there, cut at the
# edge, and never on the right monitor.
"$probe" pointer 796 450
"$probe" share screen:0 1080p60 "$work/left.i420"
"$probe" share screen:1 1440p30 "$work/right.i420"
if "$probe" share window:4294967295 1080p30 "$work/none.i420" 2>"$work/none.err"; then
  echo "a window that does not exist was captured"; exit 1
fi

python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]

def frame(name):
    data = open(f"{work}/{name}", "rb").read()
    w, h, _ = struct.unpack("<IIQ", data[:16])
    y = data[16:16 + w * h]
    u = data[16 + w * h:16 + w * h + (w // 2) * (h // 2)]
    v = data[16 + w * h + (w // 2) * (h // 2):]
    assert len(v) == (w // 2) * (h // 2), name
    return w, h, y, u, v

def yuv(r, g, b):
    return (((25 * b + 129 * g + 66 * r + 128) >> 8) + 16,
            ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128,
            ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)

def at(f, x, y):
    w, h, Y, U, V = f
    return Y[y * w + x], U[(y // 2) * (w // 2) + x // 2], V[(y // 2) * (w // 2) + x // 2]

red, green, blue, white = yuv(255, 0, 0), yuv(0, 255, 0), yuv(0, 0, 255), yuv(255, 255, 255)
magenta, cyan = yuv(255, 0, 255), yuv(0, 255, 255)

def quad(x, y):
    return (red if y < 150 else white) if x < 200 else (green if y < 150 else blue)

def pointer_at(f, expected, hx, hy, what):
    """The pixels off the expected picture, asserted to be a pointer's with its hotspot at (hx, hy)."""
    w, h, Y = f[0], f[1], f[2]
    off = [(x, y) for y in range(h) for x in range(w) if Y[y * w + x] != expected(x, y)[0]]
    assert len(off) >= 20, (what, "no pointer drawn", len(off))
    assert all(hx - 20 <= x < hx + 32 and hy - 20 <= y < hy + 32 for x, y in off), (what, off[:10])
    assert min(Y[y * w + x] for x, y in off) < 60, (what, "no dark pixels")
    return off

def arrow(off, hx, hy):
    """An arrow: a few pixels of outline above and left of its tip, its body below and right."""
    return all(x >= hx - 4 and y >= hy - 4 for x, y in off)

win = frame("window.i420")
assert win[:2] == (400, 300), win[:2]
for (x, y), want in [((100, 75), red), ((300, 75), green), ((300, 225), blue), ((100, 225), white)]:
    assert at(win, x, y) == want, ((x, y), at(win, x, y), want)
# Nothing but the pattern: neither the cover nor the pointer whose tip is outside.
assert all(at(win, x, y) == quad(x, y) for y in range(300) for x in range(400)), "not the exact pattern"

pointed = frame("window-pointer.i420")
assert pointed[:2] == (400, 300), pointed[:2]
assert arrow(pointer_at(pointed, quad, 100, 75, "window"), 100, 75)
moved = frame("window-moved.i420")
assert not arrow(pointer_at(moved, quad, 300, 225, "window, moved"), 300, 225), "the old shape"

left, right = frame("left.i420"), frame("right.i420")
assert left[:2] == (800, 900) and right[:2] == (800, 900), (left[:2], right[:2])
assert arrow(pointer_at(left, lambda x, y: magenta, 796, 450, "left monitor"), 796, 450)
assert set(right[2]) == {cyan[0]}, set(right[2])
print("x11 share sessions: covered window and two monitors, each with the pointer only where its tip is")
PY
grep -q "no window 4294967295" "$work/none.err" || { cat "$work/none.err"; exit 1; }
echo "x11 share integration: 1 passed, 0 failed"
