#!/usr/bin/env python3
"""Runs notify_once against a small org.freedesktop.Notifications server on a
private session bus and checks what arrived."""
import os
import subprocess
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NOTIFY_ONCE = sys.argv[1]


def private_bus():
    daemon = subprocess.Popen(
        ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
        stdout=subprocess.PIPE, text=True)
    address = daemon.stdout.readline().strip()
    if not address:
        raise SystemExit("dbus-daemon gave no address")
    return daemon, address


class Server(dbus.service.Object):
    def __init__(self, bus, caps):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.caps = caps
        self.calls = []

    @dbus.service.method("org.freedesktop.Notifications", in_signature="", out_signature="as")
    def GetCapabilities(self):
        return self.caps

    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.calls.append({"app_name": str(app_name), "summary": str(summary), "body": str(body),
                           "hints": {str(k): str(v) for k, v in hints.items()}, "timeout": int(timeout)})
        return len(self.calls)

    @dbus.service.method("org.freedesktop.Notifications", in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("qorvel-test", "qorvel", "1", "1.2")


def run_client(address, title, body):
    """Runs notify_once while the main loop serves; returns (rc, stderr)."""
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)
    proc = subprocess.Popen([NOTIFY_ONCE, title, body], env=env, stderr=subprocess.PIPE, text=True)
    loop = GLib.MainLoop()
    result = {}

    def poll():
        if proc.poll() is None:
            return True
        result["rc"] = proc.returncode
        result["err"] = proc.stderr.read()
        loop.quit()
        return False

    GLib.timeout_add(20, poll)
    GLib.timeout_add_seconds(30, loop.quit)
    loop.run()
    if "rc" not in result:
        proc.kill()
        raise SystemExit("notify_once hung")
    return result["rc"], result["err"]


failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def main():
    DBusGMainLoop(set_as_default=True)
    daemon, address = private_bus()
    try:
        # No server on the bus: a failure with the bus's text.
        rc, err = run_client(address, "t", "b")
        check(rc == 1 and "org.freedesktop.Notifications" in err, f"no server: rc={rc} err={err!r}")

        bus = dbus.bus.BusConnection(address)
        name = dbus.service.BusName("org.freedesktop.Notifications", bus)
        cases = [
            # caps, title, body, expected body
            (["body"], "لقطة لعب فورية 🎬", "تم حفظ اللقطة بنجاح: Qorvel_Clip_1.png",
             "تم حفظ اللقطة بنجاح: Qorvel_Clip_1.png"),
            (["body"], "", "", ""),
            (["body"], "<b>t</b>", "a <i>b</i> & c", "a <i>b</i> & c"),
            (["body", "body-markup"], "<b>t</b>", "a <i>b</i> & c", "a &lt;i&gt;b&lt;/i&gt; &amp; c"),
            # Huge texts are cut, between characters, before any escaping.
            (["body"], "ع" * 50_000, "ب" * 50_000, "ب" * 1000 + "…"),
            (["body", "body-markup"], "t", "&" * 100_000, "&amp;" * 1000 + "…"),
        ]
        for caps, title, body, want in cases:
            want_title = title if len(title) <= 200 else title[:200] + "…"
            server = Server(bus, caps)
            rc, err = run_client(address, title, body)
            check(rc == 0, f"notify failed: {err!r}")
            check(len(server.calls) == 1, f"calls: {server.calls}")
            if server.calls:
                c = server.calls[0]
                check(c["app_name"] == "Qorvel", f"app name {c['app_name']!r}")
                check(c["summary"] == want_title, f"summary {c['summary'][:40]!r}… != {want_title[:40]!r}…")
                check(c["body"] == want, f"body {c['body'][:40]!r}… ({len(c['body'])}) != {want[:40]!r}… ({len(want)})")
                check(c["hints"].get("desktop-entry") == "com.qorvel.desktop", f"hints {c['hints']}")
            server.remove_from_connection()
        del name
    finally:
        daemon.terminate()
        daemon.wait()
    if failures:
        sys.exit(1)
    print("notifications: all cases passed")


main()
