#!/usr/bin/env python3
"""Native screen share benchmark (not a test), in a call on the real media server with a peer in
Debian's Chromium receiving, under openbox on a 1920x1080 screen:
- the age of each frame of a 1920x1080 window (repainting itself 30 times a second) from the shell's
  capture stamp to the page's VideoFrame, at the 1080p30 profile;
- CPU time of the shell's process tree over a share of that window through the shell's own capture,
  against the engine's own whole-screen capture of the same 1920x1080 screen, in the same run.
Usage: flock /tmp/qorvel-8080.lock flock /tmp/qorvel-7880.lock \\
       bash scripts/with-session.sh /usr/bin/python3 bench/share.py [seconds] [moving|still|partial] [codec]
("still": the window draws its four quadrants once and never changes; "partial": over the quadrants a box in
the middle, a sixth of the width and height, changes 30 times a second; codec: a value of the picker's list,
else its default.) QORVEL_BENCH_PERF=<prefix> records a perf profile of each path;
QORVEL_BENCH_JS=<prefix> the page's own CPU profile of each path (and prints its costliest functions);
QORVEL_BENCH_NATIVE_ONLY=1 measures the native path alone."""
import json
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "shell"))
from harness import ROOT, Program, answer_share_question, wait_for  # noqa: E402
from service import click, fill, present  # noqa: E402
from test_voice import RECORD_PEERS, CallFixture, inbound, sign_in  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from proctree import tree  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
TEST_WINDOW = os.path.join(ROOT, "build", "src", "capture", "capture_test_window")

# Each VideoFrame the page makes from the shell's messages: its age against the capture stamp in the
# header of the message that completed it (Unix microseconds), on the clock the shell and the page share.
FRAME_AGES = """(() => {
  const Orig = window.VideoFrame, Socket = window.WebSocket;
  if (!Orig || window.__ages) return;
  const ages = window.__ages = [];
  let stamp = null;
  window.WebSocket = class extends Socket {
    constructor(url, ...rest) {
      super(url, ...rest);
      if (!/^ws:\\/\\/127\\.0\\.0\\.1:\\d+\\/[0-9a-f]{64}$/.test(url)) return;
      this.addEventListener('message', (e) => {
        if (e.data instanceof ArrayBuffer && e.data.byteLength >= 16)
          stamp = Number(new DataView(e.data).getBigUint64(8, true));
      });
    }
  };
  function Timed(data, init) {
    if (stamp !== null) ages.push(performance.timeOrigin + performance.now() - stamp / 1000);
    stamp = null;
    return new Orig(data, init);
  }
  Timed.prototype = Orig.prototype;
  window.VideoFrame = Timed;
})();"""


# What the shell's page sends: the codec, the largest layer's size, frames encoded and the encoder's time.
OUTBOUND = """(async () => {
  const out = {codec: '', width: 0, height: 0, encoded: 0, encodeSeconds: 0, layers: []};
  for (const pc of window.__pcs || []) {
    if (pc.connectionState === 'closed') continue;
    const stats = await pc.getStats();
    stats.forEach((s) => {
      if (s.type !== 'outbound-rtp' || s.kind !== 'video') return;
      const c = s.codecId && stats.get(s.codecId);
      if (c && !out.codec) out.codec = c.mimeType;
      out.width = Math.max(out.width, s.frameWidth || 0);
      out.height = Math.max(out.height, s.frameHeight || 0);
      out.encoded += s.framesEncoded || 0;
      out.encodeSeconds += s.totalEncodeTime || 0;
      out.layers.push(`${s.rid || '-'} ${s.frameWidth || 0}x${s.frameHeight || 0}@${s.framesPerSecond || 0}`);
    });
  }
  return out;
})()"""


def ticks(path):
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def kind(pid):
    """The shell itself, or the engine's helper by its --type (renderer, gpu-process, utility)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            line = f.read().decode("utf-8", "replace")
    except OSError:
        return "gone"
    # The engine rewrites its helpers' titles into one space-separated string.
    m = re.search(r"--type=(\S+)", line)
    if not m:
        return "shell"
    sub = re.search(r"--utility-sub-type=(\S+)", line)
    return m.group(1) + (f" ({sub.group(1).split('.')[0]})" if sub else "")


def cpu_by_kind(pid):
    """CPU seconds of the tree by process kind, plus the shell's share thread on its own."""
    out = {}
    for p in tree(pid):
        try:
            out[kind(p)] = out.get(kind(p), 0) + ticks(f"/proc/{p}/stat") / TICK
        except (OSError, ValueError):
            pass
    try:
        for t in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{t}/comm") as f:
                if f.read().strip() == "share":
                    out["share thread"] = out.get("share thread", 0) + ticks(f"/proc/{pid}/task/{t}/stat") / TICK
    except OSError:
        pass
    return out


