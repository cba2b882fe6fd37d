#!/usr/bin/env python3
"""Chat benchmark of the real program (not a test). Seeds a channel of 5,000 messages on the
local service, signs in through the form and measures in the shell, over its remote-debugging port:
  - paging back through the whole history (100 pages of 50): main-thread long tasks (> 50 ms)
    while a page is prepended (goal: none), and the page's JavaScript heap against the messages held;
  - a burst of 500 incoming messages in 5 s, sent by another user: main-thread time per message
    (goal < 2 ms);
  - a message sent by another user to its row in this user's list (goal: median < 50 ms).
Needs 127.0.0.1:8080 free (the origin built into the page); run it under
flock /tmp/qorvel-8080.lock. Usage: /usr/bin/python3 bench/chat.py"""
import json
import os
import statistics
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "shell"))
from harness import Program, wait_for  # noqa: E402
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


def task_ms(page):
    metrics = {m["name"]: m["value"] for m in page.call("Performance.getMetrics")["metrics"]}
    return metrics["TaskDuration"] * 1000


ROWS = "document.querySelectorAll('[data-testid=message-row]').length"


def main():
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
        wait_for(lambda: page.eval(ROWS) == 50, timeout=30, what="the newest page")
        page.call("Performance.enable")
        page.eval("""(() => { window.__long = [];
            new PerformanceObserver((l) => { for (const e of l.getEntries()) window.__long.push(e.duration); })
              .observe({entryTypes: ['longtask']}); return true; })()""")

        # Paging back through the whole history.
        heaps = [(50, heap(page))]
        page_ms = []
        long_during = []
        for n in range(2, HISTORY // 50 + 1):
            page.eval("window.__long.length = 0; true")
            t0 = time.perf_counter()
            page.eval("document.querySelector('[data-testid=load-older]').click(); true")
            wait_for(lambda: page.eval(ROWS) == n * 50, timeout=30, interval=0.01, what=f"page {n}")
            page.eval("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")
            page_ms.append((time.perf_counter() - t0) * 1000)
            long_during.extend(page.eval("window.__long.slice()"))
            if n % 20 == 0:
                heaps.append((n * 50, heap(page)))
        over = [d for d in long_during if d > 50]
        print(f"paging {HISTORY} messages in {len(page_ms)} pages: page to painted median {statistics.median(page_ms):.1f} ms, "
              f"max {max(page_ms):.1f} ms; long tasks > 50 ms while prepending: {len(over)}"
              + (f" (longest {max(over):.0f} ms)" if over else "") + " (goal: none)")
        base_n, base_h = heaps[0]
        for n, h in heaps:
            print(f"  heap with {n:5d} messages: {h / 1e6:7.1f} MB ({(h - base_h) / max(1, n - base_n) / 1024:.2f} KiB per added message)"
                  if n != base_n else f"  heap with {n:5d} messages: {h / 1e6:7.1f} MB")

        # Latency: another user's send to its row in this list.
        page.eval("""(() => { window.__seen = {};
            new MutationObserver(() => {
              for (const el of document.querySelectorAll('[data-testid=message-text]')) {
                const t = el.textContent; if (t.startsWith('lat ') && !(t in window.__seen)) window.__seen[t] = Date.now();
              }
            }).observe(document.querySelector('[data-testid=message-list]'), {childList: true, subtree: true}); return true; })()""")
        sent = {}
        for i in range(50):
            text = f"lat {i}"
            sent[text] = time.time() * 1000
            post(writer, f"/api/v1/channels/{channel}/messages", {"content": text})
            time.sleep(0.05)
        seen = wait_for(lambda: (lambda s: s if len(s) == 50 else None)(page.eval("window.__seen")), timeout=30, what="latency rows")
        lat = sorted(seen[t] - sent[t] for t in sent)
        print(f"send to the other user's list (50 messages): median {statistics.median(lat):.1f} ms, "
              f"p90 {lat[44]:.1f} ms, max {lat[-1]:.1f} ms (goal: median < 50 ms)")

        # A burst of 500 incoming messages in 5 s.
        rows = page.eval(ROWS)
        before = task_ms(page)
        t0 = time.perf_counter()
        for i in range(500):
            post(writer, f"/api/v1/channels/{channel}/messages", {"content": f"burst {i}"})
            wait = t0 + (i + 1) * 0.01 - time.perf_counter()
            if wait > 0:
                time.sleep(wait)
        wait_for(lambda: page.eval(ROWS) == rows + 500, timeout=60, what="the burst in the list")
        page.eval("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")
        spent = task_ms(page) - before
        print(f"burst of 500 messages in {time.perf_counter() - t0:.1f} s with {rows} held: main-thread time {spent:.0f} ms, "
              f"{spent / 500:.2f} ms per message (goal < 2 ms)")
    finally:
        if page:
            page.close()
        if program:
            program.stop()
        fixture.tearDown()


if __name__ == "__main__":
    main()
