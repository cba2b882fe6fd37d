"""Runs the real program under a private X display and session bus, and
talks to its page over the remote-debugging port (test only)."""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import websocket

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Flags of every engine a test starts (the shell's and the peers' Chromium): WebRTC
# shows the host's own addresses as they are, not as mDNS names that the media
# server cannot resolve.
ENGINE_FLAGS = ("--disable-features=WebRtcHideLocalIpsWithMdns",)
# The address the media server announces: the private network's own (scripts/private-net.sh).
NODE_IP = os.environ.get("QORVEL_NODE_IP", "127.0.0.1")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout=20.0, interval=0.1, what="condition"):
    end = time.time() + timeout
    last = None
    while time.time() < end:
        try:
            last = predicate()
            if last:
                return last
        except Exception as e:  # noqa: BLE001 - retried until the deadline
            last = e
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what} (last: {last!r})")


class Session:
    """A private Xvfb display and D-Bus session bus."""

    def __init__(self, width=1920, height=1080):
        self.tmp = tempfile.mkdtemp(prefix="qorvel-e2e-")
        # Xvfb picks a free display number itself and writes it to the pipe.
        rd, wr = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(wr), "-screen", "0", f"{width}x{height}x24",
                                      "-nolisten", "tcp"], pass_fds=(wr,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(wr)
        with os.fdopen(rd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"
        self.dbus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.bus_address = self.dbus.stdout.readline().strip()
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "QT_QPA_PLATFORM": "xcb",
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, ".local/share"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        })
        self.env.pop("QORVEL_LOG", None)
        if os.geteuid() == 0:
            self.env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"

    def close(self):
        for p in (self.dbus, self.xvfb):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        self.dbus.stdout.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


class Program:
    def __init__(self, session, exe=None, env=None, args=(), debug_port=True):
        self.session = session
        self.exe = exe or os.environ.get("QORVEL_EXE") or os.path.join(ROOT, "build", "qorvel")
        e = dict(session.env)
        if env:
            e.update(env)
        e["QTWEBENGINE_CHROMIUM_FLAGS"] = " ".join([e.get("QTWEBENGINE_CHROMIUM_FLAGS", ""), *ENGINE_FLAGS]).strip()
        self.port = free_port() if debug_port else None
        if self.port:
            e["QTWEBENGINE_REMOTE_DEBUGGING"] = f"127.0.0.1:{self.port}"
        self.out = open(os.path.join(session.tmp, f"stdout-{time.time_ns()}"), "w+b")
        self.err = open(os.path.join(session.tmp, f"stderr-{time.time_ns()}"), "w+b")
        self.proc = subprocess.Popen([self.exe, *args], env=e, stdout=self.out, stderr=self.err,
                                     start_new_session=True)

    def stdout_lines(self):
        self.out.flush()
        with open(self.out.name, "rb") as f:
            return f.read().decode("utf-8", "replace").splitlines()

    def stderr_text(self):
        with open(self.err.name, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def alive(self):
        return self.proc.poll() is None

    def wait(self, timeout=20):
        return self.proc.wait(timeout)

    def stop(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
                self.proc.wait(10)
            except (subprocess.TimeoutExpired, ProcessLookupError):
                try:
                    os.killpg(self.proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.proc.wait(10)
        self.out.close()
        self.err.close()

    # --- X11 ---------------------------------------------------------------
    def x(self, *cmd):
        return subprocess.run(cmd, env=self.session.env, capture_output=True, text=True, timeout=10).stdout

    def window_id(self, title):
        def find():
            for line in self.x("xwininfo", "-root", "-tree").splitlines():
                if f'"{title}"' in line:
                    return line.split()[0]
            return None
        return wait_for(find, what=f"window {title!r}")

    def map_state(self, wid):
        for line in self.x("xwininfo", "-id", wid).splitlines():
            if "Map State:" in line:
                return line.split(":", 1)[1].strip()
        return None

    # --- page --------------------------------------------------------------
    def page(self, url_part="", timeout=30):
        def target():
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json", timeout=2) as r:
                for t in json.load(r):
                    if t.get("type") == "page" and url_part in t.get("url", ""):
                        return t
            return None
        try:
            t = wait_for(target, timeout=timeout, what=f"page {url_part!r}")
        except AssertionError as e:
            # Why the page is not there: the program's state and its last words.
            state = "running" if self.alive() else f"ended with {self.proc.poll()}"
            tail = self.stderr_text()[-1500:]
            raise AssertionError(f"{e}; the program is {state} (debugging port {self.port}); its error output ends: {tail!r}") from None
        return Cdp(t["webSocketDebuggerUrl"])


def key_in_window(env, window, key):
    """Sends a key press and release to one window. The window may close on the press (a dialog's
    default button), and xdotool then stops before the release: the display keeps the key down and
    repeats it into whatever window has the focus next. The release is sent again to the display."""
    subprocess.run(["xdotool", "key", "--window", window, key], env=env, stderr=subprocess.DEVNULL)
    subprocess.run(["xdotool", "keyup", key], env=env, stderr=subprocess.DEVNULL)


def keys_down(env):
    """The keycodes the display holds down."""
    from Xlib import display  # python3-xlib, only where a test asks
    d = display.Display(env["DISPLAY"])
    try:
        keymap = d.query_keymap()
    finally:
        d.close()
    return [i * 8 + bit for i, byte in enumerate(keymap) for bit in range(8) if byte & (1 << bit)]


def answer_share_question(session, key="Return", timeout=30):
    """Answers the program's share consent dialog ("Share screen") with a key
    (Return: yes, Escape: no) from a thread; join() the returned thread."""
    def run():
        def dialog():
            return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Share screen"],
                                  env=session.env, capture_output=True, text=True).stdout.split()
        try:
            for w in wait_for(dialog, timeout=timeout, what="consent dialog"):
                key_in_window(session.env, w, key)
        except AssertionError:
            pass
    t = threading.Thread(target=run, daemon=True)
    t.start()
    return t


# The program registers its widgets with the session's accessibility bus (AT-SPI) only when asked.
ACCESSIBILITY_ENV = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}
A11Y_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

# Prints, as JSON, the first top-level window of the program whose accessible name contains argv[1]:
# each node's role, name, screen rectangle and children.
_ACCESSIBLE_WINDOW = r"""
import json, sys
import pyatspi

def node(acc, depth=0):
    try:
        e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        box = {"x": e.x, "y": e.y, "width": e.width, "height": e.height}
    except Exception:
        box = {}
    kids = [acc.getChildAtIndex(i) for i in range(acc.childCount)] if depth < 12 else []
    return {"role": acc.getRoleName(), "name": acc.name or "", **box,
            "children": [node(k, depth + 1) for k in kids if k is not None]}

desktop = pyatspi.Registry.getDesktop(0)
for app in (desktop.getChildAtIndex(i) for i in range(desktop.childCount)):
    for win in (app.getChildAtIndex(j) for j in range(app.childCount if app else 0)):
        if win is not None and sys.argv[1] in (win.name or ""):
            print(json.dumps(node(win)))
            sys.exit(0)
print("null")
"""


def start_accessibility_bus(session):
    """Starts the session's accessibility bus, through which a test reads the program's own Qt
    dialogs (run the program with ACCESSIBILITY_ENV); returns its process."""
    if not os.access(A11Y_LAUNCHER, os.X_OK):
        raise AssertionError(f"{A11Y_LAUNCHER} is missing (Debian package at-spi2-core, deps/core.apt)")
    proc = subprocess.Popen([A11Y_LAUNCHER, "--launch-immediately"], env=session.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: "unix:" in subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
        env=session.env, capture_output=True, text=True, timeout=5).stdout, what="accessibility bus")
    return proc


