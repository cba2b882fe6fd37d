#!/usr/bin/env python3
"""Call benchmark on loopback (not a test), against the real media server:
- click on a voice channel to connected with the microphone published (median of N joins);
- CPU of the shell's process tree in a two-person audio call, against the other participant's
  Debian Chromium on the same page (a larger window; bench/engines.py compares them at one size,
  in turns), over the same seconds;
- CPU time of the shell's process tree during a 1080p30 share, against Debian's Chromium sharing
  the same screen with the same page, profile and codec in the same run (ratio);
- memory of the shell's process tree during a two-person call with a share: resident (RSS) and
  proportional (PSS) set sizes, taken while no other program of the web engine runs (PSS and USS
  fall when other processes share the engine's pages; it waits for them, else says how many ran).
Each figure comes with the load average of its moment.
Usage: flock /tmp/qorvel-8080.lock flock /tmp/qorvel-7880.lock \\
       bash scripts/with-session.sh /usr/bin/python3 bench/voice.py [joins] [share seconds]"""
import os
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "shell"))
from harness import key_in_window, wait_for  # noqa: E402
from service import click, fill, present  # noqa: E402
from test_voice import VoiceCall, attr, inbound  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from proctree import pss_mib, rss_mib, tree  # noqa: E402

ENGINE_LIBRARY = "libQt6WebEngineCore.so"

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    total = 0
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime + stime
        except (OSError, ValueError):
            pass
    return total / TICK


JOIN_TIMER = """(async (id) => {
  const row = () => document.querySelector('[data-testid="voice-channel-' + id + '"]');
  const mic = () => document.querySelector('[data-testid="user-panel-mic"]');
  const t0 = performance.now();
  document.querySelector('[data-testid="voice-channel-button-' + id + '"]').click();
  for (;;) {
    if (row()?.getAttribute('data-connected') === 'true' && mic() && !mic().classList.contains('text-danger')) break;
    if (performance.now() - t0 > 20000) return -1;
    await new Promise((r) => setTimeout(r, 2));
  }
  return performance.now() - t0;
})(%s)"""


def load():
    return "load average %.2f" % os.getloadavg()[0]


def visible_windows(env, pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                         capture_output=True, text=True).stdout
    return set(out.split())


def answer_consent(env, pid, before, timeout=30):
    """Says yes to the program's consent dialog: the first window of the program shown after
    `before` gets Return (its default button), whatever language its title is in."""
    def run():
        try:
            for w in wait_for(lambda: visible_windows(env, pid) - before, timeout=timeout, what="consent dialog"):
                key_in_window(env, w, "Return")
        except AssertionError:
            pass
    t = threading.Thread(target=run, daemon=True)
    t.start()
    return t


def share(page, profile="1080p30", codec="vp8", program=None, env=None):
    page.eval("document.querySelector('[data-testid=stage-share]').click(); true")
    wait_for(lambda: present(page, "go-live"), what="picker")
    fill(page, "share-profile", profile)
    fill(page, "share-codec", codec)
    asked = answer_consent(env, program.proc.pid, visible_windows(env, program.proc.pid)) if program else None
    click(page, "go-live")
    if asked:
        asked.join()


def other_engine_processes(pid):
    """Processes outside the tree that map the web engine's library (other programs of the engine)."""
    mine, others = set(tree(pid)), 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in mine:
            continue
        try:
            with open(f"/proc/{entry}/maps") as f:
                if ENGINE_LIBRARY in f.read():
                    others += 1
        except OSError:
            pass
    return others


def cpu_over(pids, seconds):
    """Shares of a core of each tree over the same seconds."""
    c0, t0 = [cpu_seconds(p) for p in pids], time.time()
    time.sleep(seconds)
    dt = time.time() - t0
    return [(cpu_seconds(p) - c) / dt for p, c in zip(pids, c0)]


