#!/usr/bin/env python3
"""The shell against Debian's Chromium showing the same built page (not a test). Chromium runs in
app mode at the main window's size with the same fake-device flags; the two take turns in the
same run, several rounds, the order swapped each round, and each figure is printed with the load
average of its moment. CPU figures come from /proc (utime + stime of every thread).

  call [participants] [seconds] [rounds]
      an audio call on the real media server: the subject joins a voice channel where
      participants - 1 others (headless Chromium) already talk from looped voice files; from 8 s
      after joining, CPU of the subject's process tree over the seconds, its browser process's
      main thread, by process and by thread.
  members [count] [rounds]
      a server of count members (and another one to switch from): click on its rail button to
      its member list shown (the rows in view and the header's count), two frames later.
  history [messages] [rounds]
      a channel of that many messages (20,000) paged back to its first by the list's own "load
      older", the reader scrolled up to it each time: click to the page's rows drawn and two
      frames later (median, p90 and slowest, and by messages held), the frames a page took, the
      page's main thread a page, and the tree's RSS and PSS and the page's heap with all held.

QORVEL_BENCH_JS=<prefix> records the page's own CPU profile of the first timed opening in each
engine (<prefix>-<subject>.cpuprofile) and prints its costliest functions.
QORVEL_BENCH_QT=<prefix> adds to the call the shell on the Qt libraries and engine of that prefix (for
instance the lib, libexec, plugins, resources and translations of the PyQt6-Qt6 and
PyQt6-WebEngine-Qt6 wheels unpacked into one folder), as a third subject in the same turns.
QORVEL_BENCH_PERF=<prefix> records a perf profile of each subject's tree in the first round
(<prefix>-<subject>.data; `perf report -i ... --no-children --sort comm,dso,sym`). For history,
both profiles cover the first round's last quarter of pages.
Usage: flock /tmp/qorvel-8080.lock flock /tmp/qorvel-7880.lock \\
       bash scripts/with-session.sh /usr/bin/python3 bench/engines.py call 2 30 3"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "shell"))
sys.path.insert(0, HERE)
from harness import Cdp, Program, wait_for  # noqa: E402
from proctree import pss_mib, rss_mib, tree  # noqa: E402
from share import print_costliest  # noqa: E402
from service import click, control, present  # noqa: E402
from test_voice import CHROMIUM, FAKE_DEVICES, RECORD_PEERS, CallFixture, api, attr, inbound, read, sign_in, write_speech  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
FAKE = FAKE_DEVICES
WIDTH, HEIGHT = 1240, 820  # the main window's size
SETTLE = 8  # seconds from joining to measuring: past the call's first moments (the live dots' pulses)


def load():
    return "load %.2f" % os.getloadavg()[0]


def threads(pid):
    """CPU seconds of every thread of the tree: {(pid, tid): (process kind, thread name, seconds)}."""
    out = {}
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/cmdline", "rb") as f:
                line = f.read().decode("utf-8", "replace")
            tids = os.listdir(f"/proc/{p}/task")
        except OSError:
            continue
        k = "browser"
        for part in line.replace("\0", " ").split():
            if part.startswith("--type="):
                k = part[7:]
            elif part.startswith("--utility-sub-type="):
                k += "/" + part.split("=", 1)[1].split(".")[-1]
        for t in tids:
            try:
                with open(f"/proc/{p}/task/{t}/comm") as f:
                    name = f.read().strip()
                with open(f"/proc/{p}/task/{t}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                out[(p, int(t))] = (k, name, (int(fields[11]) + int(fields[12])) / TICK)
            except (OSError, ValueError):
                pass
    return out


class Usage:
    """CPU of a process tree between start() and stop(), in shares of a core."""

    def __init__(self, pid):
        self.pid = pid

    def start(self):
        self.t0, self.c0 = time.time(), threads(self.pid)

    def stop(self):
        c1, dt = threads(self.pid), time.time() - self.t0
        self.seconds = dt
        self.by_thread = {}
        for key, (k, name, s) in c1.items():
            used = (s - self.c0.get(key, (k, name, 0))[2]) / dt
            self.by_thread[key] = (k, name, used)
        self.total = sum(v for _, _, v in self.by_thread.values())
        self.main = sum(v for (p, t), (_, _, v) in self.by_thread.items() if p == t == self.pid)
        self.kinds = {}
        for k, _, v in self.by_thread.values():
            self.kinds[k] = self.kinds.get(k, 0) + v
        return self

    def top(self, n=8):
        merged = {}
        for k, name, v in self.by_thread.values():
            merged[(k, name)] = merged.get((k, name), 0) + v
        return ", ".join(f"{k}/{name} {v * 100:.1f}%" for (k, name), v in sorted(merged.items(), key=lambda kv: -kv[1])[:n]
                         if v >= 0.002)


def perf_record(pid, seconds, out):
    subprocess.run(["perf", "record", "-q", "-F", "499", "-g", "-o", out, "-p", ",".join(str(p) for p in tree(pid)),
                    "--", "sleep", str(seconds)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class PerfDuring:
    """A perf profile of a tree from start() to stop()."""

    def __init__(self, pid, out):
        self.proc = subprocess.Popen(["perf", "record", "-q", "-F", "499", "-g", "-o", out, "-p",
                                      ",".join(str(p) for p in tree(pid))],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        self.proc.send_signal(2)
        self.proc.wait(60)


class AppChromium:
    """Debian's Chromium in app mode on the page, at the main window's size."""

    def __init__(self, session, url, extra_args=()):
        self.dir = tempfile.mkdtemp(prefix="qorvel-app-")
        args = [CHROMIUM, f"--user-data-dir={self.dir}", "--remote-debugging-port=0", *FAKE.split(),
                "--autoplay-policy=no-user-gesture-required", "--no-first-run", "--no-default-browser-check",
                f"--window-size={WIDTH},{HEIGHT}", "--window-position=0,0", f"--app={url}", *extra_args]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        self.proc = subprocess.Popen(args, env=session.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        port_file = os.path.join(self.dir, "DevToolsActivePort")
        self.port = int(wait_for(lambda: read(port_file), timeout=30, what="chromium debugging port").split()[0])

        def target():
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json", timeout=2) as r:
                return next((t for t in json.load(r) if t.get("type") == "page" and t["url"].startswith(url)), None)
        self.page = Cdp(wait_for(target, timeout=30, what="chromium app page")["webSocketDebuggerUrl"])
        self.page.call("Page.enable")
        self.page.call("Page.addScriptToEvaluateOnNewDocument", source=RECORD_PEERS)
        self.page.call("Page.reload")
        wait_for(lambda: self.page.eval("document.readyState === 'complete' && !!window.__pcs"), what="app page")
        self.page.call("Page.disable")

    def close(self):
        try:
            self.page.close()
        finally:
            os.killpg(self.proc.pid, 15)
            self.proc.wait(10)
            shutil.rmtree(self.dir, ignore_errors=True)


class Fixture(CallFixture):
    LIFETIME = 3600  # a paging run of 20,000 messages in turns takes longer than a test

    def runTest(self):  # noqa: N802 - unittest's name; never run
        pass

    def add_user(self, name):
        """A further member of the call's server; returns its id."""
        owner = api("POST", "/api/v1/auth/login", {"username": self.names[0], "password": "password123"})
        reg = api("POST", "/api/v1/auth/register", {"username": name, "password": "password123", "ageConfirmed": True,
                                                     "termsAccepted": True, "privacyAccepted": True})
        servers = api("GET", "/api/v1/servers", None, owner["accessToken"])
        code = api("POST", f"/api/v1/servers/{servers[0]['id']}/invites", {}, owner["accessToken"])["code"]
        api("POST", f"/api/v1/invites/{code}/join", {}, reg["accessToken"])
        return reg["user"]["id"]


