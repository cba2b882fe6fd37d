#!/usr/bin/env python3
"""Opens 1,000 pop-ups from the app's page (about:blank, then web links) and
reports the main process's memory, the page targets left and the round trip
of one bridge call afterwards. Usage: bash scripts/with-session.sh
/usr/bin/python3 bench/popups.py"""
import os
import stat
import sys
import time
import urllib.request
import json

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "shell"))
from harness import Program, Session, wait_for  # noqa: E402


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def main():
    session = Session()
    bin_dir = os.path.join(session.tmp, "bin")
    os.makedirs(bin_dir)
    opener = os.path.join(bin_dir, "xdg-open")
    with open(opener, "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(opener, stat.S_IRWXU)
    program = Program(session, env={"PATH": bin_dir + os.pathsep + session.env.get("PATH", "/usr/bin:/bin")})
    try:
        page = program.page("index.html")
        wait_for(lambda: page.eval("document.readyState === 'complete' && !!window.__QORVEL_IPC__"))
        time.sleep(2)

        def pages():
            with urllib.request.urlopen(f"http://127.0.0.1:{program.port}/json", timeout=30) as r:
                return len([t for t in json.load(r) if t.get("type") == "page"])

        def round_trip():
            t0 = time.monotonic()
            page.invoke("plugin:app|version")
            return time.monotonic() - t0

        print(f"before: main process {rss_mb(program.proc.pid):.0f} MB, {pages()} page(s), "
              f"round trip {round_trip() * 1000:.1f} ms")
        for label, url in (("about:blank", "'about:blank'"), ("http links", "'http://127.0.0.1:9/p' + i")):
            t0 = time.monotonic()
            page.eval(f"for (let i = 0; i < 1000; i++) window.open({url}); true")
            first = round_trip()
            total = time.monotonic() - t0
            time.sleep(1)
            print(f"after 1,000 pop-ups ({label}): main process {rss_mb(program.proc.pid):.0f} MB, {pages()} page(s), "
                  f"first round trip {first:.2f} s, loop plus round trip {total:.2f} s, "
                  f"next round trip {round_trip() * 1000:.1f} ms")
        # With a user gesture each call gets through to the shell, which refuses it.
        t0 = time.monotonic()
        for _ in range(1000):
            page.call("Runtime.evaluate", expression="window.open('about:blank'); true", userGesture=True)
        first = round_trip()
        total = time.monotonic() - t0
        time.sleep(1)
        print(f"after 1,000 pop-ups (about:blank, each on a gesture): main process {rss_mb(program.proc.pid):.0f} MB, "
              f"{pages()} page(s), first round trip {first * 1000:.1f} ms, all calls {total:.2f} s, "
              f"next round trip {round_trip() * 1000:.1f} ms")
    finally:
        program.stop()
        session.close()


main()