def cpu_by_thread(pid):
    """CPU seconds of each thread of the tree, keyed by (process kind, thread name)."""
    out = {}
    for p in tree(pid):
        k = kind(p)
        try:
            tids = os.listdir(f"/proc/{p}/task")
        except OSError:
            continue
        for t in tids:
            try:
                with open(f"/proc/{p}/task/{t}/comm") as f:
                    name = f.read().strip()
                key = (k, name)
                out[key] = out.get(key, 0) + ticks(f"/proc/{p}/task/{t}/stat") / TICK
            except (OSError, ValueError):
                pass
    return out


def print_costliest(profile, name, top=12):
    """The page's functions by their own time in a CPU profile, with the engine's idle and GC lines."""
    nodes = {n["id"]: n for n in profile["nodes"]}
    own = {}
    for sample, delta in zip(profile["samples"], profile["timeDeltas"]):
        f = nodes[sample]["callFrame"]
        key = f"{f['functionName'] or '(anonymous)'} {f['url'].rsplit('/', 1)[-1]}:{f['lineNumber'] + 1}".strip()
        own[key] = own.get(key, 0) + delta
    span = (profile["endTime"] - profile["startTime"]) or 1
    print(f"  {name} page profile, own time as % of the span: " + ", ".join(
        f"{k} {v * 100 / span:.1f}%" for k, v in sorted(own.items(), key=lambda kv: -kv[1])[:top]))