def other_qt():
    """The environment that runs the shell on the Qt libraries and engine under QORVEL_BENCH_QT, or None."""
    prefix = os.environ.get("QORVEL_BENCH_QT")
    if not prefix:
        return None
    process = os.path.join(prefix, "libexec", "QtWebEngineProcess")
    if not os.access(process, os.X_OK):
        raise SystemExit(f"QORVEL_BENCH_QT={prefix}: {process} is missing or not executable")
    return {"LD_LIBRARY_PATH": os.path.join(prefix, "lib"), "QTWEBENGINEPROCESS_PATH": process,
            "QTWEBENGINE_RESOURCES_PATH": os.path.join(prefix, "resources"),
            "QTWEBENGINE_LOCALES_PATH": os.path.join(prefix, "translations", "qtwebengine_locales"),
            "QT_PLUGIN_PATH": os.path.join(prefix, "plugins")}


def subjects(fx, voice):
    """The shell and Chromium (and the shell on the other Qt), each signed in as its own user with the
    same microphone file."""
    flags = f"{FAKE} --use-file-for-fake-audio-capture={voice}"
    shell = fx.start_shell(flags)
    out = {"shell": (shell, fx.program.proc.pid)}
    qt = other_qt()
    if qt:
        name = f"qt{os.getpid()}"
        fx.add_user(name)
        # A home and a session bus of its own: two instances must share neither the engine's
        # profile nor the saved session (the keyring is on the session's bus).
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
        fx.addCleanup(lambda: (bus.terminate(), bus.wait(10)))
        other = Program(fx.session, env={"QTWEBENGINE_CHROMIUM_FLAGS": flags, "HOME": tempfile.mkdtemp(dir=fx.tmp),
                                         "DBUS_SESSION_BUS_ADDRESS": bus.stdout.readline().strip(), **qt})
        fx.addCleanup(other.stop)
        page = other.page("index.html", timeout=60)
        page.call("Page.enable")
        page.call("Page.addScriptToEvaluateOnNewDocument", source=RECORD_PEERS)
        page.call("Page.reload")
        wait_for(lambda: page.eval("!!window.__pcs && !!window.__QORVEL_IPC__"), timeout=60, what="the other Qt's page")
        page.call("Page.disable")
        print("qt shell:", page.eval("navigator.userAgent.match(/QtWebEngine\\S+ Chrome\\S+/)[0]"), flush=True)
        sign_in(page, name)
        out["qt-shell"] = (page, other.proc.pid)
    cr_name = f"app{os.getpid()}"
    fx.add_user(cr_name)
    app = AppChromium(fx.session, fx.web, [f"--use-file-for-fake-audio-capture={voice}"])
    fx.app = app
    wait_for(lambda: app.page.eval("document.readyState === 'complete'"), what="chromium page")
    sign_in(app.page, cr_name)
    out["chromium"] = (app.page, app.proc.pid)
    return out


