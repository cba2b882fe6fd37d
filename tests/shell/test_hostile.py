"""The real program under hostile input from its own page: deep and huge
messages on the raw channel object, huge values echoed in errors, navigation
away from the app, pop-ups and unrequested browser launches. Each case must
leave the program running and answer with a clear error."""
import json
import os
import stat
import subprocess
import sys
import threading
import time
import unittest
import urllib.request

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

sys.path.insert(0, os.path.dirname(__file__))
from harness import ROOT, Program, Session, wait_for  # noqa: E402

from service import SERVICE, control, port_in_use  # noqa: E402

ELLIPSIS = "\u2026"

# Sends one call on a channel object of its own, past the page's bridge,
# so nothing in the page shapes or checks the message first.
RAW_CALL = """(async () => {
  const [name, raw] = %s;
  const body = %s;
  return await new Promise(resolve => {
    setTimeout(() => resolve('no reply'), 20000);
    new QWebChannel(qt.webChannelTransport, ch => {
      const b = ch.objects.qorvel;
      b.replied.connect((id, ok, json) => { if (id === 424242) resolve([ok, JSON.parse(json)]); });
      b.invoke(424242, name, body, raw);
    });
  });
})()"""


class HostilePage(unittest.TestCase):
    """Each test has a program of its own."""

    def setUp(self):
        self.session = Session()
        # The system browser is a script that notes each link it is given.
        self.bin = os.path.join(self.session.tmp, "bin")
        os.makedirs(self.bin)
        self.opened = os.path.join(self.session.tmp, "opened.txt")
        opener = os.path.join(self.bin, "xdg-open")
        with open(opener, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened}"\n')
        os.chmod(opener, stat.S_IRWXU)
        env = {"PATH": self.bin + os.pathsep + self.session.env.get("PATH", "/usr/bin:/bin")}
        self.program = Program(self.session, env=env)
        self.page = self.program.page("index.html")
        self.wait_ready()

    def tearDown(self):
        self.page.close()
        self.program.stop()
        self.session.close()

    def wait_ready(self):
        wait_for(lambda: self.page.eval("document.readyState === 'complete' && !!window.__QORVEL_IPC__"
                                        " && location.protocol === 'qorvel-app:'"), what="app page", timeout=30)

    def targets(self):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.program.port}/json", timeout=5) as r:
            return [t for t in json.load(r) if t.get("type") == "page"]

    def launches(self):
        if not os.path.exists(self.opened):
            return []
        with open(self.opened) as f:
            return f.read().splitlines()

    def assert_alive_and_answering(self):
        self.assertTrue(self.program.alive(), self.program.stderr_text()[-2000:])
        self.assertEqual(self.page.invoke("plugin:app|version"), ("ok", "0.9.3"))

    def raw_call(self, name, body_js, raw=False):
        return self.page.eval(RAW_CALL % (json.dumps([name, raw]), body_js))

    def test_deep_and_huge_messages_on_the_raw_channel(self):
        deep = "'{\"junk\":' + '['.repeat(1e5) + ']'.repeat(1e5) + '}'"
        nest = "the body's arrays and objects nest deeper than 128 levels"
        cases = [
            ("plugin:window|title", deep, f"invalid args for command plugin:window|title: {nest}"),
            ("plugin:event|emit", "'{\"event\":\"x\",\"payload\":' + '['.repeat(1e5) + ']'.repeat(1e5) + '}'",
             f"invalid args for command plugin:event|emit: {nest}"),
            ("plugin:path|basename", deep, f"invalid args for command plugin:path|basename: {nest}"),
            ("get_client_meta", "'['.repeat(4e6)", f"invalid args for command get_client_meta: {nest}"),
            ("plugin:window|title", "'{\"a\":\"' + 'x'.repeat(17 * 1024 * 1024) + '\"}'",
             "invalid args for command plugin:window|title: the message is larger than 16777216 characters"),
            ("plugin:window|title", "'{\"a\":'", "invalid args for command plugin:window|title: the body is not JSON"),
        ]
        try:
            for name, body, error in cases:
                with self.subTest(name=name, body=body[:40]):
                    self.assertEqual(self.raw_call(name, body), [False, error])
                    self.assertTrue(self.program.alive())
            # Nesting within the bound still works.
            ok = self.raw_call("plugin:path|basename", "'{\"path\":\"/a/b.txt\",\"x\":' + '['.repeat(100) + ']'.repeat(100) + '}'")
            self.assertEqual(ok, [True, "b.txt"])
        finally:
            # The raw channel took the transport over from the page's bridge.
            self.page.eval("location.reload(); true")
            self.wait_ready()
        self.assert_alive_and_answering()

    def test_error_texts_cut_huge_values(self):
        huge = "'x'.repeat(10 * 1024 * 1024)"
        cut = "x" * 200 + ELLIPSIS
        cases = [
            ("toggle_overlay_window", "({show: %s})" % huge,
             f'invalid args `show` for command `toggle_overlay_window`: invalid type: string "{cut}", '
             "expected a boolean"),
            ("set_overlay_always_on_top", "({alwaysOnTop: %s})" % huge,
             f'invalid args `alwaysOnTop` for command `set_overlay_always_on_top`: invalid type: string "{cut}", '
             "expected a boolean"),
            ("plugin:window|show", "({label: %s})" % huge, f"window not found: {cut}"),
        ]
        for name, args, error in cases:
            with self.subTest(name=name):
                got = self.page.eval("window.__QORVEL_IPC__.invoke(%s, %s).then(v => ['ok', v], e => ['err', e])"
                                     % (json.dumps(name), args))
                self.assertEqual(got, ["err", error])
        for name_js, error in [(huge, f"Command {cut} not found"),
                               ("'plugin:window|' + " + huge, f"Command plugin:window|{'x' * 186}{ELLIPSIS} not allowed by ACL")]:
            got = self.page.eval("window.__QORVEL_IPC__.invoke(%s, {}).then(v => ['ok', v], e => ['err', e])" % name_js)
            self.assertEqual(got, ["err", error])
        self.assert_alive_and_answering()

    def test_main_window_stays_on_the_app(self):
        home = self.page.eval("location.href")
        for url in ("about:blank", "data:text/html,<p>away</p>", "file:///etc/hostname", "http://127.0.0.1:9/elsewhere",
                    "qorvel://invite/x", "javascript:void 0"):
            with self.subTest(url=url):
                self.page.eval("location.href = %s; true" % json.dumps(url))
                time.sleep(0.5)
                wait_for(lambda: [t["url"] for t in self.targets()] == [home], timeout=15,
                         what=f"the app's page back after {url}")
                self.wait_ready()
        self.assert_alive_and_answering()

    def test_popups_leave_no_page_and_browser_launches_are_limited(self):
        before = len(self.targets())
        launched = len(self.launches())
        gesture = lambda expr: self.page.call("Runtime.evaluate", expression=expr, userGesture=True)  # noqa: E731
        # Without a gesture the engine refuses every pop-up; with one, the shell
        # takes only web links, and no page stays behind either way.
        self.assertEqual(self.page.eval("""(() => {
            let opened = 0;
            for (let i = 0; i < 100; i++) if (window.open('about:blank')) opened++;
            for (let i = 0; i < 300; i++) if (window.open('http://127.0.0.1:9/p' + i)) opened++;
            return opened;
        })()"""), 0)
        for url in ("about:blank", "mailto:a@b.c", "qorvel://invite/x", "ftp://127.0.0.1/x", "data:text/html,x",
                    "file:///etc/hostname", "javascript:1", "blob:null/x"):
            gesture("window.open(%s); true" % json.dumps(url))
        # The shell takes pop-ups in order: once a web link opened after them has been launched,
        # they were all handled.
        gesture("window.open('https://127.0.0.1:9/after'); true")
        wait_for(lambda: len(self.launches()) > launched, what="the launch of the link after them")
        self.assertEqual(self.launches()[launched:], ["https://127.0.0.1:9/after"])
        wait_for(lambda: len(self.targets()) == before, what="no pop-up page left")
        launched = len(self.launches())
        time.sleep(1.0)  # past the one-second launch window that launch opened

        # Script navigations carry no gesture: at most one launch a second.
        start = time.monotonic()
        for i in range(20):
            self.page.eval("location.href = 'https://127.0.0.1:9/n%d'; true" % i)
            time.sleep(0.05)
        seconds = time.monotonic() - start
        wait_for(lambda: len(self.launches()) > launched, what="a browser launch")
        time.sleep(0.5)
        self.assertLessEqual(len(self.launches()) - launched, int(seconds) + 2, (seconds, self.launches()))
        self.assertEqual(self.launches()[launched], "https://127.0.0.1:9/n0")

        # A click opens the browser at once, whatever came just before.
        count = len(self.launches())
        gesture("window.open('https://127.0.0.1:9/clicked'); true")
        wait_for(lambda: len(self.launches()) == count + 1, what="the clicked link's launch")
        self.assertEqual(self.launches()[-1], "https://127.0.0.1:9/clicked")
        wait_for(lambda: len(self.targets()) == before, what="no pop-up page left")
        self.assert_alive_and_answering()


