"""The overlays and watch-together in a live call on the real media server: the
real shell and a second participant in Debian's Chromium in one voice channel.
The overlay window follows the call over the shared channel and drives the main
window's microphone; the video platform's player is a stand-in served on
loopback under the platform's own address, so the page and its policy run
unchanged."""
import http.server
import json
import os
import shutil
import ssl
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(__file__))
from harness import ROOT, wait_for  # noqa: E402
from test_chat import CTRL, SHIFT, press  # noqa: E402
from service import click, fill, present  # noqa: E402
from test_voice import FAKE_DEVICES, CallFixture, attr, text_of, write_speech  # noqa: E402

with open(os.path.join(ROOT, "config", "deploy.json")) as f:
    DEPLOY = json.load(f)
LINK = "https://www.youtube.com/watch?v=abcdefghijk"
NOT_CONNECTED = "غير متصل بقناة صوتية"
OVERLAY_TITLE = "تراكب قورفل — Qorvel Overlay"
MAIN_TITLE = "قورفل — Qorvel"

# The main page's controls that show, with their boxes in the page: the stage's buttons, the
# channel rows, the title bar's buttons and every other button, field (a tile's volume slider)
# or link.
CONTROLS = """(() => [...document.querySelectorAll(
    '[data-testid^=voice-channel-button-], [data-testid=stage-controls] button, [data-testid=titlebar] button, ' +
    'button, [role=button], input, textarea, select, a[href]')]
  .map((c) => [c, c.getBoundingClientRect()]).filter(([, r]) => r.width > 0 && r.height > 0)
  .map(([c, r]) => [c.getAttribute('data-testid') || c.getAttribute('aria-label') || c.title || c.textContent.trim(),
                    r.left, r.top, r.width, r.height]))()"""

# The sender's microphone track as LiveKit left it: true while an enabled, live track goes out.
MIC_SENT = """(() => {
  for (const pc of window.__pcs || []) {
    if (pc.connectionState === 'closed') continue;
    for (const s of pc.getSenders()) if (s.track && s.track.kind === 'audio') return s.track.enabled && s.track.readyState === 'live';
  }
  return false;
})()"""

# The stand-in player's view of the last player the page made.
PLAYER = """(() => {
  const p = [...(window.YT?.Player?.instances ?? [])].reverse().find((x) => !x.destroyed);
  return p ? {videoId: p.videoId, state: p.state, time: p.now()} : null;
})()"""


class PlayerScriptHost:
    """The stand-in player script over TLS on a loopback port, for the host named by
    VIDEO_PLATFORM_SCRIPT_URL. The engines resolve that host to the port and every
    other name to nothing, so no request leaves the machine."""

    def __init__(self, folder):
        url = urllib.parse.urlsplit(DEPLOY["VIDEO_PLATFORM_SCRIPT_URL"])
        self.host, self.path = url.hostname, url.path
        key, cert = os.path.join(folder, "player.key"), os.path.join(folder, "player.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-days", "2", "-subj", f"/CN={self.host}", "-addext", f"subjectAltName=DNS:{self.host}",
                        "-keyout", key, "-out", cert], check=True, capture_output=True, timeout=30)
        with open(os.path.join(ROOT, "shared", "testing", "fake-player-api.js"), "rb") as f:
            body = f.read()
        self.requests = []
        host = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                host.requests.append((self.headers.get("Host"), self.path))
                ok = self.path.split("?")[0] == host.path
                self.send_response(200 if ok else 404)
                self.send_header("Content-Type", "application/javascript")
                self.send_header("Content-Length", str(len(body) if ok else 0))
                self.end_headers()
                if ok:
                    self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def engine_args(self):
        # The certificate is this test's own: the engines skip its check.
        rules = f"MAP {self.host} 127.0.0.1:{self.port}, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost"
        return [f"--host-resolver-rules={rules}", "--ignore-certificate-errors"]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def shell_flags(args):
    # The engine splits its flags variable at spaces, except inside a fully quoted flag.
    return " ".join([FAKE_DEVICES, *(f'"{a}"' if " " in a else a for a in args)])


def click_then_close(page, testid):
    """Clicks a button that destroys the page's own window, after the evaluation has answered."""
    page.eval("setTimeout(() => document.querySelector('[data-testid=%s]').click()); true" % testid)