def leave(fx, page):
    click(page, "user-panel-leave")
    wait_for(lambda: attr(page, f"voice-channel-{fx.voice_id}", "data-connected") == "false", timeout=20, what="left")


def run_call(args):
    participants = int(args[0]) if args else 2
    seconds = int(args[1]) if len(args) > 1 else 30
    rounds = int(args[2]) if len(args) > 2 else 3
    fx = Fixture()
    fx.setUp()
    fx.app = None
    peers = []
    try:
        voices = [write_speech(os.path.join(fx.tmp, f"v{i}.wav"), 110 + 23 * i, 0.25 + 0.05 * (i % 3), 0.35 + 0.1 * (i % 2))
                  for i in range(participants)]
        subj = subjects(fx, voices[0])
        # The others: the fixture's peer, then further users, each in a headless Chromium of its own.
        fx.start_peer(extra_args=[f"--use-file-for-fake-audio-capture={voices[1]}"])
        fx.join(fx.peer.page)
        peers.append(fx.peer)
        for i in range(2, participants):
            name = f"p{i}x{os.getpid()}"
            fx.add_user(name)
            from test_voice import Chromium
            c = Chromium(fx.session, fx.web, extra_args=[f"--use-file-for-fake-audio-capture={voices[i]}"])
            wait_for(lambda: c.page.eval("document.readyState === 'complete' && !!window.__pcs"), what="peer page")
            sign_in(c.page, name)
            fx.join(c.page)
            peers.append(c)
        results = {k: [] for k in subj}
        prefix = os.environ.get("QORVEL_BENCH_PERF")
        for r in range(rounds):
            order = list(subj) if r % 2 == 0 else list(reversed(subj))
            for name in order:
                page, pid = subj[name]
                fx.join(page)
                wait_for(lambda: page.eval("document.querySelectorAll('[data-testid^=stage-participant-]').length")
                         == participants, timeout=30, what=f"{participants} on {name}'s stage")
                first = inbound(page, "audio")["bytes"]
                wait_for(lambda: inbound(page, "audio")["bytes"] > first + 2000, timeout=20, what=f"{name} receives audio")
                time.sleep(SETTLE)
                u = Usage(pid)
                u.start()
                if prefix and r == 0:
                    perf_record(pid, seconds, f"{prefix}-{name}.data")
                else:
                    time.sleep(seconds)
                u.stop()
                u.load = load()
                u.pss = pss_mib(pid)
                results[name].append(u)
                print(f"round {r + 1} {name}: tree {u.total * 100:.1f}%, main thread {u.main * 100:.1f}% "
                      f"({u.load}); {u.top()}", flush=True)
                leave(fx, page)
                time.sleep(1)
        print(f"\n{participants}-person audio call, {seconds} s a round, {rounds} rounds (medians; range):")
        for name, us in results.items():
            tot, main = [u.total * 100 for u in us], [u.main * 100 for u in us]
            print(f"  {name}: tree {statistics.median(tot):.1f}% of a core ({min(tot):.1f}-{max(tot):.1f}), "
                  f"browser main thread {statistics.median(main):.1f}% ({min(main):.1f}-{max(main):.1f}); "
                  f"loads {', '.join(u.load for u in us)}")
            kinds = {}
            for u in us:
                for k, v in u.kinds.items():
                    kinds.setdefault(k, []).append(v * 100)
            print("    by process: " + ", ".join(f"{k} {statistics.median(v):.1f}%" for k, v in sorted(kinds.items())))
            named = {}
            for u in us:
                merged = {}
                for k, t, v in u.by_thread.values():
                    merged[(k, t)] = merged.get((k, t), 0) + v
                for key, v in merged.items():
                    named.setdefault(key, []).append(v * 100)
            print("    by thread: " + ", ".join(f"{k}/{t} {statistics.median(v):.1f}%" for (k, t), v in
                                           sorted(named.items(), key=lambda kv: -statistics.median(kv[1]))
                                           if statistics.median(v) >= 0.2))
        c = statistics.median(u.total for u in results["chromium"])
        for name in results:
            if name != "chromium":
                print(f"  ratio {name} / Chromium: {statistics.median(u.total for u in results[name]) / c:.2f}")
    finally:
        for p in peers[1:]:
            p.close()
        if fx.app:
            fx.app.close()
        fx.doCleanups()


