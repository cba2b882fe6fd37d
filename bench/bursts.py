#!/usr/bin/env python3
"""Bursts of channel and member frames in the real program (not a test). Signs in through the form
and, for each size, opens a server of its own (the two default channels, one member), has the
local service push that many `server.channel_created` frames (then, on another server, that many
`server.member_joined` frames) to the page in one burst through `/__control/frames`, and measures
over the remote-debugging port:
  - the page's main-thread time from the burst until every entry is listed (the sidebar's channel
    count, the member list's header) and two frames later (the page's TaskDuration);
  - the round trip of a trivial evaluation sent right after the burst (how long the page did not
    answer);
  - the time until all are listed.
A run that has not listed them after QORVEL_BENCH_BURST_DEADLINE seconds (600) is reported as such.
Usage: bash scripts/private-net.sh /usr/bin/python3 bench/bursts.py [--only channel|member] [sizes...]
(sizes 1000 2000 4000 8000 unless given). A page still busy with a run it did not finish cannot be
measured further: the runs of the other kind need a program of their own then (--only)."""
import json
import os
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "shell"))
from harness import ROOT, Program, Session, wait_for  # noqa: E402
from service import SERVICE, fill, unlocked_keyring  # noqa: E402
from service import control as _control  # noqa: E402

USER = "bench_bursts"
DEADLINE = float(os.environ.get("QORVEL_BENCH_BURST_DEADLINE", "600"))


def control(method, path, body=None):
    return _control(method, path, body, timeout=120)


CHANNELS = "Number((document.querySelector('[data-channel-count]') || {dataset: {}}).dataset.channelCount || -1)"
MEMBERS = """(() => { const m = /— (\\d+)/.exec((document.querySelector('[data-testid=members-header]') || {}).textContent || '');
  return m ? Number(m[1]) : -1; })()"""
FRAMES_LATER = "new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))"


def task_ms(page):
    metrics = {m["name"]: m["value"] for m in page.call("Performance.getMetrics")["metrics"]}
    return metrics.get("TaskDuration", 0) * 1000


def open_server(page, sid):
    button = f"document.querySelector('[data-testid=server-rail-item][data-server-id=\"{sid}\"]')"
    wait_for(lambda: page.eval(f"!!{button}"), timeout=60, what="the server in the rail")
    page.eval(f"{button}.click(); true")
    wait_for(lambda: page.eval(f"{button}.getAttribute('aria-current') === 'true'") and page.eval(CHANNELS) == 2
             and page.eval(MEMBERS) == 1, timeout=60, what="the server's lists")


def burst(page, frames, listed, want):
    """Pushes the frames, then measures until `listed` reads `want`."""
    page.eval(FRAMES_LATER)
    before = task_ms(page)
    t0 = time.monotonic()
    control("POST", "/frames", {"username": USER, "frames": frames})
    pushed = time.monotonic()
    page.eval("1")
    answered = time.monotonic() - pushed
    try:
        wait_for(lambda: page.eval(listed) == want, timeout=DEADLINE, interval=0.25, what="every entry listed")
    except Exception:  # noqa: BLE001 - a bench reports and goes on
        return None
    done = time.monotonic() - t0
    page.eval(FRAMES_LATER)
    return {"main": task_ms(page) - before, "answered": answered * 1000, "listed": done}


def main():
    args = sys.argv[1:]
    kinds = ("channel", "member")
    if args[:1] == ["--only"]:
        kinds, args = (args[1],), args[2:]
    sizes = [int(a) for a in args] or [1000, 2000, 4000, 8000]
    session = Session(1600, 1000)
    env = dict(session.env, PORT="8080", DEVSERVICE_LIFETIME_SECONDS="7200")
    service = subprocess.Popen(["node", "--import", "tsx", "src/main.ts"], cwd=os.path.join(ROOT, "devservice"),
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    program = page = keyring = None
    try:
        keyring = unlocked_keyring(session)
        wait_for(lambda: urllib.request.urlopen(SERVICE + "/healthz", timeout=1).status == 200, what="local service")
        control("POST", "/reset")
        control("POST", "/seed", {"users": [{"username": USER, "password": "password123"}]})
        # A server of its own for each run, made before sign-in so that the rail lists them all.
        runs = [(kind, n) for kind in kinds for n in sizes]
        made = control("POST", "/seed", {"servers": [{"name": f"{kind} {n}", "owner": USER} for kind, n in runs]})["servers"]
        servers = [m["server"]["id"] for m in made]
        program = Program(session)
        page = program.page("index.html", timeout=60)
        wait_for(lambda: page.eval("!!document.querySelector('[data-testid=auth-tab-login]')"), timeout=60, what="sign-in")
        page.eval("document.querySelector('[data-testid=auth-tab-login]').click(); true")
        fill(page, "auth-username", USER)
        fill(page, "auth-password", "password123")
        page.eval("document.querySelector('[data-testid=auth-submit]').click(); true")
        wait_for(lambda: page.eval(CHANNELS) >= 0, timeout=60, what="the first server")
        wait_for(lambda: control("GET", "/sockets"), timeout=30, what="the page's socket")
        page.call("Performance.enable")
        print(f"load average at start {os.getloadavg()[0]:.1f}")
        failed = set()
        for (kind, n), sid in zip(runs, servers):
            if kind in failed:
                continue
            open_server(page, sid)
            if kind == "channel":
                frames = [{"type": "server.channel_created",
                           "payload": {"serverId": sid, "channel": {"id": f"b{n}-{i}", "serverId": sid, "name": f"burst {i}",
                                                                    "kind": "voice" if i % 3 == 0 else "text", "position": i + 3}}}
                          for i in range(n)]
                got = burst(page, frames, CHANNELS, n + 2)
            else:
                frames = [{"type": "server.member_joined",
                           "payload": {"serverId": sid, "member": {"userId": f"m{n}-{i}", "username": f"m{n}_{i}",
                                                                   "displayName": f"Member {i}", "online": i % 2 == 0}}}
                          for i in range(n)]
                got = burst(page, frames, MEMBERS, n + 1)
            if got is None:
                print(f"{n:>6} {kind} frames: not all listed after {DEADLINE:.0f} s; larger bursts skipped", flush=True)
                failed.add(kind)
                continue
            print(f"{n:>6} {kind} frames: main thread {got['main']:8.0f} ms, answered after {got['answered']:6.0f} ms, "
                  f"all listed after {got['listed']:6.2f} s (load average {os.getloadavg()[0]:.1f})", flush=True)
    finally:
        if page:
            page.close()
        if program:
            program.stop()
        for p in (keyring, service):
            if p:
                p.terminate()
                p.wait(10)
        session.close()


if __name__ == "__main__":
    main()
