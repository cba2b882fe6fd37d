#!/usr/bin/env python3
"""What a participant who joins a call costs before and after a screen share in it was watched
(not a test). A watcher (headless Chromium) stays in the call; a joiner (Debian's Chromium in app
mode at the main window's size) joins, is measured and leaves; the shell joins, shares its monitor
at 1080p30, the watcher watches it until 1920-wide frames arrive, and the shell leaves; the joiner
joins again and is measured the same way. Each figure is the CPU from /proc of the joiner's process
tree and of its browser process's main thread over the seconds (from 8 s after joining), with the
watcher's tree in the same seconds, the keys the joiner's page received meanwhile, and the load
average of the moment. From the second round the watcher's page is reloaded and rejoins first.

Usage: bash scripts/private-net.sh bash scripts/with-session.sh \\
       /usr/bin/python3 bench/later_joiner.py [seconds] [rounds]"""
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "shell"))
sys.path.insert(0, HERE)
from engines import FAKE, SETTLE, AppChromium, Fixture, Usage, leave, load  # noqa: E402
from harness import answer_share_question, wait_for  # noqa: E402
from service import click, fill, present  # noqa: E402
from test_voice import inbound, sign_in, write_speech  # noqa: E402

# Counts the keys the page receives, so a key left down on the display shows in the figures.
COUNT_KEYS = """(() => { window.__keys = 0;
  if (!window.__counting) { window.__counting = true; addEventListener('keydown', () => window.__keys++, true); }
  return true; })()"""


def measure(fx, joiner, seconds):
    page, pid = joiner.page, joiner.proc.pid
    fx.join(page)
    wait_for(lambda: page.eval("document.querySelectorAll('[data-testid^=stage-participant-]').length") == 2,
             timeout=30, what="two on the joiner's stage")
    first = inbound(page, "audio")["bytes"]
    wait_for(lambda: inbound(page, "audio")["bytes"] > first + 2000, timeout=20, what="the joiner receives audio")
    time.sleep(SETTLE)
    page.eval(COUNT_KEYS)
    mine, watcher = Usage(pid), Usage(fx.peer.proc.pid)
    mine.start()
    watcher.start()
    time.sleep(seconds)
    mine.stop()
    watcher.stop()
    out = {"tree": mine.total * 100, "main": mine.main * 100, "watcher": watcher.total * 100,
           "keys": page.eval("window.__keys"), "load": load(), "top": mine.top(6)}
    leave(fx, page)
    time.sleep(1)
    return out


def share_watched_and_left(fx, shell):
    """The shell shares its monitor at 1080p30, the watcher watches it, the shell leaves."""
    fx.join(shell)
    click(shell, "stage-share")
    wait_for(lambda: present(shell, "chosen-source-note"), what="picker naming the chosen monitor")
    fill(shell, "share-profile", "1080p30")
    asked = answer_share_question(fx.session)
    click(shell, "go-live")
    asked.join()
    me, watcher = fx.ids[0], fx.peer.page
    wait_for(lambda: present(watcher, f"stream-button-{me}"), timeout=20, what="the share at the watcher")
    click(watcher, f"stream-button-{me}")
    wait_for(lambda: inbound(watcher, "video")["width"] == 1920, timeout=30, what="1920-wide frames at the watcher")
    wait_for(lambda: present(watcher, "stage-video"), what="the share on the watcher's stage")
    time.sleep(3)
    leave(fx, shell)
    wait_for(lambda: not present(watcher, f"stream-button-{me}"), timeout=20, what="the share gone at the watcher")


def fresh_watcher(fx):
    watcher = fx.peer.page
    watcher.call("Page.reload")
    wait_for(lambda: watcher.eval("document.readyState === 'complete' && !!window.__pcs"), what="the watcher's page")
    # A browser keeps no session over a reload.
    wait_for(lambda: present(watcher, "auth-screen") or present(watcher, "app-shell"), timeout=30, what="the watcher's page")
    if present(watcher, "auth-screen"):
        sign_in(watcher, fx.names[1])
    fx.join(watcher)


def main():
    seconds = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    fx = Fixture()
    fx.setUp()
    fx.app = None
    try:
        voices = [write_speech(os.path.join(fx.tmp, f"v{i}.wav"), 110 + 23 * i, 0.25 + 0.05 * i, 0.35 + 0.1 * i)
                  for i in range(3)]
        shell = fx.start_shell(f"{FAKE} --use-file-for-fake-audio-capture={voices[0]}")
        fx.start_peer(extra_args=[f"--use-file-for-fake-audio-capture={voices[1]}"])
        fx.join(fx.peer.page)
        name = f"joiner{os.getpid()}"
        fx.add_user(name)
        joiner = fx.app = AppChromium(fx.session, fx.web, [f"--use-file-for-fake-audio-capture={voices[2]}"])
        wait_for(lambda: joiner.page.eval("document.readyState === 'complete'"), what="the joiner's page")
        sign_in(joiner.page, name)
        results = {"before": [], "after": []}
        for r in range(rounds):
            if r:
                fresh_watcher(fx)
            for when in ("before", "after"):
                if when == "after":
                    share_watched_and_left(fx, shell)
                m = measure(fx, joiner, seconds)
                results[when].append(m)
                print(f"round {r + 1} {when} a watched share: joiner tree {m['tree']:.1f}%, browser main thread "
                      f"{m['main']:.1f}%, watcher tree {m['watcher']:.1f}%, keys {m['keys']} ({m['load']}); {m['top']}",
                      flush=True)
        print(f"\na later joiner, {seconds} s a measure, {rounds} rounds (medians; range):")
        for when, ms in results.items():
            def fig(key):
                v = [m[key] for m in ms]
                return f"{statistics.median(v):.1f}% ({min(v):.1f}-{max(v):.1f})"
            print(f"  {when} a watched share: joiner tree {fig('tree')}, browser main thread {fig('main')}, "
                  f"watcher tree {fig('watcher')}, keys {sum(m['keys'] for m in ms)}; {', '.join(m['load'] for m in ms)}")
        b, a = (statistics.median(m["tree"] for m in results[w]) for w in ("before", "after"))
        print(f"  ratio after / before: {a / b:.2f}")
    finally:
        if fx.app:
            fx.app.close()
        fx.doCleanups()


if __name__ == "__main__":
    main()
