#!/usr/bin/env python3
"""Start-up benchmark of the real program (not a test): time from process
start to the page's first paint and to the sign-in screen.
Usage: /usr/bin/python3 bench/startup.py [runs] (build/qorvel, or QORVEL_EXE)."""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "shell"))
from harness import Program, Session, wait_for  # noqa: E402


def one_run():
    session = Session()
    try:
        started = time.time()
        program = Program(session)
        page = program.page("index.html", timeout=60)
        paint = wait_for(lambda: page.eval(
            "(() => { const p = performance.getEntriesByName('first-contentful-paint')[0]"
            " || performance.getEntriesByName('first-paint')[0];"
            " return p ? performance.timeOrigin + p.startTime : 0; })()"), timeout=60, interval=0.02)
        wait_for(lambda: page.eval("!!document.querySelector('[data-testid=auth-screen]')"), timeout=60,
                 interval=0.005)
        signin = time.time()
        nav = page.eval("performance.timeOrigin")
        page.close()
        program.stop()
        return (paint / 1000 - started) * 1000, (signin - started) * 1000, (signin - nav / 1000) * 1000
    finally:
        session.close()


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    results = [one_run() for _ in range(runs)]
    for name, i in (("process start -> first paint", 0), ("process start -> sign-in screen", 1),
                    ("navigation -> sign-in screen", 2)):
        vals = [r[i] for r in results]
        print(f"{name}: median {statistics.median(vals):.0f} ms (min {min(vals):.0f}, max {max(vals):.0f}, n={runs})")


if __name__ == "__main__":
    main()
