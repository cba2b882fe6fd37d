"""A call in the real shell draws frames only when something on the page changes: once the
call's first moments are over no animation runs on the page (the live dot still shows the call),
and a telemetry tick or a change of who speaks keeps each participant's stage card and overlay
row, changing only what changed. Every frame the page draws costs the shell a repaint of the
whole window, in software."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import wait_for  # noqa: E402
from service import present  # noqa: E402
from test_voice import FAKE_DEVICES, CallFixture, attr, write_speech  # noqa: E402


RUNNING = """document.getAnimations().filter((a) => a.playState === 'running').map((a) =>
  [a.animationName || a.constructor.name, String(a.effect.getTiming().iterations),
   a.effect.target ? a.effect.target.outerHTML.slice(0, 120) : ''])"""

DOT = """(() => { const dot = document.querySelector('[data-testid=in-app-overlay] header > span');
  return dot ? [getComputedStyle(dot).opacity, getComputedStyle(dot).backgroundColor, dot.offsetWidth] : null; })()"""


class CallFrames(CallFixture):
    def test_no_endless_animation_and_rows_kept_across_ticks(self):
        # Both talk, each in its own voice, so who speaks changes all the time.
        voices = [write_speech(os.path.join(self.tmp, f"voice{i}.wav"), pitch, on_s, off_s)
                  for i, (pitch, on_s, off_s) in enumerate(((140, 0.35, 0.15), (230, 0.28, 0.22)))]
        shell = self.start_shell(f"{FAKE_DEVICES} --use-file-for-fake-audio-capture={voices[0]}")
        peer = self.start_peer(extra_args=[f"--use-file-for-fake-audio-capture={voices[1]}"])
        self.join(peer)
        self.join(shell)
        me, other = self.ids
        wait_for(lambda: present(shell, f"stage-participant-{other}"), timeout=20, what="peer on the stage")
        wait_for(lambda: present(shell, "in-app-overlay"), what="the in-app overlay of the call")
        # The live dot pulses when the call starts...
        self.assertTrue(any(a[0] == "pulse" for a in shell.eval(RUNNING)), shell.eval(RUNNING))

        # ...and then stays lit, with nothing else animating.
        wait_for(lambda: shell.eval(RUNNING) == [], timeout=10, what=f"no running animation (last {shell.eval(RUNNING)})")
        opacity, colour, width = shell.eval(DOT)
        self.assertEqual(opacity, "1")
        self.assertNotIn(colour, ("rgba(0, 0, 0, 0)", "transparent"))
        self.assertGreater(width, 0)

        # Several telemetry ticks later (one a second, each with fresh participant objects), the same nodes.
        shell.eval(f"""(() => {{ window.__kept = [
            document.querySelector('[data-testid="stage-participant-{other}"]'),
            document.querySelector('[data-testid="overlay-row-{other}"]'),
            document.querySelector('[data-testid="voice-participant-{other}"]')]; return true; }})()""")
        time.sleep(4)
        kept = shell.eval(f"""window.__kept.map((el, i) => !!el && el.isConnected && el === document.querySelector(
            ['[data-testid="stage-participant-{other}"]', '[data-testid="overlay-row-{other}"]',
             '[data-testid="voice-participant-{other}"]'][i]))""")
        self.assertEqual(kept, [True, True, True], "stage card, overlay row, sidebar row")
        self.assertEqual(shell.eval(RUNNING), [])
        shell.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
