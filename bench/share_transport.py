#!/usr/bin/env python3
"""How much of the shell's process tree it costs to carry raw 1920x1080 I420 pictures (3.1 MB each, 30 a
second) into the page, by way in (benchmark, not a test): a WebSocket read on the page's main thread, the
same with each message made into a VideoFrame, the same socket read in a dedicated worker, and a streamed
fetch put together into one kept buffer and made into VideoFrames. The pictures come from a plain loopback
server in this script (outside the tree), so only the engine's side is measured; the page's policy is set
aside for the script's port.
Usage: bash scripts/with-session.sh /usr/bin/python3 bench/share_transport.py [seconds]"""
import base64
import hashlib
import os
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "shell"))
from harness import Program, Session, wait_for  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from proctree import tree  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
W, H = 1920, 1080
PICTURE = struct.pack("<IIQ", W, H, 0) + os.urandom(W * H * 3 // 2)

# Each way in counts the pictures it has whole in window.__n.
WAYS = {
    "socket, main thread": ("ws", """(() => { const ws = new WebSocket('ws://127.0.0.1:%d/'); ws.binaryType = 'arraybuffer';
      window.__n = 0; ws.onmessage = () => { window.__n++; }; window.__stop = () => ws.close(); })()"""),
    "socket + VideoFrame, main thread": ("ws", """(() => { const ws = new WebSocket('ws://127.0.0.1:%d/');
      ws.binaryType = 'arraybuffer'; window.__n = 0;
      ws.onmessage = (e) => { window.__n++; new VideoFrame(new Uint8Array(e.data, 16), {format: 'I420',
        codedWidth: 1920, codedHeight: 1080, timestamp: window.__n * 33333}).close(); };
      window.__stop = () => ws.close(); })()"""),
    "socket, dedicated worker": ("ws", """(() => { const src = `const ws = new WebSocket('ws://127.0.0.1:%d/');
      ws.binaryType = 'arraybuffer'; let n = 0; ws.onmessage = () => { if (++n %% 10 === 0) postMessage(n); };`;
      const w = new Worker(URL.createObjectURL(new Blob([src]))); window.__n = 0;
      w.onmessage = (e) => { window.__n = e.data; }; window.__stop = () => w.terminate(); })()"""),
    "streamed fetch + kept buffer + VideoFrame": ("http", """(() => { window.__n = 0; const ctl = new AbortController();
      window.__stop = () => ctl.abort();
      (async () => { const r = await fetch('http://127.0.0.1:%d/', {signal: ctl.signal}); const rd = r.body.getReader();
        const size = 16 + 1920 * 1080 * 3 / 2, buf = new Uint8Array(size); let at = 0;
        for (;;) { const {value, done} = await rd.read(); if (done) break;
          for (let off = 0; off < value.byteLength;) { const n = Math.min(size - at, value.byteLength - off);
            buf.set(value.subarray(off, off + n), at); at += n; off += n;
            if (at === size) { at = 0; window.__n++; new VideoFrame(buf.subarray(16), {format: 'I420',
              codedWidth: 1920, codedHeight: 1080, timestamp: window.__n * 33333}).close(); } } } })().catch(() => {}); })()"""),
}


def serve(kind, sock):
    """One client: a WebSocket or a plain streamed response, a picture every 1/30 s until it goes."""
    conn, _ = sock.accept()
    req = b""
    while b"\r\n\r\n" not in req:
        req += conn.recv(65536)
    if kind == "ws":
        key = [ln.split(b":", 1)[1].strip() for ln in req.split(b"\r\n") if ln.lower().startswith(b"sec-websocket-key")][0]
        accept = base64.b64encode(hashlib.sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
        conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
        message = b"\x82\x7f" + struct.pack(">Q", len(PICTURE)) + PICTURE
    else:
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nAccess-Control-Allow-Origin: *\r\n"
                     b"Cache-Control: no-store\r\nConnection: close\r\n\r\n")
        message = PICTURE
    due = time.time()
    try:
        while True:
            conn.sendall(message)
            due += 1 / 30
            time.sleep(max(0.0, due - time.time()))
    except OSError:
        pass
    finally:
        conn.close()


def cpu(pid):
    out = {}
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/cmdline", "rb") as f:
                where = "renderer" if b"--type=renderer" in f.read() else "shell" if p == pid else "helper"
            for t in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{t}/comm") as f:
                    name = f.read().strip()
                with open(f"/proc/{p}/task/{t}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                out[(where, name)] = out.get((where, name), 0) + (int(fields[11]) + int(fields[12])) / TICK
        except OSError:
            pass
    return out


def main():
    seconds = int(sys.argv[1]) if len(sys.argv) > 1 else 15
    session = Session()
    program = Program(session)
    try:
        page = program.page("index.html")
        page.call("Page.setBypassCSP", enabled=True)
        page.call("Page.reload")
        time.sleep(3)
        page.close()
        page = program.page("index.html")
        for name, (kind, script) in WAYS.items():
            sock = socket.socket()
            sock.bind(("127.0.0.1", 0))
            sock.listen(1)
            threading.Thread(target=serve, args=(kind, sock), daemon=True).start()
            page.eval(script % sock.getsockname()[1] + "; true")
            wait_for(lambda: page.eval("window.__n") > 30, what=f"pictures by {name}")
            time.sleep(1)
            n0, c0, t0 = page.eval("window.__n"), cpu(program.proc.pid), time.time()
            time.sleep(seconds)
            n1, c1, dt = page.eval("window.__n"), cpu(program.proc.pid), time.time() - t0
            page.eval("window.__stop(); true")
            sock.close()
            used = {k: (c1.get(k, 0) - c0.get(k, 0)) / dt for k in c1}
            total = sum(used.values())
            fps = (n1 - n0) / dt
            top = sorted(((v, k) for k, v in used.items() if v >= 0.01), reverse=True)[:6]
            print(f"{name}: {fps:.1f} pictures/s, tree {total * 100:.0f}% of a core, "
                  f"{total * 1000 / max(fps, 1e-9):.1f} ms CPU a picture (load average {os.getloadavg()[0]:.2f})")
            print("  " + ", ".join(f"{k[0]}/{k[1]} {v * 100:.0f}%" for v, k in top))
            time.sleep(2)
    finally:
        program.stop()
        session.close()


if __name__ == "__main__":
    main()
