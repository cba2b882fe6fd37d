"""A call in the real shell shown as it is, on the real media server: while the share's consent
question is open the page and the bridge go on answering and the title bar stays connected, and a
"no" is told on the stage, not in the settings; the overlays show a room that reconnects; a second
shell of the same account takes the call, and the first names the reason and joins again only
when asked; audio a peer publishes under the screen-share source plays as that person's audio and
is no stream; when the watched share ends while another goes on, the stage shows the other."""
import base64
import functools
import hashlib
import hmac
import http.server
import json
import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import ROOT, answer_share_question, wait_for  # noqa: E402
from service import click, control, fill, present  # noqa: E402
from test_call_reconnect import HOLD_MEDIA, voice_frames, voice_states  # noqa: E402
from test_call_stage import MEDIA, room_identities  # noqa: E402
from test_chat import CTRL, SHIFT, press  # noqa: E402
from test_voice import MEDIA_PORT, RECORD_PEERS, CallFixture, Chromium, attr, inbound, text_of  # noqa: E402

SHARE_TITLE = "Share screen"
REFUSED = "رُفضت مشاركة الشاشة (Permission denied)"
CONNECTED = "متصل"
RECONNECTING = "يعيد الاتصال صوتياً"
ELSEWHERE = "دخلتَ الغرفة الصوتية بحسابك من نافذة أو جهاز آخر، فانتقلت المكالمة إليه."
JOIN_HERE = "الانضمام من هنا"
LIVEKIT_UMD = os.path.join(ROOT, "web", "node_modules", "livekit-client", "dist", "livekit-client.umd.js")

# A bare participant of the media server, in Chromium with its fake devices: the media library's own
# browser build, no page of the client. `peers[key]` is a room joined with a token of the test's.
RAW_PEER_PAGE = """<!doctype html><meta charset="utf-8"><script src="/livekit-client.umd.js"></script><script>
window.peers = {};
window.joinAs = async (key, url, token) => {
  const room = new LivekitClient.Room();
  await room.connect(url, token);
  window.peers[key] = room;
  return room.localParticipant.identity;
};
// Publishes the fake microphone or camera under a source of the media library's, by its name.
window.publishAs = async (key, kind, source) => {
  const stream = await navigator.mediaDevices.getUserMedia(kind === 'audio' ? {audio: true} : {video: {width: 640, height: 360}});
  const pub = await window.peers[key].localParticipant.publishTrack(stream.getTracks()[0], {source: LivekitClient.Track.Source[source]});
  return pub.trackSid;
};
window.unpublishAll = async (key) => {
  const lp = window.peers[key].localParticipant;
  for (const pub of [...lp.trackPublications.values()]) if (pub.track) await lp.unpublishTrack(pub.track);
  return true;
};
</script>"""

# Whether the stage's video element plays a live picture: a live video track, and time going on.
STAGE_PLAYS = """new Promise((resolve) => {
  const v = document.querySelector('[data-testid=stage-video]');
  const live = () => !!v && !!v.srcObject && v.srcObject.getVideoTracks().some((t) => t.readyState === 'live');
  if (!live()) return resolve(false);
  const t0 = v.currentTime;
  setTimeout(() => resolve(live() && v.videoWidth > 0 && v.currentTime > t0), 700);
})"""


