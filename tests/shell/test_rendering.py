"""End-to-end tests of the real program's rendering mode: on a display with
only a software rasteriser (Xvfb) the program draws in software, and there a
playing video, the remote video of a WebRTC call and a screen share show on
the screen (read back from the X server) and in the engine's own screenshot
over the remote-debugging port. QORVEL_RENDERING=gpu keeps the display's OpenGL."""
import base64
import json
import os
import subprocess
import sys
import threading
import unittest

from Xlib import X, display

sys.path.insert(0, os.path.dirname(__file__))
from harness import Program, Session, key_in_window, wait_for  # noqa: E402

TITLE = "قورفل — Qorvel"
# Where the three views sit in the page (CSS pixels, device pixel ratio 1).
BOXES = {"video": (20, 20), "call": (360, 20), "share": (700, 20)}
W, H = 320, 180

# A canvas animated in one colour per view; the video is recorded from one,
# the call sends another, the share shows the screen itself.
SETUP = """(async () => {
  const box = (id, x, y) => {
    const v = document.createElement('video');
    v.id = id; v.muted = true; v.autoplay = true; v.loop = true; v.playsInline = true;
    v.style.cssText = `position:fixed;left:${x}px;top:${y}px;width:%(w)dpx;height:%(h)dpx;z-index:2147483647;`
      + 'object-fit:fill;background:#000';
    document.body.appendChild(v);
    return v;
  };
  const source = (rgb) => {
    const c = document.createElement('canvas'); c.width = 320; c.height = 180;
    const g = c.getContext('2d');
    let n = 0;
    setInterval(() => { g.fillStyle = rgb; g.fillRect(0, 0, 320, 180);
      g.fillStyle = '#fff'; g.fillRect((n++ * 7) %% 300, 80, 20, 20); }, 33);
    return c.captureStream(30);
  };
  const played = (v) => new Promise((res, rej) => {
    const t = setTimeout(() => rej('no frame in ' + v.id), 15000);
    const check = () => v.videoWidth > 0 && v.currentTime > 0.1 ? (clearTimeout(t), res()) : setTimeout(check, 50);
    check();
  });

  // Video playback: one second recorded to WebM, played from a blob.
  const rec = new MediaRecorder(source('rgb(220,30,30)'), { mimeType: 'video/webm;codecs=vp8' });
  const chunks = [];
  rec.ondataavailable = (e) => chunks.push(e.data);
  const stopped = new Promise((res) => (rec.onstop = res));
  rec.start(); await new Promise((r) => setTimeout(r, 1000)); rec.stop(); await stopped;
  const video = box('video', %(vx)d, %(vy)d);
  video.src = URL.createObjectURL(new Blob(chunks, { type: 'video/webm' }));
  await played(video);

  // A WebRTC call between two peers of the page: the remote video.
  const a = new RTCPeerConnection(), b = new RTCPeerConnection();
  a.onicecandidate = (e) => e.candidate && b.addIceCandidate(e.candidate);
  b.onicecandidate = (e) => e.candidate && a.addIceCandidate(e.candidate);
  const call = box('call', %(cx)d, %(cy)d);
  b.ontrack = (e) => { call.srcObject = e.streams[0]; };
  source('rgb(30,200,60)').getTracks().forEach((t) => a.addTrack(t, new MediaStream([t])));
  await a.setLocalDescription(await a.createOffer());
  await b.setRemoteDescription(a.localDescription);
  await b.setLocalDescription(await b.createAnswer());
  await a.setRemoteDescription(b.localDescription);
  await played(call);
  window.__qorvelCall = [a, b];
  return 'ready';
})()""" % {"w": W, "h": H, "vx": BOXES["video"][0], "vy": BOXES["video"][1],
           "cx": BOXES["call"][0], "cy": BOXES["call"][1]}

SHARE = """(async () => {
  const s = await navigator.mediaDevices.getDisplayMedia({ video: true });
  const v = document.createElement('video');
  v.id = 'share'; v.muted = true; v.autoplay = true;
  v.style.cssText = 'position:fixed;left:%(x)dpx;top:%(y)dpx;width:%(w)dpx;height:%(h)dpx;z-index:2147483647;'
    + 'object-fit:fill;background:#000';
  document.body.appendChild(v);
  v.srcObject = s;
  await new Promise((res, rej) => {
    const t = setTimeout(() => rej('no shared frame'), 15000);
    const check = () => v.videoWidth > 0 && v.currentTime > 0.1 ? (clearTimeout(t), res()) : setTimeout(check, 50);
    check();
  });
  return [v.videoWidth, v.videoHeight];
})()""" % {"x": BOXES["share"][0], "y": BOXES["share"][1], "w": W, "h": H}


def window_origin(program, wid):
    info = program.x("xwininfo", "-id", wid)
    x = int(info.split("Absolute upper-left X:")[1].split()[0])
    y = int(info.split("Absolute upper-left Y:")[1].split()[0])
    return x, y


