"""A call in the real shell with a second participant on the real media server:
clicking another voice channel's row moves the call there (the media server
lists the user in the new room only), the share's consent dialog asks in Arabic
from right to left, the stage's fullscreen is left with Escape and with its own
button, a member kicked from the server leaves the media room and is told so,
and after leaving the main area shows the text channel again."""
import base64
import hashlib
import hmac
import json
import os
import sys
import threading
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from harness import (ACCESSIBILITY_ENV, ROOT, accessible_nodes, accessible_window,  # noqa: E402
                     start_accessibility_bus, wait_for)
from service import click, control, fill, present  # noqa: E402
from test_voice import FAKE_DEVICES, MEDIA_PORT, CallFixture, api, attr  # noqa: E402

MAIN_TITLE = "قورفل — Qorvel"
SHARE_TITLE = "Share screen"

with open(os.path.join(ROOT, "config", "media-dev.json")) as f:
    MEDIA = json.load(f)


def _b64(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def room_identities(room):
    """Who the media server lists in a room, asked through its own room service."""
    now = int(time.time())
    claims = {"iss": MEDIA["apiKey"], "nbf": now - 5, "exp": now + 300, "video": {"roomAdmin": True, "room": room}}
    head = _b64(json.dumps({"alg": "HS256", "typ": "JWT"}).encode())
    body = _b64(json.dumps(claims).encode())
    sig = _b64(hmac.new(MEDIA["apiSecret"].encode(), f"{head}.{body}".encode(), hashlib.sha256).digest())
    req = urllib.request.Request(f"http://127.0.0.1:{MEDIA_PORT}/twirp/livekit.RoomService/ListParticipants",
                                 data=json.dumps({"room": room}).encode(), method="POST")
    req.add_header("Content-Type", "application/json")
    req.add_header("Authorization", f"Bearer {head}.{body}.{sig}")
    try:
        with urllib.request.urlopen(req, timeout=5) as r:
            return sorted(p["identity"] for p in json.load(r).get("participants", []))
    except urllib.error.HTTPError as e:
        if e.code == 404:  # the room is not open
            return []
        raise


def rows_connected(page, ids):
    return [i for i in ids if attr(page, f"voice-channel-{i}", "data-connected") == "true"]


class CallStage(CallFixture):
    def setUp(self):
        super().setUp()
        self.procs.append(start_accessibility_bus(self.session))
        other = api("POST", f"/api/v1/servers/{self.server_id}/channels", {"name": "games", "kind": "voice"},
                    self.owner_token)
        self.other_id = other["id"]

    def read_consent_then_answer(self, seen):
        """In a thread: reads the consent dialog over the accessibility bus, then says yes with Return."""
        def run():
            try:
                seen["tree"] = accessible_window(self.session, SHARE_TITLE, timeout=30)
            except AssertionError as e:
                seen["error"] = str(e)
            # Return, through the keyboard, in the focused dialog.
            for w in self.program.x("xdotool", "search", "--onlyvisible", "--name", SHARE_TITLE).split():
                self.program.x("xdotool", "windowfocus", "--sync", w)
                self.program.x("xdotool", "key", "Return")
        t = threading.Thread(target=run, daemon=True)
        t.start()
        return t

    def test_move_share_consent_fullscreen_and_leave(self):
        shell = self.start_shell(FAKE_DEVICES, env=ACCESSIBILITY_ENV)
        peer = self.start_peer()
        me, other = self.ids
        both = [self.voice_id, self.other_id]
        self.join(shell)
        self.join(peer)
        wait_for(lambda: room_identities(self.voice_id) == sorted([me, other]), timeout=20, what="both in the first room")

        # Clicking the other channel's row moves the call: the media server lists the shell in the new
        # room only, the service and the peer see it there, and only that row reads "connected".
        click(shell, f"voice-channel-button-{self.other_id}")
        wait_for(lambda: room_identities(self.other_id) == [me], timeout=20,
                 what=f"the shell in the new room (rooms: {room_identities(self.voice_id)} / {room_identities(self.other_id)})")
        wait_for(lambda: room_identities(self.voice_id) == [other], timeout=20, what="the shell gone from the first room")
        wait_for(lambda: rows_connected(shell, both) == [self.other_id], timeout=20, what="only the new row connected")
        wait_for(lambda: {s["userId"]: s["channelId"] for s in control("GET", "/voice-states")} ==
                 {me: self.other_id, other: self.voice_id}, timeout=15, what="the service's voice states")
        wait_for(lambda: present(peer, f"voice-participant-{me}") and peer.eval(
            "!!document.querySelector('[data-testid=voice-channel-%s] [data-testid=voice-participant-%s]')" % (self.other_id, me)),
            timeout=20, what="the peer sees the shell in the new channel")
        # A mute afterwards reaches the service for the channel the shell is in.
        control("DELETE", "/frames")
        click(shell, "user-panel-mic")
        wait_for(lambda: any(r["frame"]["payload"].get("channelId") == self.other_id and r["frame"]["payload"].get("muted") is True
                             for r in control("GET", "/frames?type=client.voice_state")), timeout=15,
                 what="the mute frame naming the new channel")
        click(shell, "user-panel-mic")

        # The consent question of the shell's own share is asked in Arabic, laid out right to left.
        click(shell, "stage-share")
        wait_for(lambda: present(shell, "chosen-source-note"), what="picker naming the chosen monitor")
        fill(shell, "share-profile", "1080p30")
        seen = {}
        asked = self.read_consent_then_answer(seen)
        click(shell, "go-live")
        asked.join(60)
        self.assertNotIn("error", seen, seen.get("error"))
        tree = seen["tree"]
        self.assertIn("مشاركة الشاشة", tree["name"])
        buttons = {b["name"] for b in accessible_nodes(tree, "push button")}
        self.assertEqual(buttons, {"نعم", "لا"}, tree)
        [icon] = accessible_nodes(tree, "image")
        [question] = [n for n in accessible_nodes(tree, "label") if "قورفل" in n["name"]]
        self.assertGreater(icon["x"], question["x"] + question["width"] - 1,
                           f"the question's icon sits at the right: icon {icon}, text {question}")
        wait_for(lambda: present(shell, f"stream-button-{me}"), timeout=20, what="own share in the stream bar")
        wait_for(lambda: present(shell, "stage-box"), timeout=20, what="the stage showing the share")

        # Fullscreen is left with Escape from the keyboard, and with the button the box shows.
        wid = self.program.window_id(MAIN_TITLE)
        for how in ("Escape", "button"):
            shell.call("Runtime.evaluate", expression="document.querySelector('[data-testid=stage-fullscreen]').click()",
                       userGesture=True)
            wait_for(lambda: shell.eval("document.fullscreenElement?.getAttribute('data-testid') || ''") == "stage-box",
                     what="stage in fullscreen")
            rect = wait_for(lambda: shell.eval("""(() => { const b = document.querySelector('[data-testid=stage-exit-fullscreen]');
                if (!b) return null; const r = b.getBoundingClientRect();
                return r.width > 0 && r.right <= innerWidth && r.bottom <= innerHeight ? [r.left + r.width / 2, r.top + r.height / 2] : null; })()"""),
                what="the exit button on screen")
            if how == "Escape":
                self.program.x("xdotool", "windowfocus", "--sync", wid)
                self.program.x("xdotool", "key", "Escape")
            else:
                x0, y0 = [int(v) for v in shell.eval("[screenX, screenY]")]
                self.program.x("xdotool", "mousemove", str(x0 + int(rect[0])), str(y0 + int(rect[1])), "click", "1")
            wait_for(lambda: shell.eval("document.fullscreenElement === null"), timeout=10, what=f"fullscreen left with {how}")
            wait_for(lambda: not present(shell, "stage-exit-fullscreen"), timeout=10, what="the exit button gone")

        # The peer, kicked from the server, leaves the call for everyone and is told so.
        api("POST", f"/api/v1/servers/{self.server_id}/members/{other}/kick", {}, self.owner_token)
        wait_for(lambda: room_identities(self.voice_id) == [], timeout=20, what="the kicked peer gone from the media room")
        wait_for(lambda: "أُخرجت من الغرفة الصوتية" in (peer.eval(
            "(document.querySelector('[data-testid=call-notice]') || {}).textContent || ''")), timeout=20,
            what="the kicked peer told it was removed")
        wait_for(lambda: not present(shell, f"voice-participant-{other}"), timeout=20, what="the peer gone from the shell's rows")

        # Leaving shows the text channel with its member list, not an empty stage.
        click(shell, "stage-share")  # stop
        click(shell, "stage-leave")
        wait_for(lambda: present(shell, "chat-view") and present(shell, "member-list"), timeout=20,
                 what="the text channel after leaving")
        wait_for(lambda: room_identities(self.other_id) == [], timeout=20, what="the shell gone from the media room")
        shell.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
