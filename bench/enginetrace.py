"""The engine's own trace of a page's processes over the DevTools protocol's Tracing domain, and
its events summed by thread (benchmarks only)."""
import collections
import json
import time


def record(page, seconds, categories):
    """The trace events of `seconds` on the page's connection (harness.Cdp)."""
    page.call("Tracing.start", categories=",".join(categories), transferMode="ReportEvents")
    time.sleep(seconds)
    page.next_id += 1
    page.ws.send(json.dumps({"id": page.next_id, "method": "Tracing.end", "params": {}}))
    events = []
    while True:
        msg = json.loads(page.ws.recv())
        if msg.get("method") == "Tracing.dataCollected":
            events += msg["params"]["value"]
        elif msg.get("method") == "Tracing.tracingComplete":
            return events


def by_event(events):
    """{(process/thread, event name): (count, thread CPU ms)} of the complete events."""
    threads, processes = {}, {}
    for e in events:
        if e.get("ph") == "M" and e.get("name") == "thread_name":
            threads[(e["pid"], e["tid"])] = e["args"]["name"]
        elif e.get("ph") == "M" and e.get("name") == "process_name":
            processes[e["pid"]] = e["args"]["name"]
    count, cpu = collections.Counter(), collections.Counter()
    for e in events:
        if e.get("ph") != "X":
            continue
        key = (f"{processes.get(e['pid'], e['pid'])}/{threads.get((e['pid'], e['tid']), e['tid'])}", e["name"])
        count[key] += 1
        cpu[key] += e.get("tdur", 0) / 1000
    return {k: (count[k], cpu[k]) for k in count}


def costliest(summary, keep=lambda thread, name: True, n=10):
    """The events that took the most thread CPU, as text."""
    rows = sorted(((k, v) for k, v in summary.items() if keep(*k)), key=lambda kv: -kv[1][1])[:n]
    return ", ".join(f"{t}: {name} x{c} {ms:.1f} ms" for (t, name), (c, ms) in rows)