def _b64(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def media_token(identity, room, name):
    """A join token of the media server's for a bare participant."""
    now = int(time.time())
    claims = {"iss": MEDIA["apiKey"], "sub": identity, "name": name, "nbf": now - 5, "exp": now + 600,
              "video": {"room": room, "roomJoin": True, "canPublish": True, "canSubscribe": True}}
    head = _b64(json.dumps({"alg": "HS256", "typ": "JWT"}).encode())
    body = _b64(json.dumps(claims).encode())
    sig = _b64(hmac.new(MEDIA["apiSecret"].encode(), f"{head}.{body}".encode(), hashlib.sha256).digest())
    return f"{head}.{body}.{sig}"


def timed_eval(page, expression, limit):
    """Evaluates in the page and returns (value, seconds); a page that does not answer within
    `limit` seconds fails the test there and then."""
    page.ws.settimeout(limit)
    start = time.monotonic()
    try:
        value = page.eval(expression)
    except Exception as e:  # noqa: BLE001 - the socket's timeout is the finding
        raise AssertionError(f"the page did not answer {expression!r} within {limit} s ({e!r})") from None
    finally:
        page.ws.settimeout(30)
    return value, time.monotonic() - start


def click_later(page, testid):
    """Clicks once the evaluation has answered, so what the click starts cannot hold up that answer."""
    page.eval("setTimeout(() => document.querySelector('[data-testid=%s]').click()); true" % testid)


def dialog_open(program):
    return bool(program.x("xdotool", "search", "--onlyvisible", "--name", SHARE_TITLE).split())


class CallShown(CallFixture):
    def start_held_shell(self):
        """The shell whose sockets to the media server the test can cut (the room then reconnects)."""
        self.program, shell = self.open_shell(scripts=(RECORD_PEERS, HOLD_MEDIA))
        self.assertTrue(shell.eval("!!window.__cutMedia"), "the media sockets' holder")
        return shell

    def start_second_shell(self):
        """Another shell of the same account: a home of its own, on the same display and bus."""
        home = os.path.join(self.session.tmp, "home-2")
        dirs = {"HOME": home, "XDG_DATA_HOME": os.path.join(home, ".local/share"),
                "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_CACHE_HOME": os.path.join(home, ".cache")}
        for d in dirs.values():
            os.makedirs(d, exist_ok=True)
        _, page = self.open_shell(env=dirs)
        return page

    def start_raw_peers(self):
        """Chromium on a page of its own that joins the media server directly (see RAW_PEER_PAGE)."""
        if not os.path.exists(LIVEKIT_UMD):
            self.fail(f"{LIVEKIT_UMD} is missing (npm ci in web)")
        folder = os.path.join(self.tmp, "raw-peer")
        os.makedirs(folder)
        with open(os.path.join(folder, "index.html"), "w") as f:
            f.write(RAW_PEER_PAGE)
        os.symlink(LIVEKIT_UMD, os.path.join(folder, "livekit-client.umd.js"))
        quiet = type("Quiet", (http.server.SimpleHTTPRequestHandler,), {"log_message": lambda *a: None})
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(quiet, directory=folder))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        self.raw = Chromium(self.session, f"http://127.0.0.1:{server.server_address[1]}/")
        self.addCleanup(self.raw.close)
        page = self.raw.page
        wait_for(lambda: page.eval("document.readyState === 'complete' && !!window.LivekitClient && !!window.joinAs"),
                 what="the bare participant's page")
        return page

    def raw_join(self, raw, key, identity, name):
        url = json.dumps(f"ws://127.0.0.1:{MEDIA_PORT}")
        token = json.dumps(media_token(identity, self.voice_id, name))
        self.assertEqual(raw.eval(f"window.joinAs({json.dumps(key)}, {url}, {token})"), identity)

    def open_overlay(self, shell):
        press(shell, "O", "KeyO", 79, CTRL | SHIFT)
        wait_for(lambda: shell.invoke("plugin:window|get_all_windows") == ("ok", ["main", "overlay"]),
                 what="the overlay window opened")
        overlay = self.program.page("#/overlay")
        wait_for(lambda: present(overlay, "overlay-view"), what="overlay view")
        return overlay

    def open_picker(self, shell):
        click(shell, "stage-share")
        wait_for(lambda: present(shell, "chosen-source-note"), what="picker naming the chosen monitor")
        fill(shell, "share-profile", "1080p30")

    def test_the_consent_question_holds_up_neither_the_page_nor_the_bridge(self):
        shell = self.start_shell()
        self.join(shell)
        wait_for(lambda: CONNECTED in text_of(shell, "titlebar-status"), timeout=20, what="the title bar connected")
        self.open_picker(shell)
        click_later(shell, "go-live")
        wait_for(lambda: dialog_open(self.program), timeout=20, what="the consent question")

        # For longer than the health check's period (20 s) and its deadline, with the question open:
        # evaluations answer at once, a native command answers, and the title bar stays connected.
        slowest, end = 0.0, time.monotonic() + 35
        while time.monotonic() < end:
            status, took = timed_eval(shell, "document.querySelector('[data-testid=titlebar-status]').textContent", 3)
            slowest = max(slowest, took)
            self.assertIn(CONNECTED, status)
            self.assertNotIn("غير", status)
            time.sleep(0.5)
        self.assertTrue(dialog_open(self.program), "the question closed by itself")
        self.assertLess(slowest, 1.5, f"slowest evaluation {slowest:.2f} s")
        kind, meta = shell.invoke("get_client_meta")
        self.assertEqual(kind, "ok", meta)

        # "No": the stage says so; the settings do not.
        asked = answer_share_question(self.session, "Escape")
        asked.join(30)
        wait_for(lambda: REFUSED in text_of(shell, "voice-notice"), timeout=15,
                 what=f"the refusal on the stage (notice {text_of(shell, 'voice-notice')!r})")
        self.assertFalse(present(shell, f"stream-button-{self.ids[0]}"))
        click(shell, "user-panel-settings")
        wait_for(lambda: present(shell, "settings-close"), what="the settings")
        self.assertFalse(present(shell, "settings-error"), text_of(shell, "settings-error"))
        click(shell, "settings-close")

        # The next share, answered yes, goes out.
        self.open_picker(shell)
        asked = answer_share_question(self.session)
        click(shell, "go-live")
        asked.join(30)
        wait_for(lambda: present(shell, f"stream-button-{self.ids[0]}"), timeout=20, what="the own share")
        self.assertFalse(present(shell, "voice-notice"), text_of(shell, "voice-notice"))
        shell.close()


    def test_the_overlays_show_the_room_reconnecting(self):
        shell = self.start_held_shell()
        me = self.ids[0]
        self.join(shell)
        overlay = self.open_overlay(shell)
        wait_for(lambda: present(overlay, f"overlay-row-{me}") and present(shell, "in-app-overlay"), timeout=20,
                 what="both overlays list the call")

        # The room reconnects: both overlays say so, and the overlay window's mute acts on the call.
        control("DELETE", "/frames")
        shell.eval("window.__cutMedia(); true")
        wait_for(lambda: RECONNECTING in text_of(shell, "in-app-overlay"), timeout=20,
                 what=f"the in-app panel reconnecting (it says {text_of(shell, 'in-app-overlay')!r})")
        wait_for(lambda: RECONNECTING in text_of(overlay, "overlay-body"), timeout=10,
                 what=f"the overlay window reconnecting (it says {text_of(overlay, 'overlay-body')!r})")
        self.assertIn("bg-gold", attr(overlay, "overlay-dot", "class"))
        self.assertNotIn("غير متصل", text_of(overlay, "overlay-body"))
        click(overlay, "overlay-window-mic")
        wait_for(lambda: any(f.get("muted") is True for f in voice_frames()), timeout=15, what="the mute frame")
        self.assertEqual({f.get("channelId") for f in voice_frames()}, {self.voice_id}, voice_frames())
        wait_for(lambda: attr(overlay, "overlay-window-mic", "title") == "تفعيل المايك", timeout=10,
                 what="the overlay window's microphone off")

        # Back: both list the call again, still muted.
        shell.eval("window.__restoreMedia(); true")
        wait_for(lambda: present(shell, f"overlay-row-{me}") and RECONNECTING not in text_of(shell, "in-app-overlay"),
                 timeout=45, what="the in-app panel listing the call again")
        wait_for(lambda: present(overlay, f"overlay-row-{me}"), timeout=10, what="the overlay window listing the call")
        self.assertIn("bg-ok", attr(overlay, "overlay-dot", "class"))
        self.assertEqual(attr(overlay, f"overlay-row-{me}", "data-muted"), "true")
        self.assertEqual(room_identities(self.voice_id), [me])
        shell.close()

    def test_a_second_shell_of_the_account_takes_the_call(self):
        first = self.start_shell()
        me = self.ids[0]
        self.join(first)
        wait_for(lambda: room_identities(self.voice_id) == [me], timeout=20, what="the first shell in the room")
        second = self.start_second_shell()
        self.join(second)

        # The first names the reason and offers to join here; the service lists the call, the
        # media server the one participant.
        wait_for(lambda: ELSEWHERE in text_of(first, "call-notice"), timeout=20,
                 what=f"the first shell told why (notice {text_of(first, 'call-notice')!r})")
        self.assertEqual(text_of(first, "call-retry"), JOIN_HERE)
        # Nothing joins again by itself: 20 s on, the second holds the call alone.
        end = time.monotonic() + 20
        while time.monotonic() < end:
            self.assertEqual(attr(first, f"voice-channel-{self.voice_id}", "data-connected"), "false")
            self.assertEqual(attr(second, f"voice-channel-{self.voice_id}", "data-connected"), "true")
            self.assertEqual(room_identities(self.voice_id), [me])
            self.assertEqual(voice_states(), {me: self.voice_id})
            time.sleep(1)
        self.assertEqual(first.eval("window.__pcs.filter((p) => p.connectionState === 'connected').length"), 0)

        # Asked, the first takes the call back; the second is told in turn.
        click(first, "call-retry")
        wait_for(lambda: attr(first, f"voice-channel-{self.voice_id}", "data-connected") == "true", timeout=30,
                 what="the first shell back in the call")
        wait_for(lambda: ELSEWHERE in text_of(second, "call-notice"), timeout=20, what="the second shell told why")
        wait_for(lambda: room_identities(self.voice_id) == [me], timeout=10, what="one participant in the room")
        self.assertEqual(voice_states(), {me: self.voice_id})
        first.close()
        second.close()

    def test_what_peers_publish_under_the_screen_share_source(self):
        shell = self.start_shell()
        me, peer_id = self.ids
        self.join(shell)
        raw = self.start_raw_peers()
        self.raw_join(raw, "a", peer_id, "Peer A")
        wait_for(lambda: present(shell, f"stage-participant-{peer_id}"), timeout=20, what="the bare peer on the stage")

        # Audio under the screen-share source: one player for it, at that person's volume, and no stream.
        raw.eval("window.publishAs('a', 'audio', 'ScreenShare')")
        first = inbound(shell, "audio")["bytes"]
        wait_for(lambda: inbound(shell, "audio")["bytes"] > first + 2000, timeout=20, what="the shell receives it")
        wait_for(lambda: shell.eval("document.querySelectorAll('audio').length") == 1, timeout=10, what="one player")
        time.sleep(2)  # the one-second telemetry has listed what it lists
        self.assertFalse(present(shell, "stream-bar"), text_of(shell, "stream-bar"))
        self.assertFalse(present(shell, "stage-video"))
        no_audio_in_videos = "[...document.querySelectorAll('video')].every((v) => !v.srcObject || v.srcObject.getAudioTracks().length === 0)"
        self.assertTrue(shell.eval(no_audio_in_videos))
        fill(shell, f"participant-volume-{peer_id}", "0")
        wait_for(lambda: shell.eval("[...document.querySelectorAll('audio')].every((a) => a.muted)"), what="muted at 0%")
        self.assertEqual(shell.eval("document.querySelectorAll('audio').length"), 1)
        self.assertTrue(shell.eval(no_audio_in_videos))
        fill(shell, f"participant-volume-{peer_id}", "100")

        # Two pictures under that source: the stage shows the first, and when the watched one ends
        # while the other goes on, the other at once.
        self.assertTrue(raw.eval("window.unpublishAll('a')"))
        guest = f"guest{os.getpid()}"
        self.raw_join(raw, "b", guest, "Guest B")
        raw.eval("window.publishAs('a', 'video', 'ScreenShare')")
        raw.eval("window.publishAs('b', 'video', 'ScreenShare')")
        wait_for(lambda: present(shell, f"stream-button-{peer_id}") and present(shell, f"stream-button-{guest}"), timeout=20,
                 what="both pictures in the stream bar")
        wait_for(lambda: shell.eval(STAGE_PLAYS), timeout=20, what="the stage playing the first picture")
        watched = lambda: next((i for i in (peer_id, guest) if "bg-accent" in (attr(shell, f"stream-button-{i}", "class") or "")), None)  # noqa: E731
        ending = wait_for(watched, what="the watched picture")
        other, key = (guest, "a") if ending == peer_id else (peer_id, "b")
        self.assertTrue(raw.eval(f"window.unpublishAll({json.dumps(key)})"))
        wait_for(lambda: not present(shell, f"stream-button-{ending}"), timeout=20, what="the ended picture gone")
        wait_for(lambda: watched() == other, timeout=10, what="the other picture watched")
        try:
            wait_for(lambda: shell.eval(STAGE_PLAYS), timeout=10, what="the stage playing the other picture, unclicked")
        except AssertionError as e:
            state = shell.eval("""(() => { const v = document.querySelector('[data-testid=stage-video]');
                return v ? [v.videoWidth, !!v.srcObject && v.srcObject.getTracks().map((t) => t.kind + ':' + t.readyState)] : null; })()""")
            raise AssertionError(f"{e}; stage video {state}") from None
        shell.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
