#!/usr/bin/env python3
"""install_update end to end: local HTTPS and HTTP servers on 127.0.0.1, the
real curl, the real digest, a real installer that leaves a marker, and the
process ending with code 0 about 500 ms after the reply."""
import hashlib
import http.server
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time

probe = sys.argv[1]
work = tempfile.mkdtemp(prefix="qorvel-update-test-")
run_dir = os.path.join(work, "run")
os.mkdir(run_dir, 0o700)
marker = os.path.join(work, "installed.marker")
installer = f"#!/bin/sh\necho installed > '{marker}'\n".encode()
digest = hashlib.sha256(installer).hexdigest()
target = os.path.join(run_dir, "Qorvel-AutoUpdate-Setup")

cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
               check=True, capture_output=True)

requests = []
ports = {}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        requests.append(self.path)
        if self.path == "/installer":
            self.send_response(200)
            self.send_header("Content-Length", str(len(installer)))
            self.end_headers()
            self.wfile.write(installer)
        elif self.path == "/to-plain-http":
            self.send_response(302)
            self.send_header("Location", f"http://127.0.0.1:{ports['http']}/installer")
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.send_error(404)

    def log_message(self, *args):
        pass


def serve(tls):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


https_server, http_server = serve(True), serve(False)
ports["https"], ports["http"] = https_server.server_address[1], http_server.server_address[1]
https_base = f"https://127.0.0.1:{ports['https']}"
http_base = f"http://127.0.0.1:{ports['http']}"
env = dict(os.environ, XDG_RUNTIME_DIR=run_dir, CURL_CA_BUNDLE=cert, SSL_CERT_FILE=cert)
for proxy in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"):
    env.pop(proxy, None)
env["NO_PROXY"] = env["no_proxy"] = "127.0.0.1"

failures = []


def check(label, cond, detail="", always=False):
    print(("ok   " if cond else "FAIL ") + label + (f": {detail}" if detail and (always or not cond) else ""))
    if not cond:
        failures.append(label)


def run_probe(url, sha, trusted=None, run_env=None):
    """Returns (reply, exit code, (seconds from the call to exit, seconds from the reply to exit))."""
    args = [probe, url, sha] + ([trusted] if trusted else [])
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, env=run_env or env)
    reply = json.loads(proc.stdout.readline())
    code = proc.wait(timeout=30)
    ended = time.monotonic()
    gaps = (ended - reply.pop("startedNs") / 1e9, ended - reply.pop("monotonicNs") / 1e9)
    return reply, code, gaps


def reset():
    for path in (target, marker):
        if os.path.exists(path):
            os.remove(path)
    requests.clear()


bad = "0" * 64
spaced_upper = "  " + digest.upper() + "\r\n"

reset()
reply, code, _ = run_probe(f"{http_base}/installer", digest)
check("plain http without a trusted origin is rejected",
      reply == {"ok": False, "error": "insecure update URL rejected: HTTPS or trusted VPS origin is required"}
      and code == 1 and not requests, reply)

reset()
reply, code, _ = run_probe(f"{https_base}/installer", "-")
check("absent digest is rejected", reply.get("error") == "missing or invalid expected SHA-256 checksum for update installer"
      and not requests, reply)

reset()
with open(target, "wb") as f:
    f.write(b"earlier")
no_curl = dict(env, PATH=os.path.join(work, "empty-path"))
reply, code, _ = run_probe(f"{https_base}/installer", digest, run_env=no_curl)
check("curl that cannot be started: the system's text after the prefix",
      reply.get("error") == "failed to execute curl.exe for update download: No such file or directory", reply)
with open(target, "rb") as f:
    check("installer file not touched when curl cannot start", f.read() == b"earlier")

reset()
reply, code, _ = run_probe(f"{http_base}/missing", digest, trusted=http_base + "/")
check("HTTP error status fails the download",
      reply.get("error", "").startswith("update download failed: curl: (22)") and "404" in reply.get("error", "")
      and reply["error"].endswith("\n"), reply)
check("no installer after an HTTP error", not os.path.exists(target))

for label, url, trusted in (("https link", f"{https_base}/inst[1-50].sh", None),
                            ("trusted origin", f"{http_base}/inst{{a,b,c}}.sh", http_base + "/")):
    reset()
    reply, code, _ = run_probe(url, digest, trusted)
    check(f"{label}: brackets and braces in a link make one request, not a pattern",
          len(requests) == 1 and reply.get("error", "").startswith("update download failed: "), requests)

reset()
reply, code, _ = run_probe(f"{http_base}/installer", bad, trusted=http_base + "/")
check("digest mismatch names both digests",
      reply.get("error") == f"installer SHA-256 mismatch (expected {bad}, got {digest})", reply)
check("no installer after a mismatch", not os.path.exists(target) and not os.path.exists(marker))

reset()
reply, code, _ = run_probe(f"{https_base}/to-plain-http", digest)
check("secure link may not redirect to plain http",
      reply.get("error", "").startswith("update download failed: ") and "/installer" not in requests, reply.get("error", "").strip(), always=True)
check("no installer after a refused redirect", not os.path.exists(target))

for label, url, trusted in (("https link", f"{https_base}/installer", None),
                            ("trusted origin", f"{http_base}/installer", http_base + "/")):
    reset()
    reply, code, (since_call, since_reply) = run_probe(url, spaced_upper, trusted)
    check(f"{label}: good installer replies null", reply == {"ok": True}, reply)
    # The exit timer (500 ms) starts within the call, so the end comes at
    # least 500 ms after the call began; code 0 is the timer's exit (the probe
    # itself ends with 3 after 10 s).
    check(f"{label}: process ends with code 0 about 500 ms after the reply",
          code == 0 and since_call >= 0.5 and since_reply < 9.0,
          f"code {code}, {since_reply:.3f} s after the reply", always=True)
    for _ in range(300):  # the installer runs detached: up to 30 s on a busy machine
        if os.path.exists(marker):
            break
        time.sleep(0.1)
    check(f"{label}: installer ran", os.path.exists(marker))
    check(f"{label}: installer kept, executable for the user only",
          os.path.exists(target) and (os.stat(target).st_mode & 0o777) == 0o700)

https_server.shutdown()
http_server.shutdown()
subprocess.run(["rm", "-rf", work])
print("installer integration passed" if not failures else f"installer integration: {len(failures)} failed")
sys.exit(1 if failures else 0)
