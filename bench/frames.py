#!/usr/bin/env python3
"""What frames cost the page in the real program (not a test). Signs in through the form, opens a
server made for each round and has the local service push a burst of frames to the page through
`/__control/frames`, then measures over the remote-debugging port:
  - main: the page's main-thread time from the push until the result is listed and two frames
    later (the page's TaskDuration);
  - wait: the longest wait of a trivial evaluation sent every 50 ms on a second connection, from
    the push until then (how long the page did not answer);
  - done: the time until the result is listed;
  - for `ready`, the process tree's PSS at its highest during the run (and its level before).
Scenarios (each size N):
  channel+other   N `server.channel_created`, each followed by a frame no part of the page handles
  channel+typing  N `server.channel_created`, each followed by a typing frame in the open channel
  member+typing   N `server.member_joined`, each followed by a typing frame
  presence        N `server.presence_updated` (online) on a server of N offline members
  removal         N `server.member_removed` on a server of N members
  delete          N `server.channel_deleted` on a server of N channels (and the two defaults)
  ready           one `server.ready` with N voice states, all in the open server's voice channel
Usage: bash scripts/private-net.sh /usr/bin/python3 bench/frames.py [--rounds R] [scenario[=N,N...] ...]
(every scenario at 2000, `ready` at 10000 and 100000, 3 rounds, unless given). Prints each round,
then the median and range of each size, with the load average. A run not done after
QORVEL_BENCH_FRAMES_DEADLINE seconds (600) is reported as such and ends that scenario.
`QORVEL_EXE` measures another build of the shell."""
import json
import os
import statistics
import subprocess
import sys
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "shell"))
sys.path.insert(0, HERE)
from harness import ROOT, Cdp, Program, Session, wait_for  # noqa: E402
from proctree import pss_mib  # noqa: E402
from service import SERVICE, fill, unlocked_keyring  # noqa: E402
from service import control as _control  # noqa: E402

USER = "bench_frames"
DEADLINE = float(os.environ.get("QORVEL_BENCH_FRAMES_DEADLINE", "600"))
SCENARIOS = {"channel+other": [2000], "channel+typing": [2000], "member+typing": [2000], "presence": [2000],
             "removal": [2000], "delete": [2000], "ready": [10000, 100000]}


def control(method, path, body=None):
    return _control(method, path, body, timeout=300)


CHANNELS = "Number((document.querySelector('[data-channel-count]') || {dataset: {}}).dataset.channelCount || -1)"
MEMBERS = """(() => { const m = /— (\\d+)/.exec((document.querySelector('[data-testid=members-header]') || {}).textContent || '');
  return m ? Number(m[1]) : -1; })()"""
GROUP = """(() => { const m = /— (\\d+)/.exec((document.querySelector('[data-testid=member-group-%s]') || {}).textContent || '');
  return m ? Number(m[1]) : 0; })()"""
# Who the voice row lists: its count where it gives one (a windowed list), else its drawn rows.
VOICE = """(() => { const row = document.querySelector('[data-testid=voice-channel-%s]');
  if (!row) return -1;
  return row.dataset.participantCount != null ? Number(row.dataset.participantCount)
    : row.querySelectorAll('[data-testid^=voice-participant-]').length; })()"""
FRAMES_LATER = "new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))"


def task_ms(page):
    metrics = {m["name"]: m["value"] for m in page.call("Performance.getMetrics")["metrics"]}
    return metrics.get("TaskDuration", 0) * 1000


class Prober:
    """A trivial evaluation every 50 ms on a connection of its own; the longest wait since reset."""

    def __init__(self, ws_url):
        self.cdp = Cdp(ws_url)
        self.cdp.ws.settimeout(None)  # the page may not answer for minutes
        self._longest = 0.0
        self.sent = None  # when the evaluation under way was sent
        self.since = 0.0  # evaluations sent before this are not counted
        self.stopped = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopped:
            t0 = self.sent = time.monotonic()
            try:
                self.cdp.eval("1")
            except Exception:  # noqa: BLE001 - a bench reports what it can
                self.sent = None
                return
            self.sent = None
            if t0 >= self.since:
                self._longest = max(self._longest, time.monotonic() - t0)
            time.sleep(max(0.0, 0.05 - (time.monotonic() - t0)))

    @property
    def longest(self):
        """Including an evaluation still unanswered."""
        sent = self.sent
        return max(self._longest, time.monotonic() - sent if sent is not None and sent >= self.since else 0.0)

    def reset(self):
        """From now on; waits for an evaluation still under way (the page still busy with what came before)."""
        wait_for(lambda: self.sent is None, timeout=DEADLINE, interval=0.01, what="the page answering")
        self.since = time.monotonic()
        self._longest = 0.0

    def close(self):
        self.stopped = True
        self.thread.join(60)
        self.cdp.close()


