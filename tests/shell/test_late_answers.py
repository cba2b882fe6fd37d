"""Late answers in the real shell against the local service: a send held across a sign-out and a
sign-in as another user is never stored under that user, a channel deletion held across them tells
that user nothing, and a token refresh answered after the requests' deadline keeps the user signed
in with the rotated tokens, also when the page loads anew."""
import json
import os
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from harness import Program, wait_for  # noqa: E402
import test_smoke  # noqa: E402
from service import SERVICE, click, control, port_in_use, present  # noqa: E402
from test_chat import api, say, seed_chat, sign_in  # noqa: E402

MESSAGES = "[...document.querySelectorAll('[data-testid=message-text]')].map(e => e.textContent)"
REFRESH = "/api/v1/auth/refresh"


def login(name):
    """An access token of the user's own, as another client of the service would get it."""
    req = urllib.request.Request(SERVICE + "/api/v1/auth/login", headers={"Content-Type": "application/json"},
                                 data=json.dumps({"username": name, "password": "password123"}).encode())
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read())["accessToken"]


def answered(method, path, since):
    """The service's log of requests to path answered after entry `since`."""
    return [r for r in control("GET", f"/requests?path={path}") if r["method"] == method and r["seq"] > since]


def last_seq():
    return max([r["seq"] for r in control("GET", "/requests")] or [0])


@unittest.skipIf(port_in_use(8080), "something already listens on 127.0.0.1:8080")
class LateAnswers(unittest.TestCase):
    # The smoke test's set-up: the local service and an unlocked keyring on the private bus.
    setUp = test_smoke.ShellSmoke.setUp
    tearDown = test_smoke.ShellSmoke.tearDown

    def start(self, **program_options):
        program = Program(self.session, **program_options)
        self.addCleanup(program.stop)
        page = program.page("index.html")
        self.addCleanup(page.close)
        wait_for(lambda: page.eval("document.readyState === 'complete' && !!window.__QORVEL_IPC__"), what="page")
        return program, page

    def test_a_send_held_across_sign_out_is_never_stored_under_the_next_user(self):
        first, second = f"first{os.getpid()}", f"second{os.getpid()}"
        users, channel = seed_chat(first, second)
        second_id = users[1]["user"]["id"]
        _, page = self.start()
        sign_in(page, first)

        path = f"/api/v1/channels/{channel}/messages"
        since = last_seq()
        control("POST", "/delay", {"count": 1, "ms": 6000, "method": "POST", "path": path})
        say(page, "typed by the first user")
        # Sign out while the send is held, and in as the other user.
        click(page, "user-panel-settings")
        click(page, "settings-tab-security")
        click(page, "settings-signout")
        sign_in(page, second)
        wait_for(lambda: answered("POST", path, since), timeout=30, what="the held send answered")
        time.sleep(3)  # room for a repeat of it, were one made

        posts = answered("POST", path, since)
        self.assertEqual([p["status"] for p in posts], [401], "the held send is answered 401 and not repeated")
        stored = api(users[1]["accessToken"], f"{path}?limit=50")["messages"]
        self.assertEqual([m for m in stored if m["authorId"] == second_id], [], "nothing stored under the second user")
        self.assertEqual([m["content"] for m in stored], [])
        self.assertNotIn("typed by the first user", page.eval(MESSAGES))
        self.assertTrue(present(page, "chat-view"), "the second user stays signed in")

    def test_an_action_answered_after_sign_out_says_nothing_to_the_next_account(self):
        first, second = f"deleting{os.getpid()}", f"nextone{os.getpid()}"
        control("POST", "/seed", {"users": [{"username": u, "password": "password123"} for u in (first, second)]})
        server = control("POST", "/seed", {"servers": [{
            "name": "Shell chat", "owner": first, "members": [{"username": second}],
            "channels": [{"name": "general", "kind": "text"}, {"name": "doomed", "kind": "text"}]}]})["servers"][0]
        doomed = server["channels"][1]["id"]
        _, page = self.start()
        sign_in(page, first)

        path = f"/api/v1/channels/{doomed}"
        since = last_seq()
        control("POST", "/delay", {"count": 1, "ms": 6000, "method": "DELETE", "path": path})
        row = f"[data-channel-id=\"{doomed}\"]"
        wait_for(lambda: page.eval(f"!!document.querySelector('{row} [data-testid=delete-channel]')"), timeout=30, what="the channel")
        page.eval(f"document.querySelector('{row} [data-testid=delete-channel]').click(); true")
        wait_for(lambda: present(page, "confirm-ok"), what="the question")
        click(page, "confirm-ok")
        wait_for(lambda: answered("DELETE", path, since) == [] and not page.eval(f"!!document.querySelector('{row}')"),
                 what="the channel off the list while the deletion is held")
        # Sign out while the deletion is held, and in as the other user.
        click(page, "user-panel-settings")
        click(page, "settings-tab-security")
        click(page, "settings-signout")
        sign_in(page, second)
        wait_for(lambda: answered("DELETE", path, since), timeout=30, what="the held deletion answered")
        time.sleep(1.5)  # room for a notice, were one told

        toasts = page.eval("[...document.querySelectorAll('[data-testid=toast]')].map((t) => t.textContent)")
        self.assertEqual([t for t in toasts if "تعذّر" in t or "انتهت الجلسة" in t], [], "the first user's failure told to the next")
        click(page, "user-panel-settings")
        wait_for(lambda: present(page, "settings-tab-security"), what="the settings")
        self.assertFalse(present(page, "settings-error"), "an error of the first user's action in the next user's settings")
        self.assertTrue(present(page, "chat-view"), "the second user stays signed in")

    def test_a_refresh_answered_after_the_deadline_keeps_the_user_signed_in(self):
        name = f"slowrefresh{os.getpid()}"
        _, channel = seed_chat(name)
        _, page = self.start()
        sign_in(page, name)

        path = f"/api/v1/channels/{channel}/messages"
        since = last_seq()
        control("POST", "/tokens/expire", {"username": name})
        control("POST", "/delay", {"count": 1, "ms": 14000, "method": "POST", "path": REFRESH})
        # The send meets 401, waits for the refresh and gives up at its deadline; the refresh goes on.
        say(page, "sent while the refresh is held")
        wait_for(lambda: answered("POST", REFRESH, since), timeout=30, what="the held refresh answered")
        self.assertEqual([r["status"] for r in answered("POST", REFRESH, since)], [200])

        say(page, "sent after the refresh")
        token = login(name)
        wait_for(lambda: "sent after the refresh" in [m["content"] for m in api(token, f"{path}?limit=50")["messages"]],
                 timeout=30, what="the next message at the service")
        self.assertTrue(present(page, "chat-view"), "still signed in")
        self.assertEqual([r["status"] for r in answered("POST", REFRESH, since)], [200], "no second refresh with the spent token")

        # The rotated tokens were kept: the page loaded anew restores the session from the store with them.
        since = last_seq()
        page.call("Page.reload", ignoreCache=True)
        wait_for(lambda: page.eval("document.readyState === 'complete' && !!window.__QORVEL_IPC__"), what="the page again")
        wait_for(lambda: answered("GET", "/api/v1/users/me", since), timeout=30, what="the restore at the next load")
        self.assertEqual([r["status"] for r in answered("GET", "/api/v1/users/me", since)], [200])
        self.assertEqual(answered("POST", REFRESH, since), [], "restored with the rotated access token")
        wait_for(lambda: present(page, "chat-view"), timeout=30, what="the restored session's channel")
        self.assertFalse(present(page, "auth-screen"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