def accessible_window(session, name_part, timeout=20):
    """The program's window whose accessible name contains name_part, as nested dicts
    (role, name, x, y, width, height, children), read over the accessibility bus."""
    def read():
        out = subprocess.run([sys.executable, "-c", _ACCESSIBLE_WINDOW, name_part], env=session.env,
                             capture_output=True, text=True, timeout=30)
        if "No module named 'pyatspi'" in out.stderr:
            raise AssertionError("pyatspi is missing (Debian package python3-pyatspi, deps/core.apt)")
        return json.loads(out.stdout) if out.stdout.strip() else None
    return wait_for(read, timeout=timeout, what=f"accessible window {name_part!r}")


def accessible_nodes(tree, role=None):
    """Every node of an accessible tree, depth first (only those of a role when given)."""
    out = [tree] if role is None or tree.get("role") == role else []
    for child in tree.get("children", []):
        out += accessible_nodes(child, role)
    return out


class Cdp:
    def __init__(self, ws_url):
        self.ws = websocket.create_connection(ws_url, timeout=30, suppress_origin=True)
        self.next_id = 0
        self.events = []

    def call(self, method, **params):
        self.next_id += 1
        mid = self.next_id
        self.ws.send(json.dumps({"id": mid, "method": method, "params": params}))
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get("id") == mid:
                if "error" in msg:
                    raise RuntimeError(msg["error"])
                return msg.get("result", {})
            self.events.append(msg)

    def eval(self, expression, await_promise=True):
        r = self.call("Runtime.evaluate", expression=expression, awaitPromise=await_promise, returnByValue=True)
        if "exceptionDetails" in r:
            raise RuntimeError(r["exceptionDetails"].get("exception", {}).get("description") or r["exceptionDetails"])
        return r["result"].get("value")

    def invoke(self, name, args=None):
        """Calls the bridge; returns ("ok", value) or ("err", text)."""
        expr = ("window.__QORVEL_IPC__.invoke(%s, %s).then(v => ['ok', v], e => ['err', e])"
                % (json.dumps(name), json.dumps(args if args is not None else {})))
        return tuple(self.eval(expr))

    def close(self):
        self.ws.close()
