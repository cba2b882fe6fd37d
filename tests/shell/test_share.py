"""The screen share sends exactly the chosen window: under openbox, the real
shell shares a window drawing four known quadrants while another window covers
it whole; the peer in Debian's Chromium receives that window at its own size
with the quadrants' colours and never the covering window's, and with the
mouse pointer while it is over the window. Closing the window ends the share,
and the shell says why. The key that answers the consent dialog is not left
down on the display."""
import os
import shutil
import subprocess
import sys
import threading
import time
import unittest

from Xlib import X, display

sys.path.insert(0, os.path.dirname(__file__))
from harness import ROOT, Session, answer_share_question, key_in_window, keys_down, wait_for  # noqa: E402
from service import click, fill, present  # noqa: E402
from test_voice import CallFixture, inbound, text_of  # noqa: E402

TEST_WINDOW = os.path.join(os.environ.get("QORVEL_BUILD", os.path.join(ROOT, "build")), "src/capture/capture_test_window")
W, H = 1280, 720  # the shared window; the 1080p30 profile sends it as it is

# The peer's stage video drawn into a canvas (null while it has no picture); opens both snippets below.
STAGE_PICTURE = """
  const v = document.querySelector('[data-testid=stage-video]');
  if (!v || !v.videoWidth) return null;
  const c = document.createElement('canvas');
  c.width = v.videoWidth; c.height = v.videoHeight;
  const g = c.getContext('2d');
  g.drawImage(v, 0, 0);"""

# The peer's stage video sampled on a grid, each cell named by the colour it is nearest to.
SAMPLE = """(() => {""" + STAGE_PICTURE + """
  const named = {red: [255, 0, 0], green: [0, 255, 0], blue: [0, 0, 255], white: [255, 255, 255],
                 magenta: [255, 0, 255], cyan: [0, 255, 255]};
  const name = (p) => {
    let best = 'other', d = 90 * 90 * 3;
    for (const [k, rgb] of Object.entries(named)) {
      const e = (p[0] - rgb[0]) ** 2 + (p[1] - rgb[1]) ** 2 + (p[2] - rgb[2]) ** 2;
      if (e < d) { d = e; best = k; }
    }
    return best;
  };
  const rows = [];
  for (let y = 0; y < 12; y++) {
    const row = [];
    for (let x = 0; x < 16; x++) {
      const p = g.getImageData(Math.floor((x + 0.5) * c.width / 16), Math.floor((y + 0.5) * c.height / 12), 1, 1).data;
      row.push(name(p));
    }
    rows.push(row);
  }
  return {width: c.width, height: c.height, rows};
})()"""


# Pixels of the peer's stage video in a box that are dark (the pointer's arrow: none of the quadrants is).
DARK_IN_BOX = """((x, y, w, h) => {""" + STAGE_PICTURE + """
  const d = g.getImageData(x, y, w, h).data;
  let dark = 0;
  for (let i = 0; i < d.length; i += 4) if (Math.max(d[i], d[i + 1], d[i + 2]) < 80) dark++;
  return dark;
})"""


def expected_cell(x, y):
    """The quadrant colours test_window's "quad" pattern draws, clockwise from the top left."""
    left, top = x < 8, y < 6
    return "red" if left and top else "green" if top else "blue" if not left else "white"


