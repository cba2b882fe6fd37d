#!/usr/bin/env python3
"""Instant-clip benchmark of the real program (not a test): save_instant_clip
called from the page on a 1920x1080 Xvfb screen, timed in the page (capture,
encode, file, Base64, reply and transfer), on an ordinary screen (the
program's own window) and on a busy one (a photo-like picture and text drawn
by Debian's Chromium in kiosk mode over the whole screen).

The command's own time is read from the program's debug log, so the transfer
(dispatcher to resolved promise) is the page's time minus the command's.

Usage: /usr/bin/python3 bench/clip.py [runs] [--keep DIR]
  --keep DIR  copies one clip of each screen into DIR (input for
              QORVEL_PNG_FRAMES of build/bench/image_png_bench)."""
import glob
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "shell"))
from harness import Program, Session, wait_for  # noqa: E402

# Fractal value noise in colour (a photo's texture at every scale) with a
# column of text over it.
BUSY_PAGE = """<!doctype html><html><body style="margin:0;overflow:hidden;background:#000">
<canvas id=c width=1920 height=1080 style="position:fixed;left:0;top:0"></canvas>
<div id=t style="position:fixed;left:40px;top:40px;width:560px;color:#fff;font:15px sans-serif;
 text-shadow:0 0 2px #000"></div>
<script>
const W = 1920, H = 1080, c = document.getElementById('c').getContext('2d');
const img = c.createImageData(W, H), d = img.data;
let seed = 1; const rnd = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff;
function grid(n) { const g = new Float32Array((n + 1) * (n + 1)); for (let i = 0; i < g.length; i++) g[i] = rnd(); return g; }
const octaves = [4, 16, 64, 256, 960].map(n => ({ n, g: [grid(n), grid(n), grid(n)] }));
for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) {
  const o = (y * W + x) * 4;
  for (let ch = 0; ch < 3; ch++) {
    let v = 0, amp = 0.5;
    for (const { n, g } of octaves) {
      const fx = x / W * n, fy = y / H * n, ix = fx | 0, iy = fy | 0, tx = fx - ix, ty = fy - iy, r = n + 1, a = g[ch];
      const top = a[iy * r + ix] * (1 - tx) + a[iy * r + ix + 1] * tx;
      const bot = a[(iy + 1) * r + ix] * (1 - tx) + a[(iy + 1) * r + ix + 1] * tx;
      v += amp * (top * (1 - ty) + bot * ty); amp *= 0.55;
    }
    d[o + ch] = Math.min(255, v * 300);
  }
  d[o + 3] = 255;
}
c.putImageData(img, 0, 0);
document.getElementById('t').textContent = 'Lorem ipsum dolor sit amet, consectetur adipiscing elit. '.repeat(60);
document.title = 'busy-ready';
</script></body></html>"""

CLIP = """(async () => {
  const t = performance.now();
  const r = await window.__QORVEL_IPC__.invoke('save_instant_clip', {});
  return [performance.now() - t, r.sizeBytes, r.dataUrl.length, r.filePath];
})()"""


def command_times(program):
    out = []
    for line in program.stdout_lines():
        try:
            rec = json.loads(line)
        except ValueError:
            continue
        msg = rec.get("fields", {}).get("message", "") if isinstance(rec.get("fields"), dict) else ""
        msg = msg or rec.get("message", "")
        if msg.startswith("command save_instant_clip took "):
            out.append(float(msg.split()[3]))
    return out


def busy_screen(session):
    tmp = tempfile.mkdtemp(prefix="qorvel-busy-", dir=session.tmp)
    page = os.path.join(tmp, "busy.html")
    with open(page, "w") as f:
        f.write(BUSY_PAGE)
    args = ["chromium", "--kiosk", "--no-first-run", "--no-default-browser-check", "--disable-gpu",
            f"--user-data-dir={tmp}/profile", "--window-position=0,0", "--window-size=1920,1080",
            f"file://{page}"]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    proc = subprocess.Popen(args, env=session.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)

    def ready():
        out = subprocess.run(["xdotool", "search", "--name", "busy-ready"], env=session.env,
                             capture_output=True, text=True).stdout
        return out.strip()
    wait_for(ready, timeout=60, what="busy page")
    time.sleep(1.0)
    return proc


def measure(page, program, runs):
    page.eval(CLIP)  # warm-up: first capture opens the X connection and fonts
    before = len(command_times(program))
    totals, size, path = [], 0, ""
    for _ in range(runs):
        total, size, _, path = page.eval(CLIP)
        totals.append(total)
    cmds = command_times(program)[before:]
    return totals, cmds, size, path


def report(name, totals, cmds, size):
    line = f"{name}: page {statistics.median(totals):.1f} ms (min {min(totals):.1f}, max {max(totals):.1f})"
    if len(cmds) == len(totals):
        transfer = [t - c for t, c in zip(totals, cmds)]
        line += (f"; command {statistics.median(cmds):.1f} ms; transfer {statistics.median(transfer):.1f} ms"
                 f" (min {min(transfer):.1f})")
    print(f"{line}; PNG {size} bytes; n={len(totals)}")


def main():
    argv = sys.argv[1:]
    keep = None
    if "--keep" in argv:
        i = argv.index("--keep")
        keep = argv[i + 1]
        del argv[i:i + 2]
    runs = int(argv[0]) if argv else 7
    session = Session()
    busy = None
    try:
        program = Program(session, env={"QORVEL_LOG": "qorvel::commands=debug,info"})
        page = program.page("index.html", timeout=60)
        wait_for(lambda: page.eval("!!document.querySelector('[data-testid=auth-screen]')"), timeout=60)
        time.sleep(0.5)
        for name in ("ordinary", "busy"):
            if name == "busy":
                busy = busy_screen(session)
            totals, cmds, size, path = measure(page, program, runs)
            report(f"{name} screen", totals, cmds, size)
            if keep:
                os.makedirs(keep, exist_ok=True)
                shutil.copy(path, os.path.join(keep, f"{name}.png"))
        page.close()
        program.stop()
        print("clips:", len(glob.glob(os.path.join(session.tmp, "home", "Videos", "Qorvel_Clips", "*.png"))))
    finally:
        if busy and busy.poll() is None:
            os.killpg(busy.pid, 15)
            busy.wait(10)
        session.close()


if __name__ == "__main__":
    main()
