#!/usr/bin/env python3
"""Sign-in screen benchmark of the real program against Debian's Chromium in
app mode on the same page (not a test): process start -> sign-in screen, and
the process tree's memory once the screen stands: the sum of PSS over the
tree (the programs run one after the other), and, as root, the distinct
physical pages the tree maps (not lowered by other programs on the machine
that share its libraries).

Each run starts every variant once, in turn, on a fresh 1920x1080 Xvfb. The
program runs in the rendering mode it picks itself ("auto"), and with
QORVEL_RENDERING=gpu and =software for comparison; Chromium gets the built
page (web/dist) from a local HTTP server.

Each start has a deadline (QORVEL_SIGNIN_DEADLINE seconds, 120 by default):
a variant that does not reach the sign-in screen and its measurement within
it is stopped and reported with the step it hung in and the end of its
error output, and the other variants go on.

Usage: /usr/bin/python3 bench/signin.py [runs] [variant ...]
  variants: auto gpu software chromium (default: all)."""
import http.server
import os
import shutil
import signal
import socketserver
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "shell"))
from harness import ROOT, Cdp, Program, Session, free_port, wait_for  # noqa: E402
from proctree import pss_mib, tree  # noqa: E402

SIGNED_OUT = "!!document.querySelector('[data-testid=auth-screen]')"
DEADLINE = float(os.environ.get("QORVEL_SIGNIN_DEADLINE", "120"))


class Hung(BaseException):  # not caught by the retry loops of wait_for
    pass


class Steps:
    """The step a run is in, and a deadline for the whole run: SIGALRM
    interrupts whatever call blocks (a pipe read, a socket, a wait)."""

    def __init__(self, variant):
        self.variant, self.step, self.stderr = variant, "starting", None

    def __call__(self, step):
        self.step = step

    def __enter__(self):
        def expired(*_):
            raise Hung(f"{self.variant}: no result within {DEADLINE:.0f} s; hung while {self.step}")
        signal.signal(signal.SIGALRM, expired)
        signal.setitimer(signal.ITIMER_REAL, DEADLINE)
        return self

    def __exit__(self, *exc):
        signal.setitimer(signal.ITIMER_REAL, 0)
        return False


