#!/usr/bin/env python3
"""Benchmark of the real program (not a test): the draw of a message whose attachment has a long
file name. Signs in through the form, opens a channel and has the local service push one
`server.message_created` frame per size, each with one file attachment named "word word ..." of
that many characters; measures in the shell, over its remote-debugging port, the time from the
push to the row drawn and two frames later, the main thread's time (task, script, style, layout)
and the longest task in that window, and the characters the row then holds.
Needs 127.0.0.1:8080 free (the origin built into the page): run it under
bash scripts/private-net.sh. Usage: /usr/bin/python3 bench/attachment_name.py [characters ...]
(default 10000 100000 1000000). QORVEL_EXE names another build of the shell to measure."""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "shell"))
from harness import Program, wait_for  # noqa: E402
from service import control  # noqa: E402
from test_chat import seed_chat, sign_in  # noqa: E402
from test_smoke import ShellSmoke  # noqa: E402

SPENT = ("TaskDuration", "ScriptDuration", "RecalcStyleDuration", "LayoutDuration")

WATCH = """((id) => {
  const list = document.querySelector('[data-testid=message-list]');
  window.__drawn = null; window.__painted = null; window.__long = [];
  const seen = new MutationObserver(() => {
    const row = list.querySelector(`[data-message-id="${id}"]`);
    if (!row || window.__drawn) return;
    window.__drawn = performance.now();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      window.__painted = performance.now();
      window.__chars = row.textContent.length;
    }));
    seen.disconnect();
  });
  seen.observe(list, {childList: true, subtree: true});
  new PerformanceObserver((l) => { for (const e of l.getEntries()) window.__long.push(e.duration); })
    .observe({entryTypes: ['longtask']});
  return true; })(%r)"""


def spent_ms(page):
    metrics = {m["name"]: m["value"] for m in page.call("Performance.getMetrics")["metrics"]}
    return {k: metrics.get(k, 0) * 1000 for k in SPENT}


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [10_000, 100_000, 1_000_000]
    fixture = ShellSmoke("__init__")
    fixture.setUp()
    program = None
    try:
        control("POST", "/reset")
        _, channel = seed_chat("bench_names")
        program = Program(fixture.session)
        page = program.page("index.html", timeout=60)
        wait_for(lambda: page.eval("document.readyState === 'complete'"), timeout=60, what="page")
        sign_in(page, "bench_names")
        page.call("Performance.enable")
        print(f"shell: {program.exe}; {load()}")
        for i, n in enumerate(sizes):
            mid = f"bench-name-{i}"
            name = ("word " * (n // 5 + 1))[:n]
            message = {"id": mid, "channelId": channel, "authorId": "u-bench-other",
                       "authorUsername": "bench_names", "authorDisplayName": "bench", "content": "",
                       "createdAt": time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime()),
                       "attachments": [{"id": f"a{i}", "url": "/api/v1/attachments/none", "fileName": name,
                                        "contentType": "application/pdf", "size": 2048}]}
            page.eval(WATCH % mid)
            before = spent_ms(page)
            t0 = time.perf_counter()
            control("POST", "/frames", {"username": "bench_names", "type": "server.message_created",
                                        "payload": {"message": message}}, timeout=60)
            wait_for(lambda: page.eval("window.__painted !== null"), timeout=900, interval=0.05, what=f"the row of {n}")
            wall = (time.perf_counter() - t0) * 1000
            after = spent_ms(page)
            drawn, painted, chars = page.eval("[window.__drawn, window.__painted, window.__chars]")
            longest = max(page.eval("window.__long.slice()") or [0])
            d = {k: after[k] - before[k] for k in SPENT}
            print(f"file name of {n:,} characters: push to painted {wall:.0f} ms (row in the list to "
                  f"painted {painted - drawn:.0f} ms); main thread {d['TaskDuration']:.0f} ms "
                  f"(script {d['ScriptDuration']:.0f}, style {d['RecalcStyleDuration']:.0f}, layout {d['LayoutDuration']:.0f}); "
                  f"longest task {longest:.0f} ms; the row holds {chars:,} characters; {load()}")
    finally:
        if program:
            program.stop()
        fixture.tearDown()


if __name__ == "__main__":
    main()
