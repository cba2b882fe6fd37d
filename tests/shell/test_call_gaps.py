"""A call in the real shell on the real media server through gaps and removals: the call's
channel deleted while the service's socket is away ends the call at the reconnect (the media
server lists nobody, no capture track is live); a call in one server with another open ends when
its channel is deleted after a reconnect; a watch-together ended while the socket was away does
not come back; a member kicked while their room reconnects is not in the room 20 s later; and the
owner's account deleted mid-call ends the members' call."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Program, wait_for  # noqa: E402
from service import click, control, fill, present  # noqa: E402
from test_call_reconnect import HOLD_MEDIA, voice_frames, voice_states  # noqa: E402
from test_call_stage import room_identities  # noqa: E402
from test_voice import FAKE_DEVICES, RECORD_PEERS, CallFixture, api, inbound, sign_in, text_of  # noqa: E402

# Keeps every track the page captures, so the test can tell whether one is still live.
RECORD_CAPTURE = """(() => {
  const md = navigator.mediaDevices;
  if (!md || window.__captured) return;
  const tracks = window.__captured = [];
  const orig = md.getUserMedia.bind(md);
  md.getUserMedia = async (c) => { const s = await orig(c); tracks.push(...s.getTracks()); return s; };
})();"""
LIVE_CAPTURE = "(window.__captured || []).filter((t) => t.readyState === 'live').map((t) => t.kind)"
# A live, enabled microphone track still going out on an open peer connection.
MIC_SENT = """(() => (window.__pcs || []).some((pc) => pc.connectionState !== 'closed' &&
  pc.getSenders().some((s) => s.track && s.track.kind === 'audio' && s.track.enabled && s.track.readyState === 'live')))()"""
LINK = "https://cdn.example.com/film.mp4"
TICKET = "/api/v1/ws/ticket"


class CallGaps(CallFixture):
    def setUp(self):
        super().setUp()
        # A second voice channel in the call's server, and a second server of the shell's user.
        self.other_id = api("POST", f"/api/v1/servers/{self.server_id}/channels", {"name": "games", "kind": "voice"},
                            self.owner_token)["id"]
        self.second_id = api("POST", "/api/v1/servers", {"name": "Second"}, self.owner_token)["id"]

    def shell_as(self, username):
        """The shell, signed in as this user, with recorders of its peer connections, its captured
        tracks and its sockets to the media server."""
        self.program = Program(self.session, env={"QTWEBENGINE_CHROMIUM_FLAGS": FAKE_DEVICES})
        shell = self.program.page("index.html")
        shell.call("Page.enable")
        for script in (RECORD_PEERS, RECORD_CAPTURE, HOLD_MEDIA):
            shell.call("Page.addScriptToEvaluateOnNewDocument", source=script)
        shell.call("Page.reload")
        wait_for(lambda: shell.eval("!!window.__pcs && !!window.__captured && !!window.__cutMedia && !!window.__QORVEL_IPC__"),
                 what="shell page with the recorders")
        shell.call("Page.disable")
        sign_in(shell, username)
        return shell

    def peer_as(self, username):
        names = self.names
        self.names = (names[0], username)
        try:
            return self.start_peer()
        finally:
            self.names = names

    def join_channel(self, page, channel_id):
        wait_for(lambda: present(page, f"voice-channel-button-{channel_id}"), timeout=20, what="the voice channel's row")
        click(page, f"voice-channel-button-{channel_id}")
        wait_for(lambda: page.eval("(document.querySelector('[data-testid=voice-channel-%s]') || {getAttribute: () => null})"
                                   ".getAttribute('data-connected') === 'true'" % channel_id), timeout=30, what="in the call")

    def socket_gap(self, username, hold_ms=4000):
        """Drops the user's service socket, its next ticket held back: the socket is away a few seconds."""
        control("POST", "/delay", {"count": 1, "ms": hold_ms, "method": "POST", "path": TICKET})
        control("POST", "/sockets/close", {"username": username, "code": 4000, "reason": "test", "terminate": True})

    def assert_call_ended(self, shell, room):
        wait_for(lambda: room_identities(room) == [], timeout=25, what=f"nobody in the media room (lists {room_identities(room)})")
        wait_for(lambda: not present(shell, "voice-bar"), timeout=10, what="the call gone from the user panel")
        wait_for(lambda: shell.eval(LIVE_CAPTURE) == [], timeout=10, what=f"no capture live ({shell.eval(LIVE_CAPTURE)})")
        self.assertFalse(shell.eval(MIC_SENT), "a microphone still sent")

    def test_channel_deleted_in_a_gap_and_a_call_in_another_server(self):
        shell = self.shell_as(self.names[0])
        me = self.ids[0]
        self.join_channel(shell, self.voice_id)
        wait_for(lambda: room_identities(self.voice_id) == [me], timeout=20, what="the shell in the media room")
        wait_for(lambda: voice_states() == {me: self.voice_id}, timeout=15, what="the service lists the call")

        # The call's channel is deleted while the socket is away: the reconnect ends the call.
        self.socket_gap(self.names[0])
        wait_for(lambda: me not in voice_states(), timeout=5, what="the socket gone")
        api("DELETE", f"/api/v1/channels/{self.voice_id}", None, self.owner_token)
        time.sleep(1)
        self.assertTrue(present(shell, "voice-bar"), "the deletion came while the socket was away")
        self.assert_call_ended(shell, self.voice_id)
        self.assertNotIn(me, voice_states())
        wait_for(lambda: not present(shell, f"voice-channel-button-{self.voice_id}"), timeout=10, what="the deleted row gone")

        # A call in the first server with the second open: after a reconnect, deleting the call's
        # channel still ends it, and the call is shown and told under its own server meanwhile.
        self.join_channel(shell, self.other_id)
        wait_for(lambda: room_identities(self.other_id) == [me], timeout=20, what="the shell in the other room")
        shell.eval("document.querySelector('[data-testid=server-rail-item][data-server-id=\"%s\"]').click(); true" % self.second_id)
        wait_for(lambda: shell.eval("document.querySelector('[data-server-id=\"%s\"]').getAttribute('aria-current')"
                                    % self.second_id) == "true", timeout=15, what="the second server open")
        self.assertEqual(text_of(shell, "voice-bar-channel"), "games")
        control("DELETE", "/frames")
        self.socket_gap(self.names[0], hold_ms=0)
        wait_for(lambda: me not in voice_states(), timeout=5, what="the socket gone")
        wait_for(lambda: voice_states() == {me: self.other_id}, timeout=25, what="the call told again after the reconnect")
        self.assertEqual({f.get("serverId") for f in voice_frames() if f.get("channelId")}, {self.server_id}, voice_frames())
        api("DELETE", f"/api/v1/channels/{self.other_id}", None, self.owner_token)
        self.assert_call_ended(shell, self.other_id)
        shell.close()

    def test_watch_together_ended_in_a_gap_does_not_come_back(self):
        shell = self.shell_as(self.names[0])
        peer = self.start_peer()
        self.join_channel(shell, self.voice_id)
        self.join_channel(peer, self.voice_id)
        click(shell, "stage-cinema")
        wait_for(lambda: present(shell, "cinema-link"), what="the watch-together dialog")
        fill(shell, "cinema-link", LINK)
        click(shell, "cinema-start")
        wait_for(lambda: present(shell, "cinema-panel"), what="the shell's panel")
        wait_for(lambda: present(peer, "cinema-panel"), timeout=15, what="the peer's panel")

        # The peer ends it while the shell's socket is away.
        self.socket_gap(self.names[0], hold_ms=5000)
        wait_for(lambda: self.ids[0] not in voice_states(), timeout=5, what="the shell's socket gone")
        click(peer, "cinema-end")
        wait_for(lambda: not present(peer, "cinema-panel"), timeout=10, what="the peer's panel closed")
        time.sleep(1)
        self.assertTrue(present(shell, "cinema-panel"), "the end came while the shell's socket was away")
        wait_for(lambda: not present(shell, "cinema-panel"), timeout=25, what="the shell's panel closed after the reconnect")
        self.assertFalse(shell.eval("[...document.querySelectorAll('video')].some((v) => !!v.currentSrc && !v.paused)"),
                         "a video still playing")
        # Nothing brings it back for the others.
        time.sleep(4)
        self.assertFalse(present(peer, "cinema-panel"), "the watch-together came back for the peer")
        self.assertFalse(present(shell, "cinema-panel"))
        shell.close()

    def test_kicked_while_the_room_reconnects_stays_out(self):
        # The shell is the member; the owner listens in Chromium.
        shell = self.shell_as(self.names[1])
        owner = self.peer_as(self.names[0])
        owner_id, me = self.ids
        self.join_channel(owner, self.voice_id)
        self.join_channel(shell, self.voice_id)
        wait_for(lambda: room_identities(self.voice_id) == sorted([owner_id, me]), timeout=20, what="both in the media room")
        wait_for(lambda: inbound(shell, "audio")["bytes"] > 2000, timeout=20, what="the shell hears the call")

        # The shell's room loses the media server and tries again; the owner kicks the shell meanwhile.
        shell.eval("window.__cutMedia(); true")
        wait_for(lambda: present(shell, "voice-bar-reconnecting"), timeout=20, what="the shell's room reconnecting")
        api("POST", f"/api/v1/servers/{self.server_id}/members/{me}/kick", {}, self.owner_token)
        wait_for(lambda: room_identities(self.voice_id) == [owner_id], timeout=15, what="the shell out of the media room")
        time.sleep(2)
        shell.eval("window.__restoreMedia(); true")
        # For 20 s: the media server never lists the shell again, and no more of the call's audio reaches it.
        heard = inbound(shell, "audio")["bytes"]
        end = time.time() + 20
        while time.time() < end:
            self.assertEqual(room_identities(self.voice_id), [owner_id], "the kicked shell is back in the media room")
            self.assertLessEqual(inbound(shell, "audio")["bytes"], heard, "the kicked shell receives the call's audio")
            time.sleep(1)
        self.assertEqual(shell.eval(LIVE_CAPTURE), [])
        self.assertFalse(present(shell, "voice-bar"))
        self.assertIn("أُخرجت من الغرفة الصوتية", text_of(shell, "call-notice"))
        shell.close()

    def test_owner_account_deleted_ends_the_members_call(self):
        shell = self.shell_as(self.names[1])
        owner = self.peer_as(self.names[0])
        me = self.ids[1]
        self.join_channel(owner, self.voice_id)
        self.join_channel(shell, self.voice_id)
        wait_for(lambda: me in room_identities(self.voice_id), timeout=20, what="the shell in the media room")
        api("DELETE", "/api/v1/users/me", None, self.owner_token)
        wait_for(lambda: me not in room_identities(self.voice_id), timeout=20,
                 what=f"the shell gone from the deleted server's room (lists {room_identities(self.voice_id)})")
        wait_for(lambda: not present(shell, "voice-bar"), timeout=10, what="the call gone from the user panel")
        wait_for(lambda: shell.eval(LIVE_CAPTURE) == [], timeout=10, what="no capture live")
        wait_for(lambda: not shell.eval("!!document.querySelector('[data-server-id=\"%s\"]')" % self.server_id), timeout=10,
                 what="the deleted server gone from the rail")
        shell.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