# Clicks a server's rail button and resolves with the time until its member list shows that
# server's rows (and its header counts them all) and two animation frames have passed.
SWITCH = """(async (id, members) => {
  const button = document.querySelector(`[data-testid=server-rail-item][data-server-id="${id}"]`);
  // Offline rows only: the signed-in owner is a member of both servers.
  const ids = () => [...document.querySelectorAll('[data-testid=member-row][data-online=false]')].map((el) => el.dataset.userId);
  const old = new Set(ids());
  const t0 = performance.now();
  button.click();
  await new Promise((resolve) => {
    const ready = () => {
      const rows = ids();
      return button.getAttribute('aria-current') === 'true' &&
        (document.querySelector('[data-testid=members-header]')?.textContent ?? '').includes(`— ${members}`) &&
        rows.length > 0 && rows.every((r) => !old.has(r));
    };
    const tick = () => (ready() ? requestAnimationFrame(() => requestAnimationFrame(resolve)) : requestAnimationFrame(tick));
    tick();
  });
  return performance.now() - t0;
})(%s, %d)"""


MAIN_THREAD = {"TaskDuration": "tasks", "ScriptDuration": "script", "RecalcStyleDuration": "style",
               "LayoutDuration": "layout"}


def main_thread(page):
    """The page's main-thread time so far in tasks, script, style and layout (ms)."""
    page.call("Performance.enable")
    metrics = {m["name"]: m["value"] for m in page.call("Performance.getMetrics")["metrics"]}
    return {v: metrics.get(k, 0) * 1000 for k, v in MAIN_THREAD.items()}