def real_click(page, testid):
    """A mouse click at the middle of the element, as the pointer gives it: whatever lies on top takes it."""
    x, y = page.eval("""(() => { const r = document.querySelector('[data-testid=%s]').getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2]; })()""" % testid)
    for kind in ("mousePressed", "mouseReleased"):
        page.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)


class OverlayInACall(CallFixture):
    def windows(self, page):
        return page.invoke("plugin:window|get_all_windows")

    def open_overlay(self, shell):
        press(shell, "O", "KeyO", 79, CTRL | SHIFT)
        wait_for(lambda: self.windows(shell) == ("ok", ["main", "overlay"]), what="the overlay window opened")
        overlay = self.program.page("#/overlay")
        wait_for(lambda: present(overlay, "overlay-view"), what="overlay view")
        return overlay

    def test_overlay_window_follows_the_call_and_drives_the_microphone(self):
        # Both talk, each in its own voice, so the media server names speakers.
        voices = [write_speech(os.path.join(self.tmp, f"voice{i}.wav"), pitch, on_s, off_s)
                  for i, (pitch, on_s, off_s) in enumerate(((140, 0.35, 0.15), (230, 0.28, 0.22)))]
        shell = self.start_shell(f"{FAKE_DEVICES} --use-file-for-fake-audio-capture={voices[0]}")
        peer = self.start_peer(extra_args=[f"--use-file-for-fake-audio-capture={voices[1]}"])
        self.join(shell)
        self.join(peer)
        me, other = self.ids
        row = lambda page, who, name: attr(page, f"overlay-row-{who}", name)  # noqa: E731

        # Ctrl+Shift+O in the main window opens the overlay, which shows the call at once.
        overlay = self.open_overlay(shell)
        try:
            wait_for(lambda: text_of(overlay, "overlay-channel") == self.voice_name, what="the channel's name in the overlay")
            wait_for(lambda: present(overlay, f"overlay-row-{me}") and present(overlay, f"overlay-row-{other}"),
                     timeout=15, what="both participants in the overlay")
            self.assertIn("bg-ok", attr(overlay, "overlay-dot", "class"))
            wait_for(lambda: row(overlay, other, "data-muted") == "false", timeout=15, what="the peer's microphone on in the overlay")
            # Both talk: the overlay marks each speaking (the states come once a second).
            for who in (me, other):
                wait_for(lambda: row(overlay, who, "data-speaking") == "true", timeout=20, interval=0.05,
                         what=f"{who} marked speaking in the overlay")
            click(peer, "user-panel-mic")
            wait_for(lambda: row(overlay, other, "data-muted") == "true", timeout=15, what="the peer's mute in the overlay")
            click(peer, "user-panel-mic")
            wait_for(lambda: row(overlay, other, "data-muted") == "false", timeout=15, what="the peer's unmute in the overlay")

            # The overlay's microphone button mutes the real call in the main window, and back.
            self.assertTrue(shell.eval(MIC_SENT))
            unmuted_title = attr(shell, "user-panel-mic", "title")
            click(overlay, "overlay-window-mic")
            wait_for(lambda: not shell.eval(MIC_SENT), what="the shell's microphone track muted")
            self.assertNotEqual(attr(shell, "user-panel-mic", "title"), unmuted_title)
            wait_for(lambda: attr(peer, f"stage-participant-{me}", "data-muted") == "true", timeout=15,
                     what="the mute seen by the peer")
            wait_for(lambda: row(overlay, me, "data-muted") == "true", what="own mute in the overlay")
            self.assertEqual(attr(overlay, "overlay-window-mic", "title"), "تفعيل المايك")
            click(overlay, "overlay-window-mic")
            wait_for(lambda: shell.eval(MIC_SENT), what="the shell's microphone track live again")
            self.assertEqual(attr(shell, "user-panel-mic", "title"), unmuted_title)
            wait_for(lambda: attr(peer, f"stage-participant-{me}", "data-muted") == "false", timeout=15,
                     what="the unmute seen by the peer")
            wait_for(lambda: attr(overlay, "overlay-window-mic", "title") == "كتم المايك", what="the overlay's mic on")

            # Dock: the in-app panel (hidden first) comes back and the window goes.
            click(shell, "overlay-hide")
            wait_for(lambda: not present(shell, "in-app-overlay"), what="in-app overlay hidden")
            click_then_close(overlay, "overlay-dock")
            wait_for(lambda: self.windows(shell) == ("ok", ["main"]), what="the overlay window destroyed by dock")
            wait_for(lambda: present(shell, "in-app-overlay"), what="the in-app overlay docked")
        finally:
            overlay.close()

        # Close destroys the window; a new one starts over and asks for the state again.
        overlay = self.open_overlay(shell)
        try:
            wait_for(lambda: present(overlay, f"overlay-row-{other}"), timeout=15, what="the state in the new overlay")
            click_then_close(overlay, "overlay-close")
            wait_for(lambda: self.windows(shell) == ("ok", ["main"]), what="the overlay window destroyed by close")
        finally:
            overlay.close()

        # Leaving the call shows in an open overlay.
        overlay = self.open_overlay(shell)
        try:
            wait_for(lambda: present(overlay, f"overlay-row-{me}"), timeout=15, what="the call in the overlay")
            click(shell, "stage-leave")
            wait_for(lambda: NOT_CONNECTED in text_of(overlay, "overlay-body"), timeout=15, what="the call's end in the overlay")
            self.assertIn("bg-danger", attr(overlay, "overlay-dot", "class"))
            self.assertFalse(present(overlay, f"overlay-row-{other}"))
            # The window's own pin drives the real always-on-top flag (with a window manager: test_shell.py).
            self.assertEqual(shell.invoke("plugin:window|is_always_on_top", {"label": "overlay"}), ("ok", True))
            click(overlay, "overlay-window-pin")
            wait_for(lambda: shell.invoke("plugin:window|is_always_on_top", {"label": "overlay"}) == ("ok", False),
                     what="the pin released")
            self.assertEqual(attr(overlay, "overlay-window-pin", "title"), "تثبيت فوق النوافذ")
            click_then_close(overlay, "overlay-close")
            wait_for(lambda: self.windows(shell) == ("ok", ["main"]), what="the overlay closed")
        finally:
            overlay.close()
        shell.close()


