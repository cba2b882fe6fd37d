"""The real program under hostile input from its own page: deep and huge
messages on the raw channel object, huge values echoed in errors, navigation
away from the app, pop-ups and unrequested browser launches. Each case must
leave the program running and answer with a clear error."""
import json
import os
import stat
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from harness import Program, Session, wait_for  # noqa: E402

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
    @classmethod
    def setUpClass(cls):
        cls.session = Session()
        # The system browser is a script that notes each link it is given.
        cls.bin = os.path.join(cls.session.tmp, "bin")
        os.makedirs(cls.bin)
        cls.opened = os.path.join(cls.session.tmp, "opened.txt")
        opener = os.path.join(cls.bin, "xdg-open")
        with open(opener, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{cls.opened}"\n')
        os.chmod(opener, stat.S_IRWXU)
        env = {"PATH": cls.bin + os.pathsep + cls.session.env.get("PATH", "/usr/bin:/bin")}
        cls.program = Program(cls.session, env=env)
        cls.page = cls.program.page("index.html")
        cls.wait_ready()

    @classmethod
    def tearDownClass(cls):
        cls.page.close()
        cls.program.stop()
        cls.session.close()

    @classmethod
    def wait_ready(cls):
        wait_for(lambda: cls.page.eval("document.readyState === 'complete' && !!window.__QORVEL_IPC__"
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

    def test_a_deep_and_huge_messages_on_the_raw_channel(self):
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

    def test_b_error_texts_cut_huge_values(self):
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

    def test_c_main_window_stays_on_the_app(self):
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

    def test_d_popups_leave_no_page_and_browser_launches_are_limited(self):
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
        time.sleep(1.0)
        self.assertEqual(len(self.targets()), before)
        self.assertEqual(self.launches()[launched:], [])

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
        time.sleep(0.5)
        self.assertEqual(len(self.targets()), before)
        self.assert_alive_and_answering()


if __name__ == "__main__":
    unittest.main(verbosity=2)
