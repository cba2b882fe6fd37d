"""The web application inside the real shell against the local service:
the page loads with the bridge, its guard runs, registration works, the first
server opens with its channels and a channel is created, and the session
survives a restart through the session store; a large server (hundreds of
members and channels) opens with both lists drawn and scrolls to its last
channel without a page error, and its default emojis load."""
import json
import os
import subprocess
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from harness import ROOT, Program, Session, wait_for  # noqa: E402

from service import SERVICE, click, fill, port_in_use, present, unlocked_keyring  # noqa: E402,F401


@unittest.skipIf(port_in_use(8080), "something already listens on 127.0.0.1:8080")
class ShellSmoke(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        env = dict(self.session.env, PORT="8080", DEVSERVICE_LIFETIME_SECONDS="240")
        self.service = subprocess.Popen(["node", "--import", "tsx", "src/main.ts"], cwd=os.path.join(ROOT, "devservice"),
                                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: urllib.request.urlopen(SERVICE + "/healthz", timeout=1).status == 200, what="local service")
        self.keyring = unlocked_keyring(self.session)

    def tearDown(self):
        for p in (self.keyring, self.service):
            p.terminate()
            p.wait(10)
        self.session.close()

    def start(self):
        program = Program(self.session)
        page = program.page("index.html")
        wait_for(lambda: page.eval("document.readyState === 'complete' && !!window.__QORVEL_IPC__"), what="page")
        return program, page

    def test_register_and_restore_in_the_real_shell(self):
        program, page = self.start()
        try:
            wait_for(lambda: present(page, "auth-screen"), what="sign-in screen")
            self.assertEqual(page.eval("document.documentElement.dir"), "rtl")
            # The frameless window can be moved and closed before anyone signs in.
            self.assertTrue(present(page, "auth-window-strip"))
            self.assertTrue(present(page, "win-close"))
            page.eval("setTimeout(() => { throw new Error('shell smoke probe'); }); true")
            wait_for(lambda: "shell smoke probe" in (page.eval(
                "(document.getElementById('err-box') || {}).textContent || ''")), what="guard's error box")
            page.eval("document.getElementById('err-box').remove(); true")

            click(page, "auth-tab-register")
            wait_for(lambda: present(page, "auth-age-confirm"), what="registration form")
            fill(page, "auth-username", f"smoke{os.getpid()}")
            fill(page, "auth-password", "password123")
            for box in ("auth-age-confirm", "auth-terms", "auth-privacy"):
                click(page, box)
            click(page, "auth-submit")
            wait_for(lambda: present(page, "app-shell"), timeout=30, what="signed-in shell")
            # The first sign-in makes a server; it opens with its channels.
            wait_for(lambda: page.eval("document.querySelectorAll('[data-testid=server-rail-item]').length") == 1,
                     timeout=20, what="the first server in the rail")
            wait_for(lambda: page.eval("!!document.querySelector('[data-testid=text-channel][data-active=true]')"),
                     what="its text channel open")
            self.assertTrue(page.eval("document.querySelectorAll('[data-testid=channel-sidebar] [data-channel-id]').length >= 2"))
            click(page, "add-channel-text")
            wait_for(lambda: present(page, "channel-name-input"), what="create-channel dialog")
            fill(page, "channel-name-input", "shell-news")
            click(page, "channel-create-submit")
            wait_for(lambda: page.eval("""[...document.querySelectorAll('[data-testid=text-channel]')]
                .some((el) => el.textContent.includes('shell-news') && el.dataset.active === 'true')"""),
                     what="the new channel listed and open")
            vault = os.path.join(self.session.env["XDG_DATA_HOME"], "com.qorvel.desktop", "session.vault")
            wait_for(lambda: os.path.getsize(vault) > 0, what="session store file")
            with open(vault, "rb") as f:
                self.assertNotIn(b"refreshToken", f.read())  # protected, not in the clear
        finally:
            page.close()
            program.stop()

        # A large server of the same user, listed after the restart.
        body = json.dumps({"servers": [{"name": "Big", "owner": f"smoke{os.getpid()}", "channels": [],
                                        "generate": {"members": 400, "channels": 160, "categories": 8}}]}).encode()
        req = urllib.request.Request(SERVICE + "/__control/seed", data=body, method="POST",
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=30) as r:
            big = json.load(r)["servers"][0]
        big_id = big["server"]["id"]
        last = max((c for c in big["channels"] if c["kind"] == "voice"), key=lambda c: c["position"])

        program, page = self.start()
        try:
            wait_for(lambda: present(page, "app-shell"), timeout=30, what="restored session after restart")
            wait_for(lambda: page.eval("!!document.querySelector('[data-server-id=\"%s\"]')" % big_id), what="the big server")
            page.eval("document.querySelector('[data-server-id=\"%s\"]').click(); true" % big_id)
            wait_for(lambda: "— 401" in page.eval(
                "(document.querySelector('[data-testid=members-header]') || {}).textContent || ''"), what="its members")
            wait_for(lambda: page.eval("document.querySelector('[data-channel-count]').dataset.channelCount") == "160",
                     what="its channels")
            # Only the rows in view are drawn; scrolling to the end draws the last voice channel.
            self.assertLess(page.eval("document.querySelectorAll('[data-testid=channel-sidebar] [data-channel-id]').length"), 80)
            self.assertLess(page.eval("document.querySelectorAll('[data-testid=member-row]').length"), 80)
            # Rows measured on the way may lengthen the list: keep scrolling to its end, as a user would.
            to_end = "(() => { const box = document.querySelector('[data-channel-count]'); box.scrollTop = box.scrollHeight; return true; })()"
            wait_for(lambda: page.eval(to_end) and present(page, f"voice-channel-{last['id']}"),
                     what="the last voice channel after scrolling")
            page.eval("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))")
            self.assertEqual(page.eval("(document.getElementById('err-box') || {}).textContent || ''"), "")

            # The default emojis are pictures carried in the app: they load under the page's policy.
            click(page, "server-header")
            click(page, "server-menu-settings")
            wait_for(lambda: present(page, "server-settings-tab-emojis"), what="server settings")
            click(page, "server-settings-tab-emojis")
            loaded = """[...document.querySelectorAll('[data-testid=server-settings] img')]
                .filter((i) => i.complete && i.naturalWidth > 0).map((i) => i.alt).join(',')"""
            wait_for(lambda: page.eval(loaded) == "kekw,fire,rocket", what="the default emojis drawn")
        finally:
            page.close()
            program.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
