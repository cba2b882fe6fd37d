#!/usr/bin/env python3
"""Messages that mark channels unread in the real program (not a test). Signs in through the form
and, for each size, opens a server of its own, has the local service push that many
`server.channel_created` frames (one burst, waited for until the sidebar lists them all), and then,
per round, 100 `server.message_created` frames, each for another channel not yet unread, in one
burst through `/__control/frames`. The messages are the user's own, so no notification is shown
and what is measured is the marking. Over the remote-debugging port it measures:
  - the page's main-thread time from the burst until the last message's channel shows unread (the
    frames are applied in their order, so every one before it is applied) and two frames later
    (the page's TaskDuration);
  - the round trip of a trivial evaluation sent right after the burst (how long the page did not
    answer).
Usage: bash scripts/private-net.sh /usr/bin/python3 bench/unread.py [--rounds R] [sizes...]
(sizes 10000 100000, 3 rounds, unless given)."""
import os
import statistics
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "shell"))
from harness import ROOT, Program, Session, wait_for  # noqa: E402
from service import SERVICE, fill, unlocked_keyring  # noqa: E402
from service import control as _control  # noqa: E402

USER = "bench_unread"
MESSAGES = 100
DEADLINE = float(os.environ.get("QORVEL_BENCH_UNREAD_DEADLINE", "900"))


def control(method, path, body=None):
    return _control(method, path, body, timeout=300)


CHANNELS = "Number((document.querySelector('[data-channel-count]') || {dataset: {}}).dataset.channelCount || -1)"
FRAMES_LATER = "new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))"


def unread(cid):
    return f"!!document.querySelector('[data-channel-id=\"{cid}\"] [aria-label=\"غير مقروء\"]')"


def task_ms(page):
    metrics = {m["name"]: m["value"] for m in page.call("Performance.getMetrics")["metrics"]}
    return metrics.get("TaskDuration", 0) * 1000


def open_server(page, sid):
    button = f"document.querySelector('[data-testid=server-rail-item][data-server-id=\"{sid}\"]')"
    wait_for(lambda: page.eval(f"!!{button}"), timeout=60, what="the server in the rail")
    page.eval(f"{button}.click(); true")
    wait_for(lambda: page.eval(f"{button}.getAttribute('aria-current') === 'true'") and page.eval(CHANNELS) == 2,
             timeout=60, what="the server's lists")


def main():
    args = sys.argv[1:]
    rounds = 3
    if args[:1] == ["--rounds"]:
        rounds, args = int(args[1]), args[2:]
    sizes = [int(a) for a in args] or [10000, 100000]
    session = Session(1600, 1000)
    env = dict(session.env, PORT="8080", DEVSERVICE_LIFETIME_SECONDS="7200")
    service = subprocess.Popen(["node", "--import", "tsx", "src/main.ts"], cwd=os.path.join(ROOT, "devservice"),
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    program = page = keyring = None
    try:
        keyring = unlocked_keyring(session)
        wait_for(lambda: urllib.request.urlopen(SERVICE + "/healthz", timeout=1).status == 200, what="local service")
        control("POST", "/reset")
        me = control("POST", "/seed", {"users": [{"username": USER, "password": "password123"}]})["users"][0]["user"]["id"]
        made = control("POST", "/seed", {"servers": [{"name": f"unread {n}", "owner": USER} for n in sizes]})["servers"]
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
        print(f"load average at start {os.getloadavg()[0]:.1f}", flush=True)
        for n, sid in zip(sizes, servers):
            open_server(page, sid)
            channels = [{"type": "server.channel_created",
                         "payload": {"serverId": sid, "channel": {"id": f"u{n}-{i}", "serverId": sid, "name": f"channel {i}",
                                                                  "kind": "text", "position": i + 3}}} for i in range(n)]
            for at in range(0, n, 20000):  # within the service's request size
                control("POST", "/frames", {"username": USER, "frames": channels[at:at + 20000]})
            wait_for(lambda: page.eval(CHANNELS) == n + 2, timeout=DEADLINE, interval=0.5, what=f"{n} channels listed")
            page.eval(FRAMES_LATER)
            mains, answers, loads = [], [], []
            for r in range(rounds):
                # 99 channels from the list's far end, then one drawn near its top: when that one shows
                # unread, every message before it was applied.
                targets = [f"u{n}-{n - 1 - r * MESSAGES - k}" for k in range(MESSAGES - 1)] + [f"u{n}-{r}"]
                frames = [{"type": "server.message_created",
                           "payload": {"message": {"id": f"m{n}-{r}-{k}", "channelId": cid, "authorId": me, "authorUsername": USER,
                                                   "content": "hi", "createdAt": "2026-01-01T10:00:00.000Z"}}}
                          for k, cid in enumerate(targets)]
                page.eval(FRAMES_LATER)
                before = task_ms(page)
                control("POST", "/frames", {"username": USER, "frames": frames})
                pushed = time.monotonic()
                page.eval("1")
                answers.append((time.monotonic() - pushed) * 1000)
                wait_for(lambda: page.eval(unread(targets[-1])), timeout=DEADLINE, interval=0.1, what="the last channel unread")
                page.eval(FRAMES_LATER)
                mains.append(task_ms(page) - before)
                loads.append(os.getloadavg()[0])
                print(f"{n:>7} channels, round {r + 1}: main thread {mains[-1]:8.0f} ms, answered after {answers[-1]:6.0f} ms "
                      f"(load average {loads[-1]:.1f})", flush=True)
            print(f"{n:>7} channels, {MESSAGES} messages, {rounds} rounds: main thread median {statistics.median(mains):.0f} ms "
                  f"(range {min(mains):.0f}-{max(mains):.0f}), answered after median {statistics.median(answers):.0f} ms "
                  f"(range {min(answers):.0f}-{max(answers):.0f}), load average {min(loads):.1f}-{max(loads):.1f}", flush=True)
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