class PeakPss:
    """The process tree's PSS, sampled every 200 ms; its highest since start."""

    def __init__(self, pid):
        self.pid, self.peak, self.stopped = pid, 0.0, False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopped:
            self.peak = max(self.peak, pss_mib(self.pid))
            time.sleep(0.2)

    def stop(self):
        self.stopped = True
        self.thread.join(30)
        return max(self.peak, pss_mib(self.pid))


class Bench:
    def __init__(self, page, ws_url, program):
        self.page, self.program = page, program
        self.prober = Prober(ws_url)

    def open_server(self, sid, channels, members):
        button = f"document.querySelector('[data-testid=server-rail-item][data-server-id=\"{sid}\"]')"
        wait_for(lambda: self.page.eval(f"!!{button}"), timeout=60, what="the server in the rail")
        self.page.eval(f"{button}.click(); true")
        wait_for(lambda: self.page.eval(f"{button}.getAttribute('aria-current') === 'true'")
                 and self.page.eval(CHANNELS) == channels and self.page.eval(MEMBERS) == members,
                 timeout=120, what="the server's lists")
        self.page.eval(FRAMES_LATER)

    def push(self, frames):
        # Compact: a frame of 100,000 voice states must stay under the service's 8 MiB body limit.
        body = json.dumps({"username": USER, "frames": frames}, separators=(",", ":")).encode()
        req = urllib.request.Request(SERVICE + "/__control/frames", data=body, method="POST",
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=300) as r:
            r.read()

    def measure(self, frames, listed, want, memory=False):
        """Pushes the frames, then measures until `listed` reads `want`."""
        self.page.eval(FRAMES_LATER)
        before = task_ms(self.page)
        pss = PeakPss(self.program.proc.pid) if memory else None
        base = pss_mib(self.program.proc.pid) if memory else 0
        self.prober.reset()
        t0 = time.monotonic()
        self.push(frames)
        try:
            wait_for(lambda: self.page.eval(listed) == want, timeout=DEADLINE, interval=0.25, what="the result listed")
        except AssertionError:
            if pss:
                pss.stop()
            return None
        done = time.monotonic() - t0
        self.page.eval(FRAMES_LATER)
        got = {"main": task_ms(self.page) - before, "wait": self.prober.longest * 1000, "done": done}
        if pss:
            got["pss"], got["pss_before"] = pss.stop(), base
        return got


def api(method, path, token):
    req = urllib.request.Request(SERVICE + path, method=method, headers={"Authorization": f"Bearer {token}"})
    with urllib.request.urlopen(req, timeout=120) as r:
        return json.load(r)


def typing(channel, i):
    return {"type": "server.typing_indicator", "payload": {"channelId": channel, "userId": "typist", "displayName": f"typist {i}"}}


