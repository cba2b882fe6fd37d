#!/usr/bin/env python3
"""An engine switch of the shell in a two-person audio call, with it against without it (not a
test). The shell is started in turns with and without the switch, joins the call of a peer
(headless Chromium) that stays, and from 8 s after joining the CPU of its process tree is read
from /proc over the seconds, by process and busiest thread, with the audio level the peer
receives from it once a second. The first turn of each kind also records the engine's own trace
(the DevTools protocol's Tracing domain) and prints on which threads the microphone's audio
processing and the renderer's ThreadPoolForegroundWorker spend their time. Each figure comes with
the load average of its moment.

Usage: bash scripts/private-net.sh bash scripts/with-session.sh \\
       /usr/bin/python3 bench/engine_switch.py [switch] [seconds] [rounds]
The switch defaults to --enable-features=ChromeWideEchoCancellation."""
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "shell"))
sys.path.insert(0, HERE)
import enginetrace  # noqa: E402
from engines import FAKE, SETTLE, Fixture, Usage, leave, load  # noqa: E402
from harness import Program, wait_for  # noqa: E402
from proctree import tree  # noqa: E402
from service import present  # noqa: E402
from test_voice import RECORD_PEERS, inbound, sign_in, write_speech  # noqa: E402

CATEGORIES = ["toplevel", "audio", "media", "webrtc", "cc", "blink"]
AUDIO_PROCESSING = ("AudioProcessor::", "AudioProcessing::")


def renderer_features(pid):
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/cmdline", "rb") as f:
                # The engine rewrites its processes' titles: the arguments may be one text.
                args = f.read().decode("utf-8", "replace").replace("\0", " ").split()
        except OSError:
            continue
        if "--type=renderer" in args:
            return [a for a in args if a.startswith("--enable-features=")]
    return []


def start_shell(fx, flags):
    fx.program = Program(fx.session, env={"QTWEBENGINE_CHROMIUM_FLAGS": flags})
    page = fx.program.page("index.html")
    page.call("Page.enable")
    page.call("Page.addScriptToEvaluateOnNewDocument", source=RECORD_PEERS)
    page.call("Page.reload")
    wait_for(lambda: page.eval("!!window.__pcs && !!window.__QORVEL_IPC__"), what="the shell's page")
    page.call("Page.disable")
    # From the second start the session is in the keyring.
    wait_for(lambda: present(page, "auth-screen") or present(page, "app-shell"), timeout=30, what="the shell's page")
    if present(page, "auth-screen"):
        sign_in(page, fx.names[0])
    return page


def main():
    switch = sys.argv[1] if len(sys.argv) > 1 else "--enable-features=ChromeWideEchoCancellation"
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    fx = Fixture()
    fx.setUp()
    fx.app = None
    try:
        voices = [write_speech(os.path.join(fx.tmp, f"v{i}.wav"), 110 + 23 * i, 0.3, 0.4) for i in range(2)]
        fx.start_peer(extra_args=[f"--use-file-for-fake-audio-capture={voices[1]}"])
        peer = fx.peer.page
        fx.join(peer)
        results = {"without": [], "with": []}
        for r in range(rounds):
            for kind in (("without", "with") if r % 2 == 0 else ("with", "without")):
                flags = f"{FAKE} --use-file-for-fake-audio-capture={voices[0]}" + (f" {switch}" if kind == "with" else "")
                shell = start_shell(fx, flags)
                pid = fx.program.proc.pid
                fx.join(shell)
                first = inbound(peer, "audio")["bytes"]
                wait_for(lambda: inbound(peer, "audio")["bytes"] > first + 2000, timeout=20, what="the peer receives audio")
                time.sleep(SETTLE)
                u = Usage(pid)
                u.start()
                levels = []
                for _ in range(seconds):
                    time.sleep(1)
                    levels.append(inbound(peer, "audio")["level"])
                u.stop()
                u.load, u.level = load(), statistics.median(levels)
                results[kind].append(u)
                print(f"round {r + 1} {kind}: tree {u.total * 100:.1f}%, peer hears a median level {u.level:.3f} "
                      f"({u.load}); renderer {' '.join(renderer_features(pid))}", flush=True)
                print("  by process: " + ", ".join(f"{k} {v * 100:.1f}%" for k, v in sorted(u.kinds.items()) if v >= 0.001))
                print(f"  busiest threads: {u.top(8)}")
                if r == 0:
                    summary = enginetrace.by_event(enginetrace.record(shell, 4, CATEGORIES))
                    print("  trace, audio processing: " + (enginetrace.costliest(
                        summary, lambda t, name: name.startswith(AUDIO_PROCESSING), 6) or "none in the page's processes"))
                    print("  trace, renderer's ThreadPoolForegroundWorker: " + enginetrace.costliest(
                        summary, lambda t, name: t == "Renderer/ThreadPoolForegroundWorker", 4), flush=True)
                leave(fx, shell)
                fx.program.stop()
                fx.program = None
                time.sleep(2)
        print(f"\n{switch}, two-person audio call, {seconds} s a turn, {rounds} rounds (medians; range):")
        for kind, us in results.items():
            tot = [u.total * 100 for u in us]
            print(f"  {kind}: tree {statistics.median(tot):.1f}% ({min(tot):.1f}-{max(tot):.1f}), peer's level "
                  f"{statistics.median(u.level for u in us):.3f}; {', '.join(u.load for u in us)}")
            kinds = {}
            for u in us:
                for k, v in u.kinds.items():
                    kinds.setdefault(k, []).append(v * 100)
            print("    by process: " + ", ".join(f"{k} {statistics.median(v):.1f}%" for k, v in sorted(kinds.items())
                                                if statistics.median(v) >= 0.1))
    finally:
        fx.doCleanups()


if __name__ == "__main__":
    main()
