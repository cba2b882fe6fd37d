"""A call on the real media server: the real shell and a second participant in
Debian's Chromium join one voice channel, hear each other, mute, deafen, set a
per-user volume, share their screens and leave."""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
import wave

sys.path.insert(0, os.path.dirname(__file__))
from harness import ENGINE_FLAGS, ROOT, Cdp, Program, Session, answer_share_question, free_port, wait_for  # noqa: E402
from service import click, fill, port_in_use, present  # noqa: E402

SERVICE = "http://127.0.0.1:8080"  # the origin built into the page
# The media server's port; QORVEL_TEST_MEDIA_PORT moves it (and its ICE ports, the next two) off
# 127.0.0.1:7880 for a run beside another.
MEDIA_PORT = int(os.environ.get("QORVEL_TEST_MEDIA_PORT", "7880"))
CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")
# The engines' fake camera and microphone, and consent given without asking.
FAKE_DEVICES = "--use-fake-device-for-media-stream --use-fake-ui-for-media-stream"


def livekit_server():
    out = subprocess.run(["bash", "-c", f"source {ROOT}/scripts/media-env.sh && echo $LIVEKIT_SERVER"],
                         capture_output=True, text=True).stdout.strip()
    return out if out and os.access(out, os.X_OK) else None


def api(method, path, body=None, token=None):
    req = urllib.request.Request(SERVICE + path, method=method, data=None if body is None else json.dumps(body).encode())
    req.add_header("Content-Type", "application/json")
    req.add_header("X-Client-Version", "99.0.0")
    if token:
        req.add_header("Authorization", f"Bearer {token}")
    with urllib.request.urlopen(req, timeout=10) as r:
        text = r.read()
        return json.loads(text) if text else None


# Records every peer connection the page makes, so the test can read the media statistics.
RECORD_PEERS = """(() => {
  const Orig = window.RTCPeerConnection;
  if (!Orig || window.__pcs) return;
  const pcs = window.__pcs = [];
  function Recorded(...args) { const pc = new Orig(...args); pcs.push(pc); return pc; }
  Recorded.prototype = Orig.prototype;
  Object.setPrototypeOf(Recorded, Orig);
  window.RTCPeerConnection = Recorded;
})();"""

INBOUND = """(async (kind) => {
  const out = {bytes: 0, level: 0, width: 0, height: 0, fps: 0, frames: 0};
  for (const pc of window.__pcs || []) {
    if (pc.connectionState === 'closed') continue;
    (await pc.getStats()).forEach((s) => {
      if (s.type !== 'inbound-rtp' || s.kind !== kind) return;
      out.bytes += s.bytesReceived || 0;
      out.level = Math.max(out.level, s.audioLevel || 0);
      out.width = Math.max(out.width, s.frameWidth || 0);
      out.height = Math.max(out.height, s.frameHeight || 0);
      out.fps = Math.max(out.fps, s.framesPerSecond || 0);
      out.frames += s.framesReceived || 0;
    });
  }
  return out;
})(%s)"""