def fullscreen(env, wid):
    """Asks the window manager to make the window fullscreen (its whole 1920x1080, no frame)."""
    from Xlib import X, display, protocol
    d = display.Display(env["DISPLAY"])
    w = d.create_resource_object("window", wid)
    state, full = d.intern_atom("_NET_WM_STATE"), d.intern_atom("_NET_WM_STATE_FULLSCREEN")
    ev = protocol.event.ClientMessage(window=w, client_type=state, data=(32, [1, full, 0, 1, 0]))
    d.screen().root.send_event(ev, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
    d.sync()
    d.close()


def load():
    return "load average %.2f, %.2f, %.2f" % os.getloadavg()


def go_live(call, shell, codec, window_id=None):
    click(shell, "stage-share")
    wait_for(lambda: present(shell, "go-live"), what="picker")
    if window_id is not None:
        shell.eval("[...document.querySelectorAll('button')].find(b => b.textContent.startsWith('النوافذ والتطبيقات')).click(); true")
        card = f"document.querySelector('[data-testid=\"source-window:{window_id}\"]')"
        wait_for(lambda: shell.eval(f"!!{card}"), timeout=20, what="the window in the picker")
        shell.eval(f"{card}.click(); true")
    fill(shell, "share-profile", "1080p30")
    if codec:
        fill(shell, "share-codec", codec)
        assert shell.eval("document.querySelector('[data-testid=share-codec]').value") == codec, f"no codec {codec}"
    answer_share_question(call.session)
    click(shell, "go-live")


def measure(call, shell, peer, seconds, name):
    me = call.ids[0]
    wait_for(lambda: present(shell, f"stream-button-{me}"), timeout=30, what="own share")
    wait_for(lambda: inbound(peer, "video")["width"] > 0, timeout=30, what="the share at the peer")
    time.sleep(3)
    shell.eval("window.__ages && (window.__ages.length = 0), true")
    f0, o0 = inbound(peer, "video")["frames"], shell.eval(OUTBOUND)
    pid = call.program.proc.pid
    c0, th0, t0 = cpu_by_kind(pid), cpu_by_thread(pid), time.time()
    # QORVEL_BENCH_PERF=<prefix>: a perf profile of the whole tree over the measured time, <prefix>-<path>.data.
    prefix = os.environ.get("QORVEL_BENCH_PERF")
    # QORVEL_BENCH_JS=<prefix>: the page's own CPU profile over the measured time, <prefix>-<path>.cpuprofile.
    js = os.environ.get("QORVEL_BENCH_JS")
    if js:
        shell.call("Profiler.enable")
        shell.call("Profiler.setSamplingInterval", interval=500)
        shell.call("Profiler.start")
    if prefix:
        subprocess.run(["perf", "record", "-q", "-F", "297", "-g", "-o", f"{prefix}-{name}.data",
                        "-p", ",".join(str(p) for p in tree(pid)), "--", "sleep", str(seconds)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        time.sleep(seconds)
    c1, th1, dt = cpu_by_kind(pid), cpu_by_thread(pid), time.time() - t0
    if js:
        profile = shell.call("Profiler.stop")["profile"]
        with open(f"{js}-{name}.cpuprofile", "w") as f:
            json.dump(profile, f)
        print_costliest(profile, name)
    parts = {k: (c1.get(k, 0) - c0.get(k, 0)) / dt for k in c1}
    threads = {k: (th1.get(k, 0) - th0.get(k, 0)) / dt for k in th1}
    cpu = sum(v for k, v in parts.items() if k != "share thread")
    fps = (inbound(peer, "video")["frames"] - f0) / (time.time() - t0)
    got = inbound(peer, "video")
    o1 = shell.eval(OUTBOUND)
    enc = {"codec": o1["codec"], "size": f"{o1['width']}x{o1['height']}",
           "fps": (o1["encoded"] - o0["encoded"]) / dt,
           "ms": 1000 * (o1["encodeSeconds"] - o0["encodeSeconds"]) / max(1, o1["encoded"] - o0["encoded"]),
           "layers": ", ".join(sorted(o1["layers"]))}
    ages = shell.eval("window.__ages ? window.__ages.slice() : []")
    click(shell, "stage-share")
    wait_for(lambda: not present(shell, f"stream-button-{me}"), timeout=20, what="share stopped")
    return cpu, fps, got, ages, parts, threads, enc


def main():
    seconds = int(sys.argv[1]) if len(sys.argv) > 1 else 60
    pattern = {"still": "quad", "partial": "partial"}.get(sys.argv[2] if len(sys.argv) > 2 else "", "moving")
    codec = sys.argv[3] if len(sys.argv) > 3 else None  # else the picker's default
    native_only = os.environ.get("QORVEL_BENCH_NATIVE_ONLY") == "1"
    call = CallFixture("run")
    call.setUp()
    try:
        env = call.session.env
        call.procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL))
        wait_for(lambda: "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                                       capture_output=True, text=True).stdout, what="openbox")
        call.program = Program(call.session, env={
            "QTWEBENGINE_CHROMIUM_FLAGS": "--use-fake-device-for-media-stream --use-fake-ui-for-media-stream"})
        shell = call.program.page("index.html")
        shell.call("Page.enable")
        for script in (RECORD_PEERS, FRAME_AGES):
            shell.call("Page.addScriptToEvaluateOnNewDocument", source=script)
        shell.call("Page.reload")
        time.sleep(1)
        shell.close()
        shell = call.program.page("index.html")
        wait_for(lambda: shell.eval("!!window.__pcs && !!window.__ages && !!window.__QORVEL_IPC__"),
                 what="shell page with the recorders")
        sign_in(shell, call.names[0])
        peer = call.start_peer()
        call.join(shell)
        call.join(peer)

        # A 1920x1080 window repainting itself, in front of the shell: both captures see it.
        win = subprocess.Popen([TEST_WINDOW, "Benchmark — قياس", "1920", "1080", "qorvel-bench", "000000", pattern],
                               env=env, stdout=subprocess.PIPE, text=True)
        call.procs.append(win)
        wid = int(win.stdout.readline().strip(), 16)
        win.stdout.close()
        time.sleep(0.5)
        fullscreen(env, wid)
        time.sleep(0.5)

        go_live(call, shell, codec, wid)
        runs = {"native": measure(call, shell, peer, seconds, "native") + (load(),)}
        if not native_only:
            # The same share through the engine's own capture of the whole screen.
            shell.eval("window.MediaStreamTrackGenerator = undefined; true")
            go_live(call, shell, codec)
            runs["engine"] = measure(call, shell, peer, seconds, "engine") + (load(),)

        ages = sorted(runs["native"][3])
        if ages:
            print(f"capture to the page's VideoFrame: median {statistics.median(ages):.1f} ms, "
                  f"p95 {ages[int(len(ages) * 0.95)]:.1f} ms, max {ages[-1]:.1f} ms over {len(ages)} frames "
                  f"(frame interval 33.3 ms)")
        print("window content: " + {"quad": "still", "partial": "a box of a sixth of each side repainted 30 times a second",
                                     "moving": "repainted 30 times a second"}[pattern])
        what = {"native": "native share of the window", "engine": "engine's whole-screen capture"}
        for name, (cpu, fps, got, _, parts, threads, enc, at) in runs.items():
            print(f"{what[name]}, {seconds} s: shell tree {cpu * 100:.0f}% of a core, {cpu * 1000 / max(fps, 1e-9):.1f} ms "
                  f"CPU per frame received, peer receives {got['width']}x{got['height']} at {fps:.1f} fps ({at})")
            print(f"  sends {enc['codec']} {enc['size']}: {enc['fps']:.1f} frames encoded a second, "
                  f"{enc['ms']:.1f} ms encoder time each; layers (rid size@fps): {enc['layers']}")
            print("  by process: " + ", ".join(f"{k} {v * 100:.0f}%" for k, v in sorted(parts.items())))
            top = sorted(((v, k) for k, v in threads.items() if v >= 0.01), reverse=True)[:16]
            print("  busiest threads: " + ", ".join(f"{k[0]}/{k[1]} {v * 100:.0f}%" for v, k in top))
        if "engine" in runs:
            print(f"CPU ratio native / engine: {runs['native'][0] / runs['engine'][0]:.2f}")
        shell.close()
    finally:
        call.doCleanups()


if __name__ == "__main__":
    main()