def screen_pixels(session, x, y, w, h):
    """RGB triples of a screen area, as the X server shows it."""
    d = display.Display(session.display)
    try:
        raw = d.screen().root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF).data
    finally:
        d.close()
    return [(raw[i + 2], raw[i + 1], raw[i]) for i in range(0, len(raw), 4)]


def share_of(pixels, pred):
    return sum(1 for p in pixels if pred(p)) / len(pixels)


def reddish(p):
    return p[0] > 150 and p[1] < 90 and p[2] < 90


def greenish(p):
    return p[1] > 140 and p[0] < 90 and p[2] < 120


class SoftwareRendering(unittest.TestCase):
    """Each test has a program of its own."""

    def setUp(self):
        self.session = Session()
        self.program = Program(self.session, env={"QORVEL_LOG": "qorvel_lib=debug,info"})
        self.page = self.program.page("index.html", timeout=60)
        self.wid = self.program.window_id(TITLE)
        wait_for(lambda: self.page.eval("!!document.querySelector('[data-testid=auth-screen]')"), timeout=60,
                 what="sign-in screen")

    def tearDown(self):
        self.page.close()
        self.program.stop()
        self.session.close()

    def area(self, name):
        ox, oy = window_origin(self.program, self.wid)
        bx, by = BOXES[name]
        # The middle of the view, clear of the moving square.
        return screen_pixels(self.session, ox + bx + 10, oy + by + 10, W - 20, 60)

    def screenshot(self, name):
        shot = self.page.call("Page.captureScreenshot", format="png")["data"]
        png = base64.b64decode(shot)
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        out = os.environ.get("QORVEL_SCREENSHOTS")
        if out:
            os.makedirs(out, exist_ok=True)
            with open(os.path.join(out, f"software-{name}.png"), "wb") as f:
                f.write(png)

    def test_auto_mode_picks_software_on_a_display_without_direct_rendering(self):
        lines = [json.loads(line) for line in self.program.stdout_lines() if line.startswith("{")]
        self.assertIn("software rendering", [r["fields"]["message"] for r in lines])
        with open(f"/proc/{self.program.proc.pid}/maps") as f:
            maps = f.read()
        self.assertNotIn("_dri.so", maps)  # no OpenGL driver (nor LLVM) in the process
        self.assertNotIn("libLLVM", maps)
        self.assertNotIn("libGLX_mesa", maps)
        self.assertGreater(share_of(screen_pixels(self.session, *window_origin(self.program, self.wid), 200, 200),
                                    lambda p: p != (0, 0, 0)), 0.5)
        self.screenshot("sign-in")

    def test_video_and_call_render(self):
        self.assertEqual(self.page.eval(SETUP), "ready")
        wait_for(lambda: share_of(self.area("video"), reddish) > 0.8, what="the video on the screen")
        wait_for(lambda: share_of(self.area("call"), greenish) > 0.8, what="the call on the screen")
        self.screenshot("video-and-call")

    def test_screen_share_renders(self):
        # The video and the call, for the share to show.
        self.assertEqual(self.page.eval(SETUP), "ready")
        # The consent question is a dialog of the program: answer it with Enter (Yes).
        def answer():
            def dialog():
                return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Share screen"],
                                      env=self.session.env, capture_output=True, text=True).stdout.split()
            try:
                for w in wait_for(dialog, timeout=60, what="consent dialog"):
                    key_in_window(self.session.env, w, "Return")
            except AssertionError:
                pass
        t = threading.Thread(target=answer)
        t.start()
        size = self.page.eval(SHARE)
        t.join()
        self.assertEqual(size, [1920, 1080])
        # The share shows the screen, where the red video and the green call
        # stand near the top left: both colours appear in its view.
        ox, oy = window_origin(self.program, self.wid)
        bx, by = BOXES["share"]
        shown = lambda: screen_pixels(self.session, ox + bx, oy + by, W, H)  # noqa: E731
        wait_for(lambda: share_of(shown(), reddish) > 0.0 and share_of(shown(), greenish) > 0.0,
                 what="the video and the call inside the share")
        self.screenshot("screen-share")


class GpuSetting(unittest.TestCase):
    def test_gpu_setting_keeps_opengl(self):
        session = Session()
        program = Program(session, env={"QORVEL_RENDERING": "gpu", "QORVEL_LOG": "qorvel_lib=debug,info"})
        try:
            page = program.page("index.html", timeout=60)
            wait_for(lambda: page.eval("!!document.querySelector('[data-testid=auth-screen]')"), timeout=60)
            page.close()
            messages = [json.loads(line)["fields"]["message"] for line in program.stdout_lines()
                        if line.startswith("{")]
            self.assertNotIn("software rendering", messages)
            with open(f"/proc/{program.proc.pid}/maps") as f:
                self.assertIn("_dri.so", f.read())  # the display's OpenGL driver
        finally:
            program.stop()
            session.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