def main():
    args = sys.argv[1:]
    rounds = 3
    if args[:1] == ["--rounds"]:
        rounds, args = int(args[1]), args[2:]
    chosen = {}
    for a in args or list(SCENARIOS):
        name, _, sizes = a.partition("=")
        if name not in SCENARIOS:
            sys.exit(f"unknown scenario {name!r}; known: {', '.join(SCENARIOS)}")
        chosen[name] = [int(s) for s in sizes.split(",")] if sizes else SCENARIOS[name]

    session = Session(1600, 1000)
    env = dict(session.env, PORT="8080", DEVSERVICE_LIFETIME_SECONDS="14400")
    service = subprocess.Popen(["node", "--import", "tsx", "src/main.ts"], cwd=os.path.join(ROOT, "devservice"),
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    program = page = keyring = bench = None
    try:
        keyring = unlocked_keyring(session)
        wait_for(lambda: urllib.request.urlopen(SERVICE + "/healthz", timeout=1).status == 200, what="local service")
        control("POST", "/reset")
        seeded = control("POST", "/seed", {"users": [{"username": USER, "password": "password123"}]})["users"][0]
        token, me = seeded["accessToken"], seeded["user"]["id"]
        # The servers of every round, made before sign-in so that the rail lists them all.
        plan, specs = [], []
        for name, sizes in chosen.items():
            for n in sizes:
                for r in range(rounds):
                    spec = {"name": f"{name} {n} {r}", "owner": USER}
                    if name in ("presence", "removal"):
                        spec["generate"] = {"members": n, "channels": 0, "categories": 1, "prefix": f"m{len(plan)}"}
                    if name == "delete":
                        spec["generate"] = {"members": 0, "channels": n, "categories": 1, "prefix": f"c{len(plan)}"}
                    plan.append((name, n, r))
                    specs.append(spec)
        made = control("POST", "/seed", {"servers": specs})["servers"]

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
        target = [t for t in json.load(urllib.request.urlopen(f"http://127.0.0.1:{program.port}/json"))
                  if t.get("type") == "page" and "index.html" in t.get("url", "")][0]
        bench = Bench(page, target["webSocketDebuggerUrl"], program)
        print(f"load average at start {os.getloadavg()[0]:.1f}", flush=True)

        results, failed = {}, set()
        for (name, n, r), m in zip(plan, made):
            if (name, n) in failed:
                continue
            sid = m["server"]["id"]
            chans = m.get("channels") or []
            text = next((c["id"] for c in chans if c["kind"] == "text"), None)
            voice = next((c["id"] for c in chans if c["kind"] == "voice"), None)
            n_chans = len(chans)
            # A generated server also holds the template account of its generated members.
            members = n + 1 if name in ("presence", "removal") else 2 if name == "delete" else 1
            bench.open_server(sid, n_chans, members)
            if name in ("channel+other", "channel+typing"):
                frames = []
                for i in range(n):
                    frames.append({"type": "server.channel_created",
                                   "payload": {"serverId": sid, "channel": {"id": f"b{sid}-{i}", "serverId": sid, "name": f"burst {i}",
                                                                            "kind": "voice" if i % 3 == 0 else "text", "position": i + 3}}})
                    frames.append(typing(text, i) if name == "channel+typing" else {"type": "server.nobody_handles_this", "payload": {"i": i}})
                got = bench.measure(frames, CHANNELS, n + n_chans)
            elif name == "member+typing":
                frames = []
                for i in range(n):
                    frames.append({"type": "server.member_joined",
                                   "payload": {"serverId": sid, "member": {"userId": f"j{sid}-{i}", "username": f"j{r}_{i}",
                                                                           "displayName": f"Member {i}", "online": i % 2 == 0}}})
                    frames.append(typing(text, i))
                got = bench.measure(frames, MEMBERS, n + 1)
            elif name in ("presence", "removal"):
                member_ids = [x["userId"] for x in api("GET", f"/api/v1/servers/{sid}/members", token) if x["userId"] != me]
                if name == "presence":
                    frames = [{"type": "server.presence_updated", "payload": {"userId": u, "online": True}} for u in member_ids]
                    # The online group comes first: its heading stays drawn and counts them all.
                    got = bench.measure(frames, GROUP % "online", len(member_ids)) if member_ids else None
                else:
                    frames = [{"type": "server.member_removed", "payload": {"serverId": sid, "userId": u}} for u in member_ids]
                    got = bench.measure(frames, MEMBERS, 1) if member_ids else None
            elif name == "delete":
                gone = [c["id"] for c in chans][2:] if len(chans) > 2 else []
                frames = [{"type": "server.channel_deleted", "payload": {"serverId": sid, "channelId": c}} for c in gone]
                got = bench.measure(frames, CHANNELS, n_chans - len(gone))
            else:  # ready
                # Ids only (each shown as "عضو"), half of them muted: 100,000 fit the service's body limit.
                states = [dict({"channelId": voice, "userId": f"v{r}-{i}"}, **({"muted": True} if i % 2 == 0 else {})) for i in range(n)]
                got = bench.measure([{"type": "server.ready", "payload": {"voiceStates": states}}], VOICE % voice, n, memory=True)
                # The next round starts from empty lists.
                bench.push([{"type": "server.ready", "payload": {"voiceStates": []}}])
                wait_for(lambda: page.eval(VOICE % voice) == 0, timeout=DEADLINE, interval=0.5, what="the voice lists emptied")
            if got is None:
                print(f"{name} {n}: not done after {DEADLINE:.0f} s; its later rounds skipped", flush=True)
                failed.add((name, n))
                continue
            results.setdefault((name, n), []).append(got)
            extra = f", peak PSS {got['pss']:.0f} MiB (before {got['pss_before']:.0f})" if "pss" in got else ""
            print(f"{name:>15} {n:>6} round {r + 1}: main thread {got['main']:8.0f} ms, longest wait {got['wait']:6.0f} ms, "
                  f"done after {got['done']:6.2f} s{extra} (load average {os.getloadavg()[0]:.1f})", flush=True)

        print(f"\n{rounds} rounds each; median (range); load average now {os.getloadavg()[0]:.1f}")
        for (name, n), runs in results.items():
            def cell(key, unit, fmt="{:.0f}"):
                vals = sorted(x[key] for x in runs)
                return f"{fmt.format(statistics.median(vals))} {unit} ({fmt.format(vals[0])}–{fmt.format(vals[-1])})"
            line = f"{name:>15} {n:>6}: main {cell('main', 'ms')}, wait {cell('wait', 'ms')}, done {cell('done', 's', '{:.2f}')}"
            if "pss" in runs[0]:
                line += f", peak PSS {cell('pss', 'MiB')}"
            print(line, flush=True)
    finally:
        if bench:
            bench.prober.close()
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