@unittest.skipUnless(shutil.which("openbox"), "openbox is missing")
@unittest.skipUnless(os.access(TEST_WINDOW, os.X_OK), "the capture test window is not built")
class ChosenWindowShare(CallFixture):
    def window(self, *args):
        p = subprocess.Popen([TEST_WINDOW, *args], env=self.session.env, stdout=subprocess.PIPE, text=True)
        self.procs.append(p)
        wid = int(p.stdout.readline().strip(), 16)
        p.stdout.close()
        return p, wid

    def pointer(self, x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], env=self.session.env, check=True)

    def origin(self, wid):
        info = subprocess.run(["xwininfo", "-id", str(wid)], env=self.session.env, capture_output=True,
                              text=True).stdout
        get = lambda key: int(next(line for line in info.splitlines() if key in line).split(":")[1])  # noqa: E731
        return get("Absolute upper-left X"), get("Absolute upper-left Y")

    def test_the_peer_receives_the_covered_window_and_never_the_cover(self):
        self.procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=self.session.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(lambda: "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                       env=self.session.env, capture_output=True, text=True).stdout,
                 what="openbox")
        shell = self.start_shell()
        peer = self.start_peer()
        self.join(shell)
        self.join(peer)
        me = self.ids[0]

        # The shared window, then a window over all of it (override-redirect, so it stays on top).
        shared, wid = self.window("Pattern — نمط", str(W), str(H), "qorvel-pattern", "000000", "quad")
        x, y = wait_for(lambda: self.origin(wid) if self.origin(wid) != (0, 0) else None,
                        what="the pattern window placed by openbox")
        self.window("Cover", str(W + 40), str(H + 40), "qorvel-cover", "000000", "halves", f"{x - 20},{y - 20}")
        self.pointer(0, 0)  # outside the window: not in the picture
        time.sleep(0.3)

        # The picker lists the window; choosing it and going live shares it alone.
        click(shell, "stage-share")
        wait_for(lambda: present(shell, "go-live"), what="picker")
        shell.eval("[...document.querySelectorAll('button')].find(b => b.textContent.startsWith('النوافذ والتطبيقات')).click(); true")
        card = f"document.querySelector('[data-testid=\"source-window:{wid}\"]')"
        wait_for(lambda: shell.eval(f"!!{card}"), timeout=20, what="the pattern window in the picker")
        shell.eval(f"{card}.click(); true")
        self.assertIn("«Pattern — نمط»", text_of(shell, "chosen-source-note"))
        fill(shell, "share-profile", "1080p30")
        asked = answer_share_question(self.session)
        click(shell, "go-live")
        asked.join()
        wait_for(lambda: present(shell, f"stream-button-{me}"), timeout=20,
                 what=f"own share (notice {text_of(shell, 'voice-notice')!r})")
        # The answer left no key down: a held key repeats into the focused window and costs its engine.
        self.assertEqual(keys_down(self.session.env), [])

        # The peer receives the window at its own size, showing its quadrants and nothing of the cover.
        wait_for(lambda: inbound(peer, "video")["width"] == W, timeout=30,
                 what=f"{W} wide share at the peer (last {inbound(peer, 'video')})")
        self.assertEqual(inbound(peer, "video")["height"], H)

        def settled():
            s = peer.eval(SAMPLE)
            if not s or s["width"] != W:
                return None
            wrong = [(cx, cy, c) for cy, row in enumerate(s["rows"]) for cx, c in enumerate(row)
                     if c != expected_cell(cx, cy)]
            return s if not wrong else None
        try:
            sample = wait_for(settled, timeout=20, what="the pattern's colours at the peer")
        except AssertionError:
            raise AssertionError(f"peer's picture: {peer.eval(SAMPLE)}") from None
        self.assertEqual((sample["width"], sample["height"]), (W, H))
        # A few more frames: the cover never shows.
        for _ in range(5):
            time.sleep(0.3)
            cells = {c for row in peer.eval(SAMPLE)["rows"] for c in row}
            self.assertFalse(cells & {"magenta", "cyan"}, cells)

        # The pointer over the window (over the cover, which hides it on screen) shows at its place
        # in the red quadrant, and leaves the picture with it.
        box = (W // 4 - 10, H // 4 - 10, 48, 48)
        dark = lambda: peer.eval(f"{DARK_IN_BOX}({', '.join(map(str, box))})")  # noqa: E731
        self.assertEqual(dark(), 0)
        self.pointer(x + W // 4, y + H // 4)
        wait_for(lambda: (dark() or 0) >= 10, timeout=10, what=f"the pointer at the peer (dark pixels {dark()})")
        self.pointer(0, 0)
        wait_for(lambda: dark() == 0, timeout=10, what=f"the pointer gone at the peer (dark pixels {dark()})")

        # Closing the shared window ends the share for both, and the shell says why.
        shared.terminate()
        shared.wait(5)
        try:
            wait_for(lambda: "أُغلقت النافذة المشتركة" in text_of(shell, "voice-notice"), timeout=15,
                     what="the reason in the shell")
        except AssertionError as e:
            raise AssertionError(f"{e}: notice {text_of(shell, 'voice-notice')!r}, own stream "
                                 f"{present(shell, f'stream-button-{me}')}, log {self.program.stdout_lines()[-8:]}") from None
        wait_for(lambda: not present(shell, f"stream-button-{me}") and not present(peer, f"stream-button-{me}"),
                 timeout=15, what="the share gone on both sides")
        shell.close()


class ConsentAnswer(unittest.TestCase):
    """The share's consent dialog closes on the press of its key, before the release arrives."""

    def test_a_key_answered_into_a_window_that_closes_on_it_is_not_left_down(self):
        session = Session()
        self.addCleanup(session.close)
        d = display.Display(session.display)
        self.addCleanup(d.close)
        screen = d.screen()
        w = screen.root.create_window(0, 0, 200, 100, 0, screen.root_depth,
                                      event_mask=X.KeyPressMask | X.StructureNotifyMask)
        w.map()
        while d.next_event().type != X.MapNotify:
            pass
        w.set_input_focus(X.RevertToParent, X.CurrentTime)
        d.sync()

        def close_on_press():
            while d.next_event().type != X.KeyPress:
                pass
            w.destroy()
            d.sync()
        closer = threading.Thread(target=close_on_press, daemon=True)
        closer.start()
        key_in_window(session.env, str(w.id), "Return")
        closer.join(5)
        self.assertFalse(closer.is_alive(), "the window never got the key")
        self.assertEqual(keys_down(session.env), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