class Notifications(dbus.service.Object):
    """The desktop's notification server: notes every notification."""

    def __init__(self, conn):
        super().__init__(conn, "/org/freedesktop/Notifications")
        self.calls = []

    @dbus.service.method("org.freedesktop.Notifications", in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.calls.append((str(summary), str(body)))
        return len(self.calls)


@unittest.skipIf(port_in_use(8080), "something already listens on 127.0.0.1:8080")
class ServiceBursts(unittest.TestCase):
    """Frames from the service, signed in against the local service; each test
    has a program and a service of its own."""

    def setUp(self):
        self.session = Session()
        self.service = self.program = self.page = self.loop = self.keyring = None
        try:
            self.start()
        except BaseException:
            self.tearDown()
            raise

    def start(self):
        env = dict(self.session.env, PORT="8080", DEVSERVICE_LIFETIME_SECONDS="170")
        self.service = subprocess.Popen(["node", "--import", "tsx", "src/main.ts"], cwd=os.path.join(ROOT, "devservice"),
                                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: urllib.request.urlopen(SERVICE + "/healthz", timeout=1).status == 200, what="local service")
        control("POST", "/seed", {"users": [{"username": "burst", "password": "password123"}]})
        # An unlocked keyring, so saving the session after sign-in prompts nobody.
        runtime = os.path.join(self.session.env["HOME"], "run")
        os.makedirs(runtime, mode=0o700)
        self.session.env["XDG_RUNTIME_DIR"] = runtime
        self.keyring = subprocess.Popen(["gnome-keyring-daemon", "--unlock", "--foreground", "--components=secrets"],
                                       env=self.session.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        self.keyring.stdin.write(b"burst")
        self.keyring.stdin.close()
        wait_for(lambda: "true" in subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
            env=self.session.env, capture_output=True, text=True).stdout, what="keyring")
        dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
        self.conn = dbus.bus.BusConnection(self.session.bus_address)
        self.server = Notifications(self.conn)
        self.conn.request_name("org.freedesktop.Notifications", dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
        self.loop = GLib.MainLoop()
        threading.Thread(target=self.loop.run, daemon=True).start()
        self.program = Program(self.session)
        self.page = self.program.page("index.html")
        page = self.page
        wait_for(lambda: page.eval("!!document.querySelector('[data-testid=auth-tab-login]')"), what="sign-in form")
        page.eval("document.querySelector('[data-testid=auth-tab-login]').click(); true")
        wait_for(lambda: page.eval("!document.querySelector('[data-testid=auth-age-confirm]')"), what="login form")
        for testid, value in (("auth-username", "burst"), ("auth-password", "password123")):
            page.eval("""(() => {
                const el = document.querySelector('[data-testid=%s]');
                Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, %s);
                el.dispatchEvent(new Event('input', {bubbles: true}));
                return true; })()""" % (testid, json.dumps(value)))
        page.eval("document.querySelector('[data-testid=auth-submit]').click(); true")
        wait_for(lambda: page.eval("!!document.querySelector('[data-testid=app-shell]')"), timeout=30,
                 what="signed-in shell")
        wait_for(lambda: control("GET", "/sockets"), timeout=30, what="the page's socket")
        wait_for(lambda: control("GET", "/requests?path=/api/v1/releases"), timeout=30, what="the start-up update check")

    def tearDown(self):
        if self.page:
            self.page.close()
        if self.program:
            self.program.stop()
        if self.loop:
            self.loop.quit()
        for p in (self.keyring, self.service):
            if p:
                p.terminate()
                p.wait(10)
        self.session.close()

    def push(self, type_, payload):
        control("POST", "/frames", {"username": "burst", "type": type_, "payload": payload})

    def test_message_burst_gives_a_bounded_number_of_notifications(self):
        calls = self.server.calls
        calls.clear()
        message = lambda i, content: {"message": {"id": f"m{i}", "channelId": "elsewhere", "authorId": "someone",  # noqa: E731
                                                  "authorDisplayName": "Omar", "content": content}}
        self.push("server.message_created", message("huge", "ب" * 500_000))
        wait_for(lambda: calls, what="the first notification")
        self.assertEqual(calls[0][1], "ب" * 1000 + ELLIPSIS)
        time.sleep(1.1)
        calls.clear()
        start = time.monotonic()
        for i in range(1000):
            self.push("server.message_created", message(i, f"hi {i}"))
        seconds = time.monotonic() - start
        t0 = time.monotonic()
        self.assertEqual(self.page.invoke("plugin:app|version"), ("ok", "0.9.3"))
        round_trip = time.monotonic() - t0
        time.sleep(2.0)
        print(f"\n1,000 message frames in {seconds:.2f} s gave {len(calls)} notifications; "
              f"round trip right after: {round_trip * 1000:.0f} ms", file=sys.stderr)
        self.assertLessEqual(len(calls), 4 * (int(seconds) + 2))
        self.assertTrue(any(body.startswith("إشعارات جديدة أخرى: ") for _, body in calls), calls[-3:])

    def test_channel_burst_leaves_the_page_answering(self):
        page = self.page
        open_server = ("(document.querySelector('[data-testid=server-rail-item][aria-current=true]') || {dataset: {}})"
                       ".dataset.serverId || ''")
        count = "Number((document.querySelector('[data-channel-count]') || {dataset: {}}).dataset.channelCount || -1)"
        # The server's own channels listed first: counted before they come, they would count as the burst's.
        wait_for(lambda: page.eval(open_server) and page.eval(count) > 0, timeout=30, what="the first server's channels")
        server, before = page.eval(open_server), page.eval(count)
        frames = [{"type": "server.channel_created",
                   "payload": {"serverId": server, "channel": {"id": f"burst-{i}", "serverId": server, "name": f"burst {i}",
                                                               "kind": "voice" if i % 3 == 0 else "text", "position": -i}}}
                  for i in range(2000)]
        control("POST", "/frames", {"username": "burst", "frames": frames}, timeout=30)
        t0 = time.monotonic()
        self.assertEqual(page.eval("1 + 1"), 2)
        round_trip = time.monotonic() - t0
        wait_for(lambda: page.eval(count) == before + 2000, timeout=120, what="the burst's channels in the sidebar")
        settled = time.monotonic() - t0
        print(f"\n2,000 channel frames: round trip right after {round_trip * 1000:.0f} ms, "
              f"all listed after {settled:.2f} s", file=sys.stderr)
        # A page that applied each frame to the whole list answered after several seconds.
        self.assertLess(round_trip, 1.0)
        first = page.eval("document.querySelector('[data-testid=channel-sidebar] [data-channel-id]').dataset.channelId")
        self.assertEqual(first, "burst-1999")

    def test_release_burst_gives_one_check(self):
        control("DELETE", "/requests")
        time.sleep(5.5)  # past the minimum interval of any earlier check
        releases = lambda: len(control("GET", "/requests?path=/api/v1/releases"))  # noqa: E731
        before = releases()
        start = time.monotonic()
        for _ in range(1000):
            self.push("server.new_release_available", {})
        seconds = time.monotonic() - start
        time.sleep(1.0)
        got = releases() - before
        print(f"\n1,000 release frames in {seconds:.2f} s gave {got} release request(s) at once", file=sys.stderr)
        # One check for the burst and at most one more per 5 s while frames keep coming (a slow
        # machine takes longer to push them); the page's own 20-second check may fall in once.
        spread = int(seconds / 5.0)
        self.assertLessEqual(got, 2 + spread)
        time.sleep(5.0)
        self.assertLessEqual(releases() - before, 3 + spread)


if __name__ == "__main__":
    unittest.main(verbosity=2)