def distinct_mib(pid):
    """Physical pages mapped by the tree, each counted once (needs root to
    read page frame numbers; None otherwise)."""
    frames = set()
    for p in tree(pid):
        try:
            regions = []
            with open(f"/proc/{p}/smaps") as f:
                start = end = None
                for line in f:
                    head = line.split()[0]
                    if "-" in head and not head.endswith(":"):
                        start, end = (int(x, 16) for x in head.split("-"))
                    elif head == "Rss:" and int(line.split()[1]) > 0:
                        regions.append((start, end))
            with open(f"/proc/{p}/pagemap", "rb") as pm:
                for start, end in regions:
                    pm.seek(start // 4096 * 8)
                    data = pm.read((end - start) // 4096 * 8)
                    for i in range(0, len(data), 8):
                        entry = int.from_bytes(data[i:i + 8], "little")
                        if entry >> 63:  # present
                            frames.add(entry & ((1 << 55) - 1))
        except OSError:
            continue
    if frames == {0} or not frames:
        return None
    return len(frames) * 4096 / 1048576


def settle_and_measure(pid):
    time.sleep(3.0)  # the engine finishes its start-up work
    return pss_mib(pid), len(tree(pid)), distinct_mib(pid)


def run_shell(mode, steps):
    steps("starting Xvfb and the session bus")
    session = Session()
    program = None
    try:
        env = {} if mode == "auto" else {"QORVEL_RENDERING": mode}
        steps("starting the program and waiting for its page")
        started = time.time()
        program = Program(session, env=env)
        steps.stderr = program.stderr_text
        page = program.page("index.html", timeout=60)
        steps("waiting for the sign-in screen")
        wait_for(lambda: page.eval(SIGNED_OUT), timeout=60, interval=0.005)
        signin = (time.time() - started) * 1000
        steps("creating a WebGL context in the page")
        gpu = page.eval("(() => { const c = document.createElement('canvas').getContext('webgl');"
                        " if (!c) return 'no WebGL'; const e = c.getExtension('WEBGL_debug_renderer_info');"
                        " return e ? c.getParameter(e.UNMASKED_RENDERER_WEBGL) : 'WebGL'; })()")
        page.close()
        steps("measuring the process tree")
        mib, procs, distinct = settle_and_measure(program.proc.pid)
        steps("stopping the program")
        program.stop()
        return signin, mib, procs, gpu, distinct
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        if program and program.alive():
            try:
                os.killpg(program.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        session.close()


class _Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def run_chromium(steps):
    steps("starting Xvfb and the session bus")
    session = Session()
    dist = os.path.join(ROOT, "web", "dist")
    handler = lambda *a, **k: _Quiet(*a, directory=dist, **k)  # noqa: E731
    httpd = socketserver.ThreadingTCPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    profile = tempfile.mkdtemp(prefix="qorvel-chromium-")
    port = free_port()
    args = ["chromium", f"--app=http://127.0.0.1:{httpd.server_address[1]}/index.html", "--no-first-run",
            "--no-default-browser-check", f"--user-data-dir={profile}", f"--remote-debugging-port={port}",
            "--window-size=1240,820"]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    proc = None
    try:
        steps("starting Chromium and waiting for its page")
        started = time.time()
        proc = subprocess.Popen(args, env=session.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)

        def target():
            import json
            import urllib.request
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/json", timeout=2) as r:
                for t in json.load(r):
                    if t.get("type") == "page" and "index.html" in t.get("url", ""):
                        return t
        t = wait_for(target, timeout=60, interval=0.01, what="chromium page")
        page = Cdp(t["webSocketDebuggerUrl"])
        steps("waiting for the sign-in screen")
        wait_for(lambda: page.eval(SIGNED_OUT), timeout=60, interval=0.005)
        signin = (time.time() - started) * 1000
        page.close()
        steps("measuring the process tree")
        mib, procs, distinct = settle_and_measure(proc.pid)
        return signin, mib, procs, "", distinct
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        if proc and proc.poll() is None:
            os.killpg(proc.pid, 15)
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait(10)
        httpd.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
        session.close()


def run_variant(v):
    """One start of a variant: its figures, or the reason it gave none."""
    with Steps(v) as steps:
        try:
            return run_chromium(steps) if v == "chromium" else run_shell(v, steps)
        except Hung as e:
            reason = str(e)
        except Exception as e:  # noqa: BLE001 - reported, and the other variants go on
            reason = f"{v}: failed while {steps.step}: {type(e).__name__}: {e}"
    if steps.stderr:
        try:
            tail = [line for line in steps.stderr().splitlines() if line.strip()][-8:]
        except OSError:
            tail = []
        if tail:
            reason += "\n  its error output ends with:\n    " + "\n    ".join(tail)
    print(reason, file=sys.stderr, flush=True)
    return reason


def main():
    args = sys.argv[1:]
    runs = int(args.pop(0)) if args and args[0].isdigit() else 5
    variants = args or ["auto", "gpu", "software", "chromium"]
    results = {v: [] for v in variants}
    failures = {v: [] for v in variants}
    for _ in range(runs):
        for v in variants:
            r = run_variant(v)
            (failures if isinstance(r, str) else results)[v].append(r)
    chromium = results.get("chromium")
    base = statistics.median(r[0] for r in chromium) if chromium else None
    for v in variants:
        rs = results[v]
        if not rs:
            print(f"{v}: no result in {runs} runs; first reason: {failures[v][0].splitlines()[0]}")
            continue
        signin = statistics.median(r[0] for r in rs)
        mib = statistics.median(r[1] for r in rs)
        line = (f"{v}: start -> sign-in median {signin:.0f} ms (min {min(r[0] for r in rs):.0f}),"
                f" tree PSS median {mib:.0f} MiB ({rs[-1][2]} processes)")
        if all(r[4] is not None for r in rs):
            line += f", distinct pages median {statistics.median(r[4] for r in rs):.0f} MiB"
        if base and v != "chromium":
            line += f", {signin / base:.2f}x Chromium"
        if rs[-1][3]:
            line += f", WebGL: {rs[-1][3]}"
        if failures[v]:
            line += f"; {len(failures[v])} of {runs} runs gave no result"
        print(f"{line}; n={len(rs)}")


if __name__ == "__main__":
    main()