def js_profile(page, run, out):
    """The page's own CPU profile of run(); prints the functions that took the most of it."""
    page.call("Profiler.enable")
    page.call("Profiler.setSamplingInterval", interval=200)
    page.call("Profiler.start")
    run()
    profile = page.call("Profiler.stop")["profile"]
    with open(out, "w") as f:
        json.dump(profile, f)
    print_costliest(profile, out)


def run_members(args):
    count = int(args[0]) if args else 1000
    rounds = int(args[1]) if len(args) > 1 else 3
    switches = 5
    fx = Fixture()
    fx.setUp()
    fx.app = None
    try:
        control("POST", "/seed", {"users": [{"username": "bench_owner", "password": "password123"}]})
        made = control("POST", "/seed", {"servers": [
            {"name": "Big", "owner": "bench_owner", "channels": [],
             "generate": {"members": count - 1, "channels": 20, "categories": 2, "prefix": "big"}},
            {"name": "Small", "owner": "bench_owner", "channels": [],
             "generate": {"members": 9, "channels": 5, "categories": 1, "prefix": "small"}}]})["servers"]
        big, small = (m["server"]["id"] for m in made)
        fx.program = Program(fx.session, env={"QTWEBENGINE_CHROMIUM_FLAGS": FAKE})
        shell = fx.program.page("index.html")
        app = fx.app = AppChromium(fx.session, fx.web)
        pages = {"shell": shell, "chromium": app.page}
        for page in pages.values():
            wait_for(lambda: page.eval("!!document.querySelector('[data-testid=auth-tab-login]')"), timeout=60,
                     what="sign-in screen")
            sign_in(page, "bench_owner")
            wait_for(lambda: page.eval(f"!!document.querySelector('[data-server-id=\"{big}\"]')"), timeout=60,
                     what="server rail")
            opened = page.eval("document.querySelector('[data-testid=server-rail-item][aria-current=true]')?.dataset.serverId")
            warm = ((small, 10), (big, count)) if opened != small else ((big, count), (small, 10), (big, count))
            for sid, n in warm:  # warm both once
                page.eval(SWITCH % (json.dumps(sid), n))
        results = {k: [] for k in pages}
        prefix = os.environ.get("QORVEL_BENCH_JS")
        for r in range(rounds):
            for name in (list(pages) if r % 2 == 0 else list(reversed(pages))):
                page = pages[name]
                times, spent = [], []
                for _ in range(switches):
                    page.eval(SWITCH % (json.dumps(small), 10))
                    m0 = main_thread(page)
                    if prefix and r == 0 and not times:
                        js_profile(page, lambda: times.append(page.eval(SWITCH % (json.dumps(big), count))),
                                   f"{prefix}-{name}.cpuprofile")
                    else:
                        times.append(page.eval(SWITCH % (json.dumps(big), count)))
                    m1 = main_thread(page)
                    spent.append({k: m1[k] - m0[k] for k in m1})
                results[name].append((statistics.median(times), load()))
                print(f"round {r + 1} {name}: click to {count} members shown, median {statistics.median(times):.0f} ms "
                      f"of {switches} ({load()}); the page's main thread a switch: " +
                      ", ".join(f"{k} {statistics.median(x[k] for x in spent):.0f} ms" for k in MAIN_THREAD.values()), flush=True)
        print(f"\nopening a server of {count} members, click to its member list shown ({rounds} rounds of {switches}):")
        for name, rs in results.items():
            ms = [m for m, _ in rs]
            print(f"  {name}: median {statistics.median(ms):.0f} ms ({min(ms):.0f}-{max(ms):.0f}); "
                  f"loads {', '.join(l for _, l in rs)}")
        s = statistics.median(m for m, _ in results["shell"])
        c = statistics.median(m for m, _ in results["chromium"])
        print(f"  ratio shell / Chromium: {s / c:.2f}")
    finally:
        if fx.app:
            fx.app.close()
        fx.doCleanups()


