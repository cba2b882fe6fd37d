#!/usr/bin/env python3
"""Chat benchmark of the real program (not a test). Seeds a channel of 5,000 messages on the
local service, signs in through the form and measures in the shell, over its remote-debugging port:
  - paging back through the whole history (100 pages of 50): main-thread long tasks (> 50 ms)
    while a page is prepended (goal: none), and the page's JavaScript heap against the messages held;
  - a burst of 500 incoming messages in 5 s, sent by another user: main-thread time per message
    (goal < 2 ms);
  - a message sent by another user to its row in this user's list (goal: median < 50 ms).
Needs 127.0.0.1:8080 free (the origin built into the page); run it under
flock /tmp/qorvel-8080.lock. Usage: /usr/bin/python3 bench/chat.py [--profile PREFIX] [--paging-only]
(--profile writes the page's JavaScript CPU profiles of the paging and of the burst to
PREFIX.pages.cpuprofile and PREFIX.burst.cpuprofile, for the devtools, prints the functions
that took the most of each, and what the profile shows during each long task of the paging:
garbage collection, the engine's own work or which functions; --paging-only stops after the paging).
For each page with a long task it also prints how long the renderer's main thread waited for a CPU
during the page (the kernel's schedstat): other work on a shared machine can stretch a short task.
A long task counts for a page when it starts between the click on "load older" and the second
frame after the page is drawn; the heap figures' forced collections come after that."""
import json
import os
import statistics
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "shell"))
from harness import Program, wait_for  # noqa: E402
from proctree import tree  # noqa: E402
from test_chat import SERVICE, control, seed_chat, sign_in  # noqa: E402
from test_smoke import ShellSmoke  # noqa: E402

HISTORY = 5000


