"""What the shell tests and benchmarks share: the local service at the page's
built-in origin, its control routes, the page's form fields, and an unlocked
keyring for saving the session."""
import json
import os
import socket
import subprocess
import urllib.request

from harness import wait_for

SERVICE = "http://127.0.0.1:8080"  # the origin built into the page


def port_in_use(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def control(method, path, body=None, timeout=10):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(SERVICE + "/__control" + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"} if data else {})
    with urllib.request.urlopen(req, timeout=timeout) as r:
        text = r.read()
        return json.loads(text) if text else None


def fill(page, testid, value):
    page.eval("""(() => {
        const el = document.querySelector('[data-testid=%s]');
        const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set;
        setter.call(el, %s);
        el.dispatchEvent(new Event('input', {bubbles: true}));
        el.dispatchEvent(new Event('change', {bubbles: true}));
        return true; })()""" % (testid, json.dumps(value)))


def click(page, testid, timeout=10):
    """Clicks the element once it is drawn, as a user would (views that load on first use, such
    as the settings' tabs, come a moment after what opened them)."""
    wait_for(lambda: present(page, testid), timeout=timeout, what=f"[data-testid={testid}] on the page")
    page.eval("document.querySelector('[data-testid=%s]').click(); true" % testid)


def present(page, testid):
    return page.eval("!!document.querySelector('[data-testid=%s]')" % testid)


def unlocked_keyring(session):
    """An unlocked keyring on the session's private bus, so saving the session prompts nobody
    (a keyring the bus starts itself may ask for a password on a display nobody sees, and the
    program waits for that answer)."""
    runtime = os.path.join(session.env["HOME"], "run")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    session.env["XDG_RUNTIME_DIR"] = runtime
    keyring = subprocess.Popen(["gnome-keyring-daemon", "--unlock", "--foreground", "--components=secrets"],
                               env=session.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    keyring.stdin.write(b"smoke")
    keyring.stdin.close()
    wait_for(lambda: "true" in subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
         "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
        env=session.env, capture_output=True, text=True).stdout, what="keyring")
    return keyring
