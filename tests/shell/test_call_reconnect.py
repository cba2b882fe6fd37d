"""A call in the real shell on the real media server through what cuts it: the service's socket
dropped mid-call (the service lists the user in the call's channel again once the socket is back),
a move to another channel that the service refuses (the call stays where it is, and deleting its
channel then ends it: the media server lists nobody), and a mute pressed while the room
reconnects (the frame keeps the call's channel, and the channel is named again once back)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import wait_for  # noqa: E402
from service import click, control, present  # noqa: E402
from test_call_stage import room_identities, rows_connected  # noqa: E402
from test_voice import MEDIA_PORT, RECORD_PEERS, CallFixture, api  # noqa: E402

# Holds the page's sockets to the media server: `__cutMedia()` closes them and sends every new
# one to a closed port until `__restoreMedia()`, so the room reconnects for as long as the test says.
HOLD_MEDIA = """(() => {
  if (window.__cutMedia) return;
  const Orig = window.WebSocket;
  const hold = { on: false, open: [] };
  function Held(url, protocols) {
    const media = String(url).includes(':%d/');
    const ws = new Orig(hold.on && media ? 'ws://127.0.0.1:9/' : url, protocols);
    if (media) hold.open.push(ws);
    return ws;
  }
  Held.prototype = Orig.prototype;
  Object.setPrototypeOf(Held, Orig);
  window.WebSocket = Held;
  window.__cutMedia = () => {
    hold.on = true;
    for (const ws of hold.open.splice(0)) try { ws.close(); } catch (e) {}
  };
  window.__restoreMedia = () => { hold.on = false; };
})();""" % MEDIA_PORT


# Whether any of the overlays' boxes covers a control: the rows of the channel list and the stage's
# buttons must each be what the pointer finds at their centre.
COVERED_CONTROLS = """(() => {
  const overlays = [...document.querySelectorAll('[data-testid=in-app-overlay], [data-testid=toast-stack]')];
  const controls = [...document.querySelectorAll('[data-testid^=voice-channel-button-], [data-testid=stage-controls] button')];
  return controls.filter((c) => {
    const r = c.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return hit && overlays.some((o) => o.contains(hit));
  }).map((c) => c.getAttribute('data-testid') || c.getAttribute('aria-label') || c.textContent);
})()"""


def voice_states():
    return {s["userId"]: s["channelId"] for s in control("GET", "/voice-states")}


def voice_frames():
    return [r["frame"]["payload"] for r in control("GET", "/frames?type=client.voice_state")]


class CallReconnect(CallFixture):
    def setUp(self):
        super().setUp()
        other = api("POST", f"/api/v1/servers/{self.server_id}/channels", {"name": "games", "kind": "voice"},
                    self.owner_token)
        self.other_id = other["id"]

    def start_held_shell(self):
        self.program, shell = self.open_shell(scripts=(RECORD_PEERS, HOLD_MEDIA))
        self.assertTrue(shell.eval("!!window.__cutMedia"), "the media sockets' holder")
        return shell

    def test_socket_drop_refused_move_and_room_reconnect(self):
        shell = self.start_held_shell()
        me = self.ids[0]
        both = [self.voice_id, self.other_id]
        self.join(shell)
        wait_for(lambda: room_identities(self.voice_id) == [me], timeout=20, what="the shell in the media room")
        wait_for(lambda: voice_states() == {me: self.voice_id}, timeout=15, what="the service lists the call")

        # Neither the call's panel nor a notice (the clip's, here) covers a control, in either direction.
        wait_for(lambda: present(shell, "in-app-overlay"), timeout=10, what="the call's panel")
        shell.eval("document.querySelector('[aria-label=\"تسجيل لقطة فورية\"]').click(); true")
        wait_for(lambda: present(shell, "toast-stack"), timeout=20, what="the clip's notice")
        for direction in ("rtl", "ltr"):
            if direction == "ltr":
                click(shell, "titlebar-lang")
                wait_for(lambda: shell.eval("document.documentElement.dir") == "ltr", what="the English layout")
            self.assertEqual(shell.eval(COVERED_CONTROLS), [], f"controls covered in {direction}")
        click(shell, "titlebar-lang")
        wait_for(lambda: shell.eval("document.documentElement.dir") == "rtl", what="the Arabic layout again")

        # The service's socket is dropped: the service forgets the user's state with it, and lists
        # the user in the call's channel again once the new socket is ready.
        control("POST", "/sockets/close", {"username": self.names[0], "code": 4000, "reason": "test", "terminate": True})
        wait_for(lambda: me not in voice_states(), timeout=5, what="the service forgot the call with the socket")
        wait_for(lambda: voice_states() == {me: self.voice_id}, timeout=20,
                 what=f"the service lists the call again (states: {voice_states()})")
        self.assertEqual(room_identities(self.voice_id), [me])

        # A move the service refuses keeps the call, and the view, where they are.
        control("POST", "/fail", {"count": 1, "status": 503, "method": "POST",
                                  "path": f"/api/v1/channels/{self.other_id}/rtc-token"})
        click(shell, f"voice-channel-button-{self.other_id}")
        wait_for(lambda: control("GET", "/fail") == [], timeout=15, what="the refused token request")
        wait_for(lambda: present(shell, "voice-notice"), timeout=15, what="the refusal shown on the stage")
        self.assertEqual(rows_connected(shell, both), [self.voice_id])
        self.assertTrue(present(shell, "stage-controls"), "the stage shows the call")
        self.assertEqual(room_identities(self.voice_id), [me])
        self.assertEqual(room_identities(self.other_id), [])
        self.assertEqual(voice_states(), {me: self.voice_id})

        # The room reconnects: the call is shown as reconnecting, a mute keeps its channel, and the
        # channel is named again once the room is back.
        control("DELETE", "/frames")
        shell.eval("window.__cutMedia(); true")
        wait_for(lambda: present(shell, "voice-bar-reconnecting"), timeout=20, what="the call shown as reconnecting")
        self.assertTrue(present(shell, "call-reconnecting"))
        click(shell, "user-panel-mic")
        wait_for(lambda: any(f.get("muted") is True for f in voice_frames()), timeout=15, what="the mute frame")
        self.assertEqual({f.get("channelId") for f in voice_frames()}, {self.voice_id}, voice_frames())
        self.assertEqual(voice_states(), {me: self.voice_id})
        control("DELETE", "/frames")
        shell.eval("window.__restoreMedia(); true")
        wait_for(lambda: not present(shell, "voice-bar-reconnecting"), timeout=45, what="the room back")
        wait_for(lambda: any(f.get("channelId") == self.voice_id and f.get("muted") is True for f in voice_frames()),
                 timeout=15, what="the call's channel named again once back")
        self.assertEqual(room_identities(self.voice_id), [me])
        self.assertEqual(rows_connected(shell, both), [self.voice_id])

        # Deleting the call's channel ends the call: the media server lists nobody in its room.
        api("DELETE", f"/api/v1/channels/{self.voice_id}", None, self.owner_token)
        wait_for(lambda: room_identities(self.voice_id) == [], timeout=20, what="nobody left in the deleted channel's room")
        wait_for(lambda: not present(shell, "voice-bar"), timeout=10, what="the call gone from the user panel")
        wait_for(lambda: me not in voice_states(), timeout=10, what="the service lists no call")
        self.assertEqual(room_identities(self.other_id), [])
        shell.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
