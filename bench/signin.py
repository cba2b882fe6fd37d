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

Usage: /usr/bin/python3 bench/signin.py [runs] [variant ...]
  variants: auto gpu software chromium (default: all)."""
import http.server
import os
import shutil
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


def run_shell(mode):
    session = Session()
    try:
        env = {} if mode == "auto" else {"QORVEL_RENDERING": mode}
        started = time.time()
        program = Program(session, env=env)
        page = program.page("index.html", timeout=60)
        wait_for(lambda: page.eval(SIGNED_OUT), timeout=60, interval=0.005)
        signin = (time.time() - started) * 1000
        gpu = page.eval("(() => { const c = document.createElement('canvas').getContext('webgl');"
                        " if (!c) return 'no WebGL'; const e = c.getExtension('WEBGL_debug_renderer_info');"
                        " return e ? c.getParameter(e.UNMASKED_RENDERER_WEBGL) : 'WebGL'; })()")
        page.close()
        mib, procs, distinct = settle_and_measure(program.proc.pid)
        program.stop()
        return signin, mib, procs, gpu, distinct
    finally:
        session.close()


class _Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def run_chromium():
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
        wait_for(lambda: page.eval(SIGNED_OUT), timeout=60, interval=0.005)
        signin = (time.time() - started) * 1000
        page.close()
        mib, procs, distinct = settle_and_measure(proc.pid)
        return signin, mib, procs, "", distinct
    finally:
        if proc and proc.poll() is None:
            os.killpg(proc.pid, 15)
            proc.wait(10)
        httpd.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
        session.close()


def main():
    args = sys.argv[1:]
    runs = int(args.pop(0)) if args and args[0].isdigit() else 5
    variants = args or ["auto", "gpu", "software", "chromium"]
    results = {v: [] for v in variants}
    for _ in range(runs):
        for v in variants:
            results[v].append(run_chromium() if v == "chromium" else run_shell(v))
    base = statistics.median(r[0] for r in results["chromium"]) if "chromium" in results else None
    for v in variants:
        rs = results[v]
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
        print(f"{line}; n={len(rs)}")


if __name__ == "__main__":
    main()