# Scrolls the message list up to its "load older" button, clicks it and resolves with the time
# until the page's rows are drawn (the first drawn row is another message and the button is back,
# or the first drawn row is the channel's first message) and two frames have passed, and the
# frames in between.
PAGE_OLDER = """(async (oldest) => {
  const list = document.querySelector('[data-testid=message-list]');
  const first = () => list.querySelector(':scope > [data-message-id]')?.dataset.messageId;
  const button = () => document.querySelector('[data-testid=load-older]');
  const frames = (n) => new Promise((resolve) => {
    const f = () => (--n ? requestAnimationFrame(f) : resolve(performance.now()));
    requestAnimationFrame(f);
  });
  list.scrollTop = 0;
  await frames(2);
  const before = first();
  let count = 0;
  const t0 = performance.now();
  button().click();
  await new Promise((resolve) => {
    const tick = () => {
      const b = button();
      const now = first();
      if (now === oldest || (now !== before && b && !b.disabled)) resolve();
      else (count++, requestAnimationFrame(tick));
    };
    tick();
  });
  const t1 = await frames(2);
  return {ms: t1 - t0, frames: count + 2, first: first()};
})(%s)"""


def run_history(args):
    count = int(args[0]) if args else 20000
    rounds = int(args[1]) if len(args) > 1 else 3
    per_page = 50
    fx = Fixture()
    fx.setUp()
    fx.app = None
    try:
        control("POST", "/seed", {"users": [{"username": "bench_reader", "password": "password123"},
                                            {"username": "bench_writer", "password": "password123"}]})
        server = control("POST", "/seed", {"servers": [{"name": "History", "owner": "bench_reader",
                                                        "members": [{"username": "bench_writer"}],
                                                        "channels": [{"name": "general", "kind": "text"}]}]})["servers"][0]
        channel = server["channels"][0]["id"]
        oldest = control("POST", "/seed", {"messages": [{"channel": channel, "author": "bench_writer", "content": "old",
                                                          "count": count}]})["messages"][0]["first"]
        fx.program = Program(fx.session, env={"QTWEBENGINE_CHROMIUM_FLAGS": FAKE})
        app = fx.app = AppChromium(fx.session, fx.web)
        subj = {"shell": (fx.program.page("index.html"), fx.program.proc.pid), "chromium": (app.page, app.proc.pid)}
        rows = "document.querySelectorAll('[data-testid=message-list] > [data-message-id]').length"
        for page, _ in subj.values():
            wait_for(lambda: page.eval("!!document.querySelector('[data-testid=auth-tab-login]')"), timeout=60,
                     what="sign-in screen")
            sign_in(page, "bench_reader")
        perf_prefix, js_prefix = os.environ.get("QORVEL_BENCH_PERF"), os.environ.get("QORVEL_BENCH_JS")
        pages = -(-count // per_page) - 1
        quarter = pages - pages // 4
        results = {k: [] for k in subj}
        for r in range(rounds):
            for name in (list(subj) if r % 2 == 0 else list(reversed(subj))):
                page, pid = subj[name]
                if r:  # a fresh page holding the newest messages only
                    page.call("Page.reload")
                    time.sleep(1)
                    # A browser keeps no session over a reload (the shell's is in the keyring).
                    state = "document.querySelector('[data-testid=auth-tab-login]') ? 'signin' : " \
                            "document.querySelector('[data-testid=load-older]') ? 'open' : ''"
                    wait_for(lambda: page.eval(state), timeout=60, what=f"{name}: the page after the reload")
                    if page.eval(state) == "signin":
                        sign_in(page, "bench_reader")
                wait_for(lambda: page.eval(f"[!!document.querySelector('[data-testid=load-older]'), {rows}]") == [True, per_page],
                         timeout=60, what=f"{name}: the newest page (the button, the rows)")
                time.sleep(1)
                times, held_at = [], []
                m0 = main_thread(page)
                perf = js = None
                for n in range(pages):
                    if r == 0 and n == quarter:
                        if perf_prefix:
                            perf = PerfDuring(pid, f"{perf_prefix}-history-{name}.data")
                        if js_prefix:
                            page.call("Profiler.enable")
                            page.call("Profiler.setSamplingInterval", interval=200)
                            page.call("Profiler.start")
                            js = f"{js_prefix}-history-{name}.cpuprofile"
                    got = page.eval(PAGE_OLDER % json.dumps(oldest))
                    times.append((got["ms"], got["frames"]))
                    held_at.append((n + 2) * per_page)
                if perf:
                    perf.stop()
                if js:
                    profile = page.call("Profiler.stop")["profile"]
                    with open(js, "w") as f:
                        json.dump(profile, f)
                    print_costliest(profile, f"{name} ({js})")
                m1 = main_thread(page)
                assert got["first"] == oldest, f"{name} did not reach the channel's first message"
                time.sleep(1)
                page.call("HeapProfiler.collectGarbage")
                heap = page.call("Runtime.getHeapUsage")["usedSize"] / 2 ** 20
                mem = (rss_mib(pid), pss_mib(pid), heap)
                ms = sorted(t for t, _ in times)
                spent = {k: (m1[k] - m0[k]) / pages for k in m1}
                res = {"median": statistics.median(ms), "p90": ms[int(len(ms) * 0.9)], "max": ms[-1],
                       "frames": statistics.median(f for _, f in times), "mem": mem, "spent": spent, "load": load(),
                       "by_held": [(held_at[i], statistics.median(t for t, _ in times[i:i + pages // 4])) for i in
                                   range(0, pages, pages // 4)]}
                results[name].append(res)
                print(f"round {r + 1} {name}: {pages} pages, page to painted median {res['median']:.0f} ms, p90 "
                      f"{res['p90']:.0f}, slowest {res['max']:.0f} ms, {res['frames']:.0f} frames a page ({res['load']}); "
                      "median by held from " + ", ".join(f"{h}: {t:.0f} ms" for h, t in res["by_held"]) +
                      "; the page's main thread a page: " + ", ".join(f"{k} {v:.1f} ms" for k, v in spent.items()) +
                      f"; with {count} held: tree RSS {mem[0]:.0f} MiB, PSS {mem[1]:.0f} MiB, heap {mem[2]:.1f} MiB", flush=True)
        print(f"\npaging {count} messages back, {pages} pages of {per_page} ({rounds} rounds; medians of the rounds, range):")
        for name, rs in results.items():
            def fig(key):
                v = [x[key] for x in rs]
                return f"{statistics.median(v):.0f} ms ({min(v):.0f}-{max(v):.0f})"
            mem = [x["mem"] for x in rs]
            print(f"  {name}: page median {fig('median')}, p90 {fig('p90')}, slowest {fig('max')}; with all held "
                  f"RSS {statistics.median(m[0] for m in mem):.0f} MiB, PSS {statistics.median(m[1] for m in mem):.0f} MiB, "
                  f"heap {statistics.median(m[2] for m in mem):.1f} MiB; loads {', '.join(x['load'] for x in rs)}")
        for key in ("median", "max"):
            s = statistics.median(x[key] for x in results["shell"])
            c = statistics.median(x[key] for x in results["chromium"])
            print(f"  ratio shell / Chromium, {'page median' if key == 'median' else 'slowest page'}: {s / c:.2f}")
    finally:
        if fx.app:
            fx.app.close()
        fx.doCleanups()


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else "call"
    runs = {"call": run_call, "members": run_members, "history": run_history}
    if what not in runs:
        raise SystemExit(f"usage: engines.py {{{'|'.join(runs)}}} ...")
    runs[what](sys.argv[2:])


if __name__ == "__main__":
    main()