def post(token, path, body):
    req = urllib.request.Request(SERVICE + path, data=json.dumps(body).encode(), method="POST",
                                 headers={"Authorization": f"Bearer {token}", "Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read())


def heap(page, gc=True):
    if gc:
        page.call("HeapProfiler.collectGarbage")
    return page.call("Runtime.getHeapUsage")["usedSize"]


SPENT = ("TaskDuration", "ScriptDuration", "RecalcStyleDuration", "LayoutDuration", "DevToolsCommandDuration")


def spent_ms(page):
    """The main thread's time so far in tasks, script, style, layout and devtools commands (ms)."""
    metrics = {m["name"]: m["value"] for m in page.call("Performance.getMetrics")["metrics"]}
    return {k: metrics.get(k, 0) * 1000 for k in SPENT}


def task_ms(page):
    return spent_ms(page)["TaskDuration"]


# Notes when rows of given texts are put in and first painted, from the
# list's own child changes (the rows are its children), so that measuring costs the page little.
WATCH = """(() => {
  const list = document.querySelector('[data-testid=message-list]');
  window.__seen = {}; window.__painted = {}; window.__long = [];
  new MutationObserver((records) => {
    for (const r of records) {
      for (const n of r.addedNodes) if (n.dataset && n.dataset.testid === 'message-row') {
        const el = n.querySelector('[data-testid=message-text]');
        const t = el ? el.textContent : '';
        if (t.startsWith('lat ')) {
          window.__seen[t] = performance.timeOrigin + performance.now();
          requestAnimationFrame(() => { window.__painted[t] = performance.timeOrigin + performance.now(); });
        }
      }
    }
  }).observe(list, {childList: true});
  new PerformanceObserver((l) => { const at = performance.now();
      for (const e of l.getEntries()) window.__long.push({t: e.startTime, d: e.duration, at}); })
    .observe({entryTypes: ['longtask']});
  return true; })()"""


STATE = """(() => { const l = document.querySelector('[data-testid=message-list]');
  const b = document.querySelector('[data-testid=load-older]');
  const rows = l.querySelectorAll(':scope > [data-message-id]');
  const err = document.querySelector('[data-testid=chat-error]');
  return {rows: rows.length, first: rows[0] && rows[0].dataset.messageId, last: rows.length && rows[rows.length - 1].dataset.messageId,
    button: b ? (b.disabled ? 'disabled' : 'ready') : 'none', scrollTop: l.scrollTop, error: err ? err.textContent : ''}; })()"""


def profile_summary(profile, top=25):
    """Self time by function (name, file:line) of a CPU profile, the largest first."""
    nodes = {n["id"]: n for n in profile["nodes"]}
    deltas = profile.get("timeDeltas", [])
    self_us = {}
    for sample, dt in zip(profile.get("samples", []), deltas):
        self_us[sample] = self_us.get(sample, 0) + dt
    by_fn = {}
    for nid, us in self_us.items():
        f = nodes[nid]["callFrame"]
        key = f"{f['functionName'] or '(anonymous)'} {os.path.basename(f['url'])}:{f['lineNumber'] + 1}:{f['columnNumber'] + 1}"
        by_fn[key] = by_fn.get(key, 0) + us
    total = sum(by_fn.values()) or 1
    for key, us in sorted(by_fn.items(), key=lambda kv: -kv[1])[:top]:
        print(f"  {us / 1000:8.1f} ms {100 * us / total:5.1f}%  {key}")


# A function of a known name that runs for a few milliseconds at a known page time, so that the
# CPU profile's clock can be matched with the page's (performance.now()).
MARK = """(() => { const t0 = performance.now();
  function qorvelBenchMark() { const end = performance.now() + 5; while (performance.now() < end); }
  qorvelBenchMark(); return t0; })()"""


def profile_clock(profile, mark_ms):
    """The profile time (µs) of page time 0, from the first sample inside the mark function."""
    nodes = {n["id"]: n for n in profile["nodes"]}
    parent = {c: n["id"] for n in profile["nodes"] for c in n.get("children", [])}
    marks = {nid for nid, n in nodes.items() if n["callFrame"]["functionName"] == "qorvelBenchMark"}
    t = profile["startTime"]
    for sample, dt in zip(profile.get("samples", []), profile.get("timeDeltas", [])):
        t += dt
        n = sample
        while n is not None and n not in marks:
            n = parent.get(n)
        if n is not None:
            return t - mark_ms * 1000
    return None


def profile_during(profile, zero_us, start_ms, end_ms, top=4):
    """What the samples between two page times were: collection, the engine's own work, functions."""
    nodes = {n["id"]: n for n in profile["nodes"]}
    a, b = zero_us + start_ms * 1000, zero_us + end_ms * 1000
    by = {}
    gap = 0
    t = profile["startTime"]
    for sample, dt in zip(profile.get("samples", []), profile.get("timeDeltas", [])):
        t += dt
        if a <= t <= b:
            gap = max(gap, dt / 1000)
            f = nodes[sample]["callFrame"]
            key = f["functionName"] if f["functionName"].startswith("(") else \
                f"{f['functionName'] or '(anonymous)'} {os.path.basename(f['url'])}:{f['columnNumber'] + 1}"
            by[key] = by.get(key, 0) + dt / 1000
    # The sampler interrupts the thread every 200 µs; a long gap between samples is a stretch the
    # thread (or the sampler) did not run, counted to the sample after it.
    return (", ".join(f"{k} {v:.1f} ms" for k, v in sorted(by.items(), key=lambda kv: -kv[1])[:top]) or "no samples") \
        + f" (longest gap between samples {gap:.1f} ms)"


def write_profile(profile, path, what):
    with open(path, "w") as f:
        json.dump(profile, f)
    print(f"{what}: CPU profile written to {path}; self time by function:")
    profile_summary(profile)


def renderers(root):
    """The renderer processes under a process."""
    out = []
    for p in tree(root):
        try:
            with open(f"/proc/{p}/cmdline", "rb") as f:
                if b"--type=renderer" in f.read():
                    out.append(p)
        except OSError:
            pass
    return out


def cpu_wait_ms(pids):
    """How long the main threads of these processes have waited for a CPU, in all (ms)."""
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/schedstat") as f:
                total += int(f.read().split()[1])
        except (OSError, IndexError, ValueError):
            pass
    return total / 1e6


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def main():
    profile_to = sys.argv[sys.argv.index("--profile") + 1] if "--profile" in sys.argv else None
    paging_only = "--paging-only" in sys.argv
    fixture = ShellSmoke("__init__")
    fixture.setUp()
    session, service = fixture.session, fixture.service
    program = page = None
    try:
        control("POST", "/reset")
        users, channel = seed_chat("bench_reader", "bench_writer", history=HISTORY)
        writer = users[1]["accessToken"]
        program = Program(session)
        page = program.page("index.html", timeout=60)
        wait_for(lambda: page.eval("document.readyState === 'complete'"), timeout=60, what="page")
        sign_in(page, "bench_reader")
        wait_for(lambda: page.eval("document.querySelectorAll('[data-testid=message-row]').length") == 50,
                 timeout=30, what="the newest page")
        page.call("Performance.enable")
        shown_by = renderers(program.proc.pid)
        page.eval(WATCH)
        print(f"start: {load()}")

        # Paging back through the whole history.
        heaps = [(50, heap(page))]
        page_ms = []
        windows = []
        first_row = "(document.querySelector('[data-testid=message-list] > [data-message-id]') || {dataset: {}}).dataset.messageId"
        older_ready = "(b => !!b && !b.disabled)(document.querySelector('[data-testid=load-older]'))"
        if profile_to:
            page.call("Profiler.enable")
            page.call("Profiler.setSamplingInterval", interval=200)
            page.call("Profiler.start")
            mark_ms = page.eval(MARK)
        to_top = ("new Promise((r) => { document.querySelector('[data-testid=message-list]').scrollTop = 0;"
                  " requestAnimationFrame(() => requestAnimationFrame(r)); })")
        busy0 = spent_ms(page)
        blocks = [(1, {k: 0 for k in SPENT})]
        for n in range(2, HISTORY // 50 + 1):
            # The reader scrolls up to the button, then asks for the older page.
            page.eval(to_top)
            before_first = page.eval(first_row)
            t0 = time.perf_counter()
            waited0 = cpu_wait_ms(shown_by)
            clicked = page.eval("(() => { const t = performance.now();"
                                " document.querySelector('[data-testid=load-older]').click(); return t; })()")
            # The page is in when the drawn slice starts with another message and the button is back
            # (or gone, after the last page).
            try:
                wait_for(lambda: page.eval(first_row) != before_first and (n == HISTORY // 50 or page.eval(older_ready)),
                         timeout=30, interval=0.01, what=f"page {n}")
            except AssertionError:
                print("the list when the page did not come:", page.eval(STATE), "first row before:", before_first)
                raise
            done = page.eval("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(performance.now()))))")
            page_ms.append((time.perf_counter() - t0) * 1000)
            windows.append((n, clicked, done, cpu_wait_ms(shown_by) - waited0))
            if n % 20 == 0:
                h0 = spent_ms(page)
                blocks.append((n, {k: h0[k] - busy0[k] for k in SPENT}))
                heaps.append((n * 50, heap(page)))
                h1 = spent_ms(page)  # the forced collection is the figure's, not the paging's
                busy0 = {k: busy0[k] + h1[k] - h0[k] for k in SPENT}
        end = spent_ms(page)
        busy = {k: end[k] - busy0[k] for k in SPENT}
        time.sleep(0.2)  # the observer's last entries
        every = page.eval("window.__long.slice()")
        long_during = [(n, e["d"], e["t"]) for e in every for n, a, b, _ in windows if a <= e["t"] <= b]
        # Between pages: the reader's scroll to the button, the benchmark's own polling and the heap
        # figures' forced collections (after pages 20, 40, 60 and 80).
        between = [(e["d"], e["t"], max([n for n, a, _, _ in windows if a <= e["t"]], default=1)) for e in every
                   if e["d"] > 50 and not any(a <= e["t"] <= b for _, a, b, _ in windows)]
        waits = {n: w for n, _, _, w in windows}
        if profile_to:
            profile = page.call("Profiler.stop")["profile"]
            write_profile(profile, f"{profile_to}.pages.cpuprofile", "paging")
            zero = profile_clock(profile, mark_ms)
            for n, d, t in long_during:
                if d > 50 and zero is not None:
                    print(f"  long task of {d:.0f} ms on page {n}: {profile_during(profile, zero, t, t + d)}")
            for d, t, n in between:
                if zero is not None:
                    print(f"  long task of {d:.0f} ms after page {n}, between pages: {profile_during(profile, zero, t, t + d)}")
        held = page.eval("document.querySelector('[data-testid=message-list]').querySelectorAll('[data-message-id]').length")
        print(f"rows drawn with {HISTORY} messages held: {held}")
        over = [d for _, d, _ in long_during if d > 50]
        at_page = [n for n, d, _ in long_during if d > 50]
        print(f"paging {HISTORY} messages in {len(page_ms)} pages: page to painted median {statistics.median(page_ms):.1f} ms, "
              f"max {max(page_ms):.1f} ms; long tasks > 50 ms while prepending: {len(over)}"
              + (f" (longest {max(over):.0f} ms; pages {at_page})" if over else "") + f" (goal: none); {load()}")
        # Counted by when the observer told of them instead, a task before the page may count for it.
        told = [e for e in every if e["d"] > 50 and any(a <= e["at"] <= b for _, a, b, _ in windows)]
        per = {k: busy[k] / len(page_ms) for k in SPENT}
        rest = per["TaskDuration"] - sum(per[k] for k in SPENT[1:])
        # A page should cost the same however many messages are held.
        by_held = []
        for (n0, a), (n1, b) in zip(blocks, blocks[1:]):
            by_held.append(f"{n0 * 50}-{n1 * 50}: {(b['TaskDuration'] - a['TaskDuration']) / (n1 - n0):.1f} "
                           f"(script {(b['ScriptDuration'] - a['ScriptDuration']) / (n1 - n0):.1f})")
        print(f"  main-thread ms a page by messages held: {'; '.join(by_held)}")
        print(f"  main-thread time while paging: {busy['TaskDuration']:.0f} ms, {per['TaskDuration']:.1f} ms a page: "
              f"script {per['ScriptDuration']:.1f}, style {per['RecalcStyleDuration']:.1f}, layout {per['LayoutDuration']:.1f}, "
              f"the benchmark's own commands {per['DevToolsCommandDuration']:.1f}, the rest (paint, parsing, the engine's own) {rest:.1f}")
        print(f"  long tasks > 50 ms told of while a page came in: {len(told)}; between pages: {len(between)}"
              + (f" ({', '.join(f'{d:.0f} ms after page {n}' for d, _, n in between)})" if between else ""))
        if shown_by:
            w = sorted(waits.values())
            print(f"  renderer main thread waiting for a CPU per page: median {statistics.median(w):.1f} ms, max {w[-1]:.1f} ms"
                  + "".join(f"; page {n}: {waits[n]:.1f} ms" for n in at_page))
        base_n, base_h = heaps[0]
        for n, h in heaps:
            print(f"  heap with {n:5d} messages: {h / 1e6:7.1f} MB ({(h - base_h) / max(1, n - base_n) / 1024:.2f} KiB per added message)"
                  if n != base_n else f"  heap with {n:5d} messages: {h / 1e6:7.1f} MB")

        if paging_only:
            return
        # Latency: another user's send to its row in this list (put in, and the frame after).
        sent = {}
        for i in range(50):
            text = f"lat {i}"
            sent[text] = time.time() * 1000
            post(writer, f"/api/v1/channels/{channel}/messages", {"content": text})
            time.sleep(0.05)
        wait_for(lambda: len(page.eval("window.__painted")) == 50, timeout=60, interval=0.1, what="latency rows")
        seen, painted = page.eval("window.__seen"), page.eval("window.__painted")
        lat = sorted(seen[t] - sent[t] for t in sent)
        lat_p = sorted(painted[t] - sent[t] for t in sent)
        print(f"send to the other user's list ({len(lat)} messages, {HISTORY} held before): row put in median {statistics.median(lat):.1f} ms, "
              f"p90 {lat[44]:.1f} ms, max {lat[-1]:.1f} ms; painted median {statistics.median(lat_p):.1f} ms, "
              f"p90 {lat_p[44]:.1f} ms (goal: median < 50 ms); {load()}")

        # A burst of 500 incoming messages in 5 s, after the same 5 s with nothing arriving (what the page
        # spends anyway: timers, the socket's pings).
        time.sleep(1)
        quiet0 = task_ms(page)
        time.sleep(5)
        quiet = task_ms(page) - quiet0
        rows = HISTORY + 50
        page.eval("window.__long.length = 0; true")
        if profile_to:
            page.call("Profiler.start")
        before = task_ms(page)
        t0 = time.perf_counter()
        for i in range(500):
            post(writer, f"/api/v1/channels/{channel}/messages", {"content": f"burst {i}"})
            wait = t0 + (i + 1) * 0.01 - time.perf_counter()
            if wait > 0:
                time.sleep(wait)
        took = time.perf_counter() - t0
        last_text = "(e => e ? e.textContent : '')([...document.querySelectorAll('[data-testid=message-text]')].at(-1))"
        wait_for(lambda: page.eval(last_text) == "burst 499", timeout=120, interval=0.2, what="the burst in the list")
        caught = time.perf_counter() - t0
        page.eval("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")
        spent = task_ms(page) - before
        longs = [e["d"] for e in page.eval("window.__long.slice()") if e["d"] > 50]
        if profile_to:
            write_profile(page.call("Profiler.stop")["profile"], f"{profile_to}.burst.cpuprofile", "burst")
        print(f"burst of 500 messages sent in {took:.1f} s with {rows} held, all in the list after {caught:.1f} s: "
              f"main-thread time {spent:.0f} ms, {spent / 500:.2f} ms per message (goal < 2 ms; {quiet:.0f} ms in 5 quiet seconds); "
              f"long tasks > 50 ms: {len(longs)}; {load()}")
    finally:
        if page:
            page.close()
        if program:
            program.stop()
        fixture.tearDown()


if __name__ == "__main__":
    main()
