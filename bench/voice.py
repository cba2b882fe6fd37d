#!/usr/bin/env python3
"""Call benchmark on loopback (not a test), against the real media server:
- click on a voice channel to connected with the microphone published (median of N joins);
- CPU time of the shell's process tree during a 1080p30 share, against Debian's Chromium sharing
  the same screen with the same page, profile and codec in the same run (ratio);
- memory (proportional set size) of the shell's process tree during a two-person call with a share.
Usage: flock /tmp/qorvel-8080.lock flock /tmp/qorvel-7880.lock \\
       bash scripts/with-session.sh /usr/bin/python3 bench/voice.py [joins] [share seconds]"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "shell"))
from harness import wait_for  # noqa: E402
from service import click, fill, present  # noqa: E402
from test_voice import VoiceCall, attr, inbound  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from proctree import pss_mib, tree  # noqa: E402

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


def share(page, profile="1080p30", codec="vp8"):
    page.eval("document.querySelector('[data-testid=stage-share]').click(); true")
    wait_for(lambda: present(page, "go-live"), what="picker")
    fill(page, "share-profile", profile)
    fill(page, "share-codec", codec)
    click(page, "go-live")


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

        # The shell shares; Chromium receives.
        share(shell)
        wait_for(lambda: inbound(peer, "video")["width"] > 0, timeout=30, what="shell's share arriving")
        time.sleep(3)
        c0, t0 = cpu_seconds(call.program.proc.pid), time.time()
        mem = []
        while time.time() - t0 < seconds:
            time.sleep(5)
            mem.append(pss_mib(call.program.proc.pid))
        shell_cpu = (cpu_seconds(call.program.proc.pid) - c0) / (time.time() - t0)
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

        print(f"CPU during a {seconds} s 1080p30 share: shell {shell_cpu * 100:.0f}% of a core, "
              f"Chromium {peer_cpu * 100:.0f}% of a core, ratio {shell_cpu / peer_cpu:.2f}")
        print(f"memory of the shell's process tree in a two-person call with a share: "
              f"median {statistics.median(mem):.0f} MB PSS (max {max(mem):.0f} MB, {len(tree(call.program.proc.pid))} processes)")
        shell.close()
    finally:
        call.doCleanups()


if __name__ == "__main__":
    main()