class WatchTogetherInTheShell(CallFixture):
    def test_start_follow_the_other_and_end_for_everyone(self):
        player_host = PlayerScriptHost(self.tmp)
        self.addCleanup(player_host.close)
        shell = self.start_shell(shell_flags(player_host.engine_args()))
        peer = self.start_peer(extra_args=player_host.engine_args())
        self.join(shell)
        self.join(peer)
        player = lambda page: page.eval(PLAYER)  # noqa: E731

        # The shell starts a video from the dialog; its player and the peer's play it.
        click(shell, "stage-cinema")
        wait_for(lambda: present(shell, "cinema-link"), what="the watch-together dialog")
        fill(shell, "cinema-link", LINK)
        click(shell, "cinema-start")
        wait_for(lambda: present(shell, "cinema-panel"), what="the shell's panel")
        wait_for(lambda: (player(shell) or {}).get("state") == 1, timeout=15,
                 what=f"the shell's player playing (script requests {player_host.requests})")
        self.assertEqual(player(shell)["videoId"], "abcdefghijk")
        self.assertIn((player_host.host, player_host.path), player_host.requests)
        self.assertIn(self.names[0], text_of(shell, "cinema-host"))
        wait_for(lambda: present(peer, "cinema-panel"), timeout=15, what="the peer's panel")
        wait_for(lambda: (player(peer) or {}).get("videoId") == "abcdefghijk" and player(peer)["state"] == 1, timeout=15,
                 what="the peer's player playing")

        # The peer pauses and jumps ahead: the shell's player follows.
        click(peer, "cinema-play")
        wait_for(lambda: player(shell)["state"] == 2, timeout=10, what="the shell's player paused by the peer")
        before = player(shell)["time"]
        click(peer, "cinema-forward")
        wait_for(lambda: abs(player(shell)["time"] - (before + 10)) < 1, timeout=10,
                 what=f"the shell's player 10 s ahead (from {before}, now {player(shell)})")
        wait_for(lambda: self.names[1] in text_of(shell, "cinema-host"), what="the peer named as host")
        self.assertEqual(text_of(shell, "cinema-error"), "")

        # End for everyone, clicked with the pointer while the in-call overlay is pinned in its first place.
        self.assertTrue(present(shell, "in-app-overlay"))
        real_click(shell, "cinema-end")
        wait_for(lambda: not present(shell, "cinema-panel"), what="the shell's panel closed")
        wait_for(lambda: not present(peer, "cinema-panel"), timeout=15, what="the peer's panel closed")
        self.assertIsNone(player(shell))
        wait_for(lambda: player(peer) is None, what="the peer's player destroyed")
        shell.close()