def read(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except FileNotFoundError:
        return ""


def inbound(page, kind):
    return page.eval(INBOUND % json.dumps(kind))


def text_of(page, testid):
    return page.eval("(document.querySelector('[data-testid=\"%s\"]') || {}).textContent || ''" % testid)


def attr(page, testid, name):
    return page.eval("(document.querySelector('[data-testid=\"%s\"]') || {getAttribute: () => null}).getAttribute(%s)"
                     % (testid, json.dumps(name)))


def write_speech(path, pitch, on_s, off_s, seconds=4.0, rate=48000):
    """A looped microphone stand-in that the media server counts as talking: voiced syllables
    with pauses. The engines' own fake microphone only beeps 20 ms twice a second, too short to
    make a speaker. Give each participant its own pitch and rhythm, or echo cancellation can
    take one's voice for the other's."""
    frames = bytearray()
    on, off = int(rate * on_s), int(rate * off_s)
    while len(frames) < seconds * rate * 2:
        f0 = pitch * (1 + 0.15 * (len(frames) // (2 * (on + off)) % 4))
        for n in range(on):
            env = math.sin(math.pi * n / on)
            s = sum(math.sin(2 * math.pi * f0 * k * n / rate) / k for k in (1, 2, 3, 4))
            frames += struct.pack("<h", int(12000 * env * s / 2.1))
        frames += b"\0\0" * off
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))
    return path


def sign_in(page, username):
    wait_for(lambda: present(page, "auth-screen"), timeout=30, what="sign-in screen")
    click(page, "auth-tab-login")
    fill(page, "auth-username", username)
    fill(page, "auth-password", "password123")
    click(page, "auth-submit")
    wait_for(lambda: present(page, "app-shell"), timeout=30, what=f"{username} signed in")


class Chromium:
    """Debian's Chromium with fake media devices, driven over its debugging port."""

    def __init__(self, session, url, headless=True, extra_args=()):
        self.dir = tempfile.mkdtemp(prefix="qorvel-peer-")
        args = [CHROMIUM, *(["--headless=new"] if headless else []), f"--user-data-dir={self.dir}", "--remote-debugging-port=0",
                *FAKE_DEVICES.split(),
                "--autoplay-policy=no-user-gesture-required", "--no-first-run", "--window-size=2560,1600", *ENGINE_FLAGS,
                *extra_args]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        self.proc = subprocess.Popen(args + ["about:blank"], env=session.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        port_file = os.path.join(self.dir, "DevToolsActivePort")
        self.port = int(wait_for(lambda: read(port_file), what="chromium debugging port").split()[0])

        def target():
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json", timeout=2) as r:
                return next((t for t in json.load(r) if t.get("type") == "page"), None)
        self.page = Cdp(wait_for(target, what="chromium page")["webSocketDebuggerUrl"])
        self.page.call("Page.enable")
        self.page.call("Page.addScriptToEvaluateOnNewDocument", source=RECORD_PEERS)
        self.page.call("Page.navigate", url=url)

    def close(self):
        try:
            self.page.close()
        finally:
            os.killpg(self.proc.pid, 15)
            self.proc.wait(10)
            shutil.rmtree(self.dir, ignore_errors=True)


@unittest.skipIf(port_in_use(8080), "something already listens on 127.0.0.1:8080")
@unittest.skipIf(port_in_use(MEDIA_PORT), f"something already listens on 127.0.0.1:{MEDIA_PORT}")
@unittest.skipUnless(livekit_server(), "the media server is not built (scripts/setup.sh builds it)")
@unittest.skipUnless(os.path.exists(CHROMIUM), "Debian's Chromium is missing")
class CallFixture(unittest.TestCase):
    """The local service, the media server, two users in one server and the peer's page."""

    LIFETIME = 400  # seconds the local service and the peer's page server live at most
    SCREEN = (1920, 1080)  # the private display's size

    def setUp(self):
        self.procs = []
        self.session = Session(*self.SCREEN)
        self.tmp = tempfile.mkdtemp(prefix="qorvel-voice-")
        self.addCleanup(self.cleanup)
        # An unlocked keyring on the private bus, so saving the session prompts nobody.
        runtime = os.path.join(self.session.env["HOME"], "run")
        os.makedirs(runtime, mode=0o700)
        self.session.env["XDG_RUNTIME_DIR"] = runtime
        keyring = subprocess.Popen(["gnome-keyring-daemon", "--unlock", "--foreground", "--components=secrets"],
                                   env=self.session.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        keyring.stdin.write(b"voice")
        keyring.stdin.close()
        self.procs.append(keyring)
        wait_for(lambda: "true" in subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
            env=self.session.env, capture_output=True, text=True).stdout, what="keyring")
        env = dict(self.session.env, PORT="8080", DEVSERVICE_LIFETIME_SECONDS=str(self.LIFETIME),
                   QORVEL_MEDIA_URL=f"ws://127.0.0.1:{MEDIA_PORT}")
        self.procs.append(subprocess.Popen(["node", "--import", "tsx", "src/main.ts"], cwd=os.path.join(ROOT, "devservice"),
                                           env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.media_log = open(os.path.join(self.tmp, "media.log"), "w")
        # The session moves HOME; the media server stays where setup.sh built it.
        media_env = dict(self.session.env, QORVEL_TOOLS_DIR=os.path.dirname(os.path.dirname(livekit_server())))
        ports = [] if MEDIA_PORT == 7880 else ["--port", str(MEDIA_PORT), "--rtc.tcp_port", str(MEDIA_PORT + 1),
                                                "--udp-port", str(MEDIA_PORT + 2)]
        self.procs.append(subprocess.Popen(["bash", os.path.join(ROOT, "scripts", "media-server.sh"), *ports], env=media_env,
                                           stdout=self.media_log, stderr=subprocess.STDOUT))
        wait_for(lambda: urllib.request.urlopen(SERVICE + "/healthz", timeout=1).status == 200, what="local service")
        wait_for(lambda: urllib.request.urlopen(f"http://127.0.0.1:{MEDIA_PORT}/", timeout=1).status == 200,
                 what="media server")
        # Two users in one server with its default voice channel.
        tag = str(os.getpid())
        self.names = (f"shell{tag}", f"peer{tag}")
        regs = [api("POST", "/api/v1/auth/register", {"username": n, "password": "password123", "ageConfirmed": True,
                                                       "termsAccepted": True, "privacyAccepted": True}) for n in self.names]
        self.ids = [r["user"]["id"] for r in regs]
        self.owner_token = regs[0]["accessToken"]
        server = api("POST", "/api/v1/servers", {"name": "Call"}, regs[0]["accessToken"])
        self.server_id = server["id"]
        code = api("POST", f"/api/v1/servers/{server['id']}/invites", {}, regs[0]["accessToken"])["code"]
        api("POST", f"/api/v1/invites/{code}/join", {}, regs[1]["accessToken"])
        channels = api("GET", f"/api/v1/servers/{server['id']}/channels", None, regs[0]["accessToken"])
        voice = next(c for c in channels if c["kind"] == "voice")
        self.voice_id, self.voice_name = voice["id"], voice["name"]
        # The page for the second participant, served on its own loopback origin.
        port_file = os.path.join(self.tmp, "web.port")
        self.procs.append(subprocess.Popen(["node", os.path.join(ROOT, "tests/web-e2e/lib/serve.mjs"),
                                            os.path.join(ROOT, "web/dist"), SERVICE, port_file, str(self.LIFETIME)],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.web = f"http://127.0.0.1:{wait_for(lambda: read(port_file), what='page server')}/"
        self.program = None
        self.peer = None

    def start_window_manager(self):
        """openbox on the private display; its output goes to the fixture's folder, and a start that
        never takes the display says what openbox said."""
        log_path = os.path.join(self.tmp, "openbox.log")
        with open(log_path, "w") as log:
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.session.env, stdout=log, stderr=log)
        self.procs.append(wm)

        def managing():
            if wm.poll() is not None:
                with open(log_path) as f:
                    raise AssertionError(f"openbox ended with {wm.returncode}: {f.read()[-2000:]!r}")
            return "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.session.env,
                                                 capture_output=True, text=True).stdout

        try:
            wait_for(managing, what="openbox")
        except AssertionError as e:
            with open(log_path) as f:
                raise AssertionError(f"{e}; openbox said: {f.read()[-2000:]!r}") from None

    def cleanup(self):
        if getattr(self, "peer", None):
            self.peer.close()
        if getattr(self, "program", None):
            self.program.stop()
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(10)
        if hasattr(self, "media_log"):
            self.media_log.close()
            if os.environ.get("QORVEL_KEEP_MEDIA_LOG"):
                shutil.copy(self.media_log.name, os.environ["QORVEL_KEEP_MEDIA_LOG"])
        shutil.rmtree(self.tmp, ignore_errors=True)
        self.session.close()

    def join(self, page):
        wait_for(lambda: present(page, f"voice-channel-button-{self.voice_id}"), timeout=20, what="voice channel row")
        click(page, f"voice-channel-button-{self.voice_id}")
        wait_for(lambda: attr(page, f"voice-channel-{self.voice_id}", "data-connected") == "true", timeout=30,
                 what="connected to the call")

    def open_shell(self, flags=FAKE_DEVICES, env=None, scripts=(RECORD_PEERS,)):
        """A shell signed in as the first user, whose page runs `scripts` (the peer recorder first) before
        its own; returns the program and its page."""
        program = Program(self.session, env={"QTWEBENGINE_CHROMIUM_FLAGS": flags, **(env or {})})
        self.addCleanup(program.stop)
        shell = program.page("index.html")
        shell.call("Page.enable")
        for source in scripts:
            shell.call("Page.addScriptToEvaluateOnNewDocument", source=source)
        shell.call("Page.reload")
        # The reloaded document is the first with the recorder.
        wait_for(lambda: shell.eval("!!window.__pcs && !!window.__QORVEL_IPC__"), what="shell page with the recorder")
        shell.call("Page.disable")
        sign_in(shell, self.names[0])
        return program, shell

    def start_shell(self, flags=FAKE_DEVICES, env=None):
        self.program, shell = self.open_shell(flags, env)
        return shell

    def start_peer(self, headless=True, extra_args=()):
        self.peer = Chromium(self.session, self.web, headless, extra_args)
        peer = self.peer.page
        wait_for(lambda: peer.eval("document.readyState === 'complete' && !!window.__pcs"), what="peer page")
        sign_in(peer, self.names[1])
        return peer


class VoiceCall(CallFixture):
    def test_two_people_talk_mute_deafen_share_and_leave(self):
        shell = self.start_shell()
        peer = self.start_peer()
        self.join(shell)
        self.join(peer)
        me, other = self.ids
        # Each sees the other in the stage and receives the other's audio.
        wait_for(lambda: present(shell, f"stage-participant-{other}"), timeout=20, what="peer on the shell's stage")
        wait_for(lambda: present(peer, f"stage-participant-{me}"), timeout=20, what="shell on the peer's stage")
        for page, who in ((shell, "shell"), (peer, "peer")):
            first = inbound(page, "audio")["bytes"]
            wait_for(lambda: inbound(page, "audio")["bytes"] > first + 2000, timeout=20, what=f"{who} receives audio")
            wait_for(lambda: inbound(page, "audio")["level"] > 0.01, timeout=20, what=f"{who} hears a level")
        self.assertEqual(shell.eval("document.querySelectorAll('audio').length"), 1)
        # After the first grant the engine names the microphones.
        labels = shell.eval("navigator.mediaDevices.enumerateDevices().then(d => d.filter(x => x.kind === 'audioinput').map(x => x.label))")
        self.assertTrue(labels and all(labels), labels)

        # Mute is seen by the peer; deafen silences the shell's own playback.
        click(shell, "user-panel-mic")
        wait_for(lambda: attr(peer, f"stage-participant-{me}", "data-muted") == "true", timeout=15, what="mute seen")
        click(shell, "user-panel-mic")
        wait_for(lambda: attr(peer, f"stage-participant-{me}", "data-muted") == "false", timeout=15, what="unmute seen")
        click(shell, "user-panel-deafen")
        wait_for(lambda: shell.eval("[...document.querySelectorAll('audio')].every(a => a.muted && a.volume === 0)"),
                 what="deafened playback")
        wait_for(lambda: attr(peer, f"stage-participant-{me}", "data-muted") == "true", timeout=15,
                 what="deafen turns the microphone off")
        click(shell, "user-panel-deafen")
        wait_for(lambda: shell.eval("[...document.querySelectorAll('audio')].every(a => !a.muted && a.volume === 1)"),
                 what="undeafened playback")

        # A per-user volume reaches the element.
        fill(shell, f"participant-volume-{other}", "50")
        wait_for(lambda: shell.eval("document.querySelector('audio').volume") == 0.5, what="volume on the element")
        fill(shell, f"participant-volume-{other}", "150")
        wait_for(lambda: shell.eval("document.querySelector('audio').volume") == 1, what="150% plays at full volume")

        # The shell shares its monitor (the picker's first source, captured by the shell itself) at the
        # 1080p30 profile; the peer receives it at that size and rate.
        click(shell, "stage-share")
        wait_for(lambda: present(shell, "chosen-source-note"), what="picker naming the chosen monitor")
        fill(shell, "share-profile", "1080p30")
        asked = answer_share_question(self.session)
        click(shell, "go-live")
        asked.join()
        wait_for(lambda: shell.eval("!!document.querySelector('[data-testid=stream-button-%s]')" % me), timeout=20,
                 what="own share in the stream bar")
        # The shell sends the profile's size; the peer, showing it on a large stage, receives that layer.
        wait_for(lambda: shell.eval("""(async () => { let w = 0, h = 0;
            for (const pc of window.__pcs) (await pc.getStats()).forEach(s => {
              if (s.type === 'outbound-rtp' && s.kind === 'video' && (s.frameWidth || 0) > w) { w = s.frameWidth; h = s.frameHeight; } });
            return w === 1920 && h === 1080; })()"""), timeout=30, what="1920x1080 sent by the shell")
        wait_for(lambda: inbound(peer, "video")["width"] == 1920, timeout=30,
                 what=f"1920 wide share at the peer (last {inbound(peer, 'video')})")
        self.assertEqual(inbound(peer, "video")["height"], 1080)
        # The frame rate over a few seconds stays at the profile's 30 (the test screen changes all the time).
        wait_for(lambda: inbound(peer, "video")["fps"] >= 10, timeout=30, what="frames flowing at the peer")
        first, t0 = inbound(peer, "video")["frames"], time.time()
        time.sleep(4)
        rate = (inbound(peer, "video")["frames"] - first) / (time.time() - t0)
        self.assertGreater(rate, 10)
        self.assertLessEqual(rate, 33)
        # The shell's telemetry shows real frame-rate and round-trip figures while it shares.
        wait_for(lambda: int((text_of(shell, "stage-latency") or "0ms")[:-2] or 0) > 0, timeout=20, what="round trip")
        wait_for(lambda: int((text_of(shell, "stage-fps") or "0 FPS").split()[0]) > 0, timeout=20, what="sent frame rate")
        # The stage goes fullscreen in the shell (a click is a user gesture) and back.
        shell.call("Runtime.evaluate", expression="document.querySelector('[data-testid=stage-fullscreen]').click()",
                   userGesture=True)
        wait_for(lambda: shell.eval("document.fullscreenElement?.getAttribute('data-testid') || ''") == "stage-box",
                 what="stage in fullscreen")
        shell.call("Runtime.evaluate", expression="document.querySelector('[data-testid=stage-fullscreen]').click()",
                   userGesture=True)
        wait_for(lambda: shell.eval("document.fullscreenElement === null"), what="fullscreen left")
        click(shell, "stage-share")  # stop
        wait_for(lambda: not present(shell, f"stream-button-{me}"), timeout=20, what="share stopped")

        # The peer's share appears on the shell's stage.
        peer.eval("document.querySelector('[data-testid=stage-share]').click(); true")
        wait_for(lambda: present(peer, "go-live"), what="peer picker")
        click(peer, "go-live")
        wait_for(lambda: present(peer, f"stream-button-{other}"), timeout=20,
                 what=f"the peer's own share (page says {peer.eval('document.body.innerText.slice(0, 400)')!r})")
        wait_for(lambda: present(shell, f"stream-button-{other}"), timeout=20, what="the peer's share in the shell's bar")
        stage = """(() => { const v = document.querySelector('[data-testid=stage-video]');
            return v ? [v.videoWidth, !!v.srcObject, v.readyState, v.paused] : null; })()"""
        try:
            wait_for(lambda: (shell.eval(stage) or [0])[0] > 0, timeout=30, what="peer's share on the shell's stage")
        except AssertionError as e:
            raise AssertionError(f"{e}: stage video {shell.eval(stage)}, grid {present(shell, 'stage-grid')}") from None
        # Leaving removes the participant for the other.
        click(peer, "stage-leave")
        wait_for(lambda: not present(shell, f"stage-participant-{other}") and
                 not shell.eval("!!document.querySelector('[data-testid=stage-video]')"), timeout=20,
                 what="peer gone from the shell's call")
        wait_for(lambda: not present(shell, f"voice-participant-{other}"), timeout=20, what="peer gone from the row")
        shell.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