def main():
    joins = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    call = VoiceCall("test_two_people_talk_mute_deafen_share_and_leave")
    call.setUp()
    try:
        shell = call.start_shell()
        peer = call.start_peer(headless=False)  # draws on the same display as the shell
        me, other = call.ids
        call.join(peer)  # someone already in the room, as in a normal call

        times = []
        for _ in range(joins):
            ms = shell.eval(JOIN_TIMER % ('"%s"' % call.voice_id))
            if ms < 0:
                raise SystemExit("a join did not finish within 20 s")
            times.append(ms)
            click(shell, "user-panel-leave")
            wait_for(lambda: attr(shell, f"voice-channel-{call.voice_id}", "data-connected") == "false", what="left")
            time.sleep(0.3)
        print(f"click to connected with the microphone published: median {statistics.median(times):.0f} ms "
              f"(min {min(times):.0f}, max {max(times):.0f}, n={joins})")

        call.join(shell)
        wait_for(lambda: present(shell, f"stage-participant-{other}"), timeout=20, what="both in the call")

        # Both in an audio call: the shell's tree and the peer's over the same seconds.
        time.sleep(8)  # past the call's first moments
        audio = cpu_over([call.program.proc.pid, call.peer.proc.pid], min(seconds, 30))
        audio_load = load()

        # The shell shares; Chromium receives.
        share(shell, program=call.program, env=call.session.env)
        wait_for(lambda: inbound(peer, "video")["width"] > 0, timeout=30, what="shell's share arriving")
        time.sleep(3)
        c0, t0 = cpu_seconds(call.program.proc.pid), time.time()
        mem, others = [], []
        while time.time() - t0 < seconds:
            time.sleep(5)
            n = other_engine_processes(call.program.proc.pid)
            others.append(n)
            if n == 0:
                mem.append((rss_mib(call.program.proc.pid), pss_mib(call.program.proc.pid)))
        shell_cpu = (cpu_seconds(call.program.proc.pid) - c0) / (time.time() - t0)
        share_load = load()
        if not mem:  # every sample had another engine program beside it: the figures of that
            mem.append((rss_mib(call.program.proc.pid), pss_mib(call.program.proc.pid)))
        mem_load = load()
        print(f"Chromium receives the shell's share at {inbound(peer, 'video')}")
        click(shell, "stage-share")
        wait_for(lambda: not present(shell, f"stream-button-{me}"), timeout=20, what="shell's share stopped")

        # Chromium shares the same way; the shell receives.
        share(peer)
        wait_for(lambda: shell.eval("(document.querySelector('[data-testid=stage-video]') || {}).videoWidth > 0"),
                 timeout=30, what="Chromium's share on the shell's stage")
        print(f"shell receives Chromium's share at {inbound(shell, 'video')}")
        time.sleep(3)
        c0, t0 = cpu_seconds(call.peer.proc.pid), time.time()
        time.sleep(seconds)
        peer_cpu = (cpu_seconds(call.peer.proc.pid) - c0) / (time.time() - t0)
        peer_load = load()

        print(f"CPU in a two-person audio call, the same {min(seconds, 30)} s: shell {audio[0] * 100:.1f}% of a core, "
              f"Chromium {audio[1] * 100:.1f}%, ratio {audio[0] / audio[1]:.2f} ({audio_load})")
        print(f"CPU during a {seconds} s 1080p30 share: shell {shell_cpu * 100:.0f}% of a core ({share_load}), "
              f"Chromium {peer_cpu * 100:.0f}% of a core ({peer_load}), ratio {shell_cpu / peer_cpu:.2f}")
        rss, pss = [m[0] for m in mem], [m[1] for m in mem]
        beside = (f"with no other program of the engine running ({len(mem)} samples)" if 0 in others else
                  f"while {min(others)} other processes of the engine ran (PSS understated)")
        print(f"memory of the shell's process tree in a two-person call with a share, {beside}: "
              f"median RSS {statistics.median(rss):.0f} MiB, PSS {statistics.median(pss):.0f} MiB "
              f"(max {max(rss):.0f} / {max(pss):.0f} MiB, {len(tree(call.program.proc.pid))} processes; {mem_load})")
        shell.close()
    finally:
        call.doCleanups()


if __name__ == "__main__":
    main()