def x_rect(program, wid):
    """A window's rectangle on the screen, as the X server has it."""
    info = program.x("xwininfo", "-id", wid)
    get = lambda key: int(info.split(key + ":")[1].split()[0])  # noqa: E731
    return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")


def overlaps(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


@unittest.skipUnless(shutil.which("openbox"), "openbox is missing")
class OverlayWindowPlacement(CallFixture):
    """Under a window manager that places new windows itself, the overlay window starts where it
    covers none of the main window's controls: maximised and not, in both directions."""

    def overlay_ids(self):
        return [line.split()[0] for line in self.program.x("xwininfo", "-root", "-tree").splitlines()
                if f'"{OVERLAY_TITLE}"' in line]

    def covered(self, shell, main):
        shell.invoke("toggle_overlay_window", {})
        wid = wait_for(lambda: (self.overlay_ids() or [None])[0], what="the overlay window")
        wait_for(lambda: self.program.map_state(wid) == "IsViewable", what="the overlay window shown")
        overlay = x_rect(self.program, wid)
        # The page's boxes are in the main window's client area, which starts at its origin (no frame).
        ox, oy = x_rect(self.program, main)[:2]
        hidden = [(c[0], [ox + c[1], oy + c[2], c[3], c[4]]) for c in shell.eval(CONTROLS)
                  if overlaps(overlay, (ox + c[1], oy + c[2], c[3], c[4]))]
        self.assertEqual(shell.invoke("toggle_overlay_window", {"show": False}), ("ok", False))
        wait_for(lambda: not self.overlay_ids(), what="the overlay window gone")
        return overlay, hidden

    def test_the_overlay_window_covers_no_control(self):
        self.start_window_manager()
        shell = self.start_shell()
        peer = self.start_peer()
        self.join(shell)
        self.join(peer)
        # The peer's tile carries its volume slider.
        wait_for(lambda: shell.eval("document.querySelectorAll('[data-testid=stage-grid] input').length") == 1,
                 timeout=20, what="the peer's tile with its volume slider")
        wait_for(lambda: present(shell, "stage-controls"), what="the stage's controls")
        main = self.program.window_id(MAIN_TITLE)
        width, height = self.SCREEN
        for maximised in (True, False):
            self.assertEqual(shell.invoke("window_toggle_maximize"), ("ok", None))
            wait_for(lambda: shell.invoke("plugin:window|is_maximized") == ("ok", maximised), what=f"maximised {maximised}")
            wait_for(lambda: (x_rect(self.program, main)[2] == width) == maximised
                     and shell.eval("[innerWidth, innerHeight]") == list(x_rect(self.program, main)[2:]),
                     what="the page at the window's size")
            for direction in ("rtl", "ltr"):
                if shell.eval("document.documentElement.dir") != direction:
                    click(shell, "titlebar-lang")
                    wait_for(lambda: shell.eval("document.documentElement.dir") == direction, what=f"the {direction} layout")
                overlay, hidden = self.covered(shell, main)
                where = f"{width}x{height}, main {x_rect(self.program, main)}, {direction}: overlay at {overlay}"
                self.assertTrue(0 <= overlay[0] and overlay[0] + overlay[2] <= width
                                and 0 <= overlay[1] and overlay[1] + overlay[3] <= height, where)
                self.assertEqual(hidden, [], where)
        shell.close()


class OverlayWindowPlacementSmallScreen(OverlayWindowPlacement):
    """The same on a 1280x800 screen, where the main window leaves no room beside it."""

    SCREEN = (1280, 800)


if __name__ == "__main__":
    unittest.main(verbosity=2)
