#!/usr/bin/env python3
"""Community benchmark of the real program (not a test). Seeds two servers of
2,000 members and 300 channels in 20 groups each on the local service, signs in
through the form and measures in the shell, over its remote-debugging port:
  - choosing a server until its channel and member lists are painted (goal <= 150 ms);
  - DOM mutations caused by the 60-second member refresh when nothing changed (goal 0);
  - the page's JavaScript heap after 100 switches between the two servers (goal < +10 %).
Needs 127.0.0.1:8080 free (the origin built into the page); run it under
flock /tmp/qorvel-8080.lock. Usage: /usr/bin/python3 bench/community.py [switches]"""
import json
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

MEMBERS, CHANNELS, GROUPS = 2000, 300, 20


def control(method, path, body=None):
    return _control(method, path, body, timeout=60)  # seeding a large server takes a while


# Clicks a server's rail button and resolves with the time until both lists show that server's
# entries (the member list draws the rows in view; its header counts them all) and two animation
# frames (the paint) have passed.
SWITCH = """(async (id, members, channels) => {
  const button = document.querySelector(`[data-testid=server-rail-item][data-server-id="${id}"]`);
  const ids = (sel, key) => [...document.querySelectorAll(sel)].map((el) => el.dataset[key]);
  const oldRows = new Set(ids('[data-testid=member-row][data-online=false]', 'userId'));
  const oldChannels = new Set(ids('[data-testid=channel-sidebar] [data-channel-id]', 'channelId'));
  const t0 = performance.now();
  button.click();
  await new Promise((resolve) => {
    const ready = () => {
      const rows = ids('[data-testid=member-row][data-online=false]', 'userId');
      const chans = ids('[data-testid=channel-sidebar] [data-channel-id]', 'channelId');
      return button.getAttribute('aria-current') === 'true' &&
        (document.querySelector('[data-testid=members-header]')?.textContent ?? '').includes(`— ${members}`) &&
        rows.length > 0 && rows.every((r) => !oldRows.has(r)) &&
        chans.length > 0 && chans.every((c) => !oldChannels.has(c)) &&
        document.querySelector('[data-testid=channel-sidebar] [data-channel-count]')?.dataset.channelCount === String(channels);
    };
    const tick = () => (ready() ? requestAnimationFrame(() => requestAnimationFrame(resolve)) : requestAnimationFrame(tick));
    tick();
  });
  return performance.now() - t0;
})(%s, %d, %d)"""


def heap(page):
    page.call("HeapProfiler.collectGarbage")
    page.call("HeapProfiler.collectGarbage")
    return page.call("Runtime.getHeapUsage")["usedSize"]


def main():
    switches = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    session = Session(1600, 1000)
    env = dict(session.env, PORT="8080", DEVSERVICE_LIFETIME_SECONDS="900")
    service = subprocess.Popen(["node", "--import", "tsx", "src/main.ts"], cwd=os.path.join(ROOT, "devservice"),
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    program = page = keyring = None
    try:
        keyring = unlocked_keyring(session)
        wait_for(lambda: urllib.request.urlopen(SERVICE + "/healthz", timeout=1).status == 200, what="local service")
        control("POST", "/reset")
        control("POST", "/seed", {"users": [{"username": "bench_owner", "password": "password123"}]})
        made = control("POST", "/seed", {"servers": [
            {"name": f"Big {n}", "owner": "bench_owner", "channels": [],
             "generate": {"members": MEMBERS - 1, "channels": CHANNELS, "categories": GROUPS, "prefix": f"b{n}"}}
            for n in (1, 2)]})["servers"]
        ids = [m["server"]["id"] for m in made]

        program = Program(session)
        page = program.page("index.html", timeout=60)
        wait_for(lambda: page.eval("!!document.querySelector('[data-testid=auth-tab-login]')"), timeout=60, what="sign-in")
        page.eval("document.querySelector('[data-testid=auth-tab-login]').click(); true")
        fill(page, "auth-username", "bench_owner")
        fill(page, "auth-password", "password123")
        page.eval("document.querySelector('[data-testid=auth-submit]').click(); true")
        wait_for(lambda: f"— {MEMBERS}" in (page.eval(
            "(document.querySelector('[data-testid=members-header]') || {}).textContent || ''") or ""),
                 timeout=60, what="first server's members")

        # Warm both servers once, then time switches.
        for sid in (ids[1], ids[0]):
            page.eval(SWITCH % (json.dumps(sid), MEMBERS, CHANNELS))
        times = [page.eval(SWITCH % (json.dumps(ids[(i + 1) % 2]), MEMBERS, CHANNELS)) for i in range(20)]
        fetches = page.eval("""performance.getEntriesByType('resource')
            .filter((e) => /\\/(members|channels|voice-states)$/.test(e.name)).slice(-30).map((e) => e.duration)""")
        times.sort()
        print(f"switch to painted lists ({MEMBERS} members, {CHANNELS} channels): "
              f"median {statistics.median(times):.1f} ms, p90 {times[int(len(times) * 0.9) - 1]:.1f} ms, "
              f"max {times[-1]:.1f} ms (goal <= 150 ms); its requests: median {statistics.median(fetches):.1f} ms")

        # The 60-second member refresh with unchanged data.
        page.eval("""(() => { window.__mutations = 0; new MutationObserver((l) => { window.__mutations += l.length; })
            .observe(document.body, {subtree: true, childList: true, attributes: true, characterData: true}); return true; })()""")
        since = (control("GET", "/requests") or [{"seq": 0}])[-1]["seq"]
        open_id = page.eval("document.querySelector('[data-testid=server-rail-item][aria-current=true]').dataset.serverId")
        path = f"/api/v1/servers/{open_id}/members"
        wait_for(lambda: any(r["path"] == path for r in control("GET", f"/requests?since={since}")),
                 timeout=75, interval=0.5, what="the 60-second member refresh")
        time.sleep(1.0)
        print(f"DOM mutations from an unchanged member refresh: {page.eval('window.__mutations')} (goal 0)")

        before = heap(page)
        for i in range(switches):
            page.eval(SWITCH % (json.dumps(ids[(i + 1) % 2]), MEMBERS, CHANNELS))
        after = heap(page)
        print(f"JS heap after {switches} switches: {before / 1e6:.1f} MB -> {after / 1e6:.1f} MB "
              f"({(after - before) * 100 / before:+.1f} %, goal < +10 %)")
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
