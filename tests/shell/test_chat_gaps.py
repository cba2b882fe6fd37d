"""Text chat inside the real shell against the local service, when its lists answer late or its
socket goes away: a thread's draft sent while the server's channel list is held goes to the thread
only; after the socket is back the list shows what the service holds (every message of the gap and
the row not sent drawn, the oldest message deleted in the gap gone), a read of the gap answered
`null` leaves the list live, and one the service refuses is said and read again."""
import os
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from harness import Program, wait_for  # noqa: E402
import test_smoke  # noqa: E402
from service import SERVICE, click, control, fill, port_in_use, present  # noqa: E402
from test_chat import CHAT_ERROR, ROWS, api, say, seed_chat, sign_in  # noqa: E402

TITLE = "(document.querySelector('[data-testid=chat-title]') || {}).textContent || ''"
COMPOSER = "(document.querySelector('[data-testid=composer]') || {}).value"
# The text the chat says when what came while the socket was away could not be read.
GAP_UNREAD = "تعذّر جلب ما فاتك من رسائل"


@unittest.skipIf(port_in_use(8080), "something already listens on 127.0.0.1:8080")
class ChatGaps(unittest.TestCase):
    # The smoke test's set-up: the local service and an unlocked keyring on the private bus.
    setUp = test_smoke.ShellSmoke.setUp
    tearDown = test_smoke.ShellSmoke.tearDown

    def open_chat(self, name, peer, history=0):
        users, channel = seed_chat(name, peer, history=history)
        program = Program(self.session)
        self.addCleanup(program.stop)
        page = program.page("index.html")
        self.addCleanup(page.close)
        wait_for(lambda: page.eval("document.readyState === 'complete' && !!window.__QORVEL_IPC__"), what="page")
        sign_in(page, name)
        wait_for(lambda: len(page.eval(ROWS)) == history, timeout=30, what="the history")
        return users, channel, page

    def away_and_back(self, name, in_the_gap):
        """Drops the shell's socket, runs `in_the_gap` while it is away, and waits until it is back."""
        sockets = lambda: [s for s in control("GET", "/sockets") if s.get("username") == name]  # noqa: E731
        wait_for(sockets, timeout=30, what="the shell's socket")
        control("POST", "/sockets/close", {"username": name, "terminate": True})
        wait_for(lambda: not sockets(), what="the socket gone")
        in_the_gap()
        wait_for(sockets, timeout=30, what="the socket back")

    def test_a_threads_draft_sent_while_the_servers_list_is_held_goes_to_the_thread_only(self):
        name, peer = f"drafter{os.getpid()}", f"friend{os.getpid()}"
        users, channel, page = self.open_chat(name, peer)
        token = users[0]["accessToken"]
        thread = api(token, "/api/v1/dms", {"targetUsername": peer})["id"]
        click(page, "server-rail-dms")
        wait_for(lambda: "@" in page.eval(TITLE), timeout=30, what="the thread open")
        fill(page, "composer", "only for my friend")
        server_id = page.eval("document.querySelector('[data-testid=server-rail-item]').dataset.serverId")
        control("POST", "/delay", {"count": 1, "ms": 4000, "method": "GET", "path": f"/api/v1/servers/{server_id}/channels"})
        page.eval("document.querySelector('[data-testid=server-rail-item]').click(); true")
        wait_for(lambda: "general" in page.eval(TITLE), what="the channel shown at once")
        # Under "#general" the channel's own composer is shown, and Enter sends nothing of the thread's.
        self.assertEqual(page.eval(COMPOSER), "")
        page.eval("""(() => { const el = document.querySelector('[data-testid=composer]');
            el.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true})); return true; })()""")
        time.sleep(4.5)  # the channel list answers
        click(page, "server-rail-dms")
        wait_for(lambda: "@" in page.eval(TITLE), timeout=30, what="the thread open again")
        wait_for(lambda: page.eval(COMPOSER) == "only for my friend", what="the thread's draft kept for it")
        say(page, "only for my friend")
        wait_for(lambda: [m["content"] for m in api(token, f"/api/v1/dms/{thread}/messages")["messages"]] == ["only for my friend"],
                 timeout=30, what="the draft in the thread (chat error: %r)" % page.eval(CHAT_ERROR))
        self.assertEqual(api(token, f"/api/v1/channels/{channel}/messages")["messages"], [], "nothing posted in the channel")

    def test_after_a_catch_up_every_held_message_and_the_not_sent_row_are_drawn(self):
        name, peer = f"holder{os.getpid()}", f"poster{os.getpid()}"
        users, channel, page = self.open_chat(name, peer, history=2)
        old = page.eval(ROWS)
        control("POST", "/fail", {"count": 1, "status": 500, "method": "POST", "path": f"/api/v1/channels/{channel}/messages"})
        say(page, "not sent yet")
        wait_for(lambda: present(page, "not-sent"), timeout=30, what="the row not sent")
        row = page.eval(ROWS)[-1]
        gap = []

        def post_two():
            for text in ("gap 1", "gap 2"):
                gap.append(api(users[1]["accessToken"], f"/api/v1/channels/{channel}/messages", {"content": text})["id"])
        self.away_and_back(name, post_two)
        wait_for(lambda: page.eval(ROWS) == old + gap + [row], timeout=30, what="every held message and the row drawn")
        self.assertTrue(present(page, "retry-send"), "the row can be retried")

    def test_the_oldest_message_deleted_in_the_gap_is_gone(self):
        name = f"deleter{os.getpid()}"
        users, channel, page = self.open_chat(name, f"other{os.getpid()}", history=3)
        oldest, *rest = page.eval(ROWS)

        def delete_oldest():
            req = urllib.request.Request(f"{SERVICE}/api/v1/channels/{channel}/messages/{oldest}", method="DELETE",
                                         headers={"Authorization": f"Bearer {users[0]['accessToken']}"})
            with urllib.request.urlopen(req, timeout=10) as r:
                self.assertEqual(r.status, 204)
        self.away_and_back(name, delete_oldest)
        wait_for(lambda: page.eval(ROWS) == rest, timeout=30, what="the oldest message gone")

    def test_a_catch_up_answered_null_leaves_the_list_live(self):
        name, peer = f"nullread{os.getpid()}", f"writer{os.getpid()}"
        users, channel, page = self.open_chat(name, peer, history=2)
        held = page.eval(ROWS)
        path = f"/api/v1/channels/{channel}/messages"
        self.away_and_back(name, lambda: control("POST", "/fail", {"count": 1, "status": 200, "body": None, "method": "GET", "path": path}))
        wait_for(lambda: GAP_UNREAD in page.eval(CHAT_ERROR), timeout=30, what="the unread gap said")
        self.assertEqual(page.eval(ROWS), held)
        after = api(users[1]["accessToken"], path, {"content": "after the null page"})["id"]
        wait_for(lambda: page.eval(ROWS)[-1:] == [after], timeout=30, what="the next message drawn")
        # Read again later, it is read: the line goes.
        wait_for(lambda: GAP_UNREAD not in page.eval(CHAT_ERROR), timeout=30, what="the gap read again")
        self.assertEqual(page.eval(ROWS), held + [after])

    def test_a_refused_catch_up_is_said_and_read_again(self):
        name, peer = f"refused{os.getpid()}", f"sender{os.getpid()}"
        users, channel, page = self.open_chat(name, peer, history=1)
        held = page.eval(ROWS)
        path = f"/api/v1/channels/{channel}/messages"
        gap = []

        def post_and_refuse():
            gap.append(api(users[1]["accessToken"], path, {"content": "posted in the gap"})["id"])
            control("POST", "/fail", {"count": 2, "status": 503, "code": "unavailable", "message": "Service temporarily unavailable",
                                      "method": "GET", "path": path})
        self.away_and_back(name, post_and_refuse)
        wait_for(lambda: GAP_UNREAD in page.eval(CHAT_ERROR), timeout=30, what="the refused read said")
        self.assertIn("Service temporarily unavailable", page.eval(CHAT_ERROR))
        wait_for(lambda: page.eval(ROWS) == held + gap, timeout=30, what="the gap read once the service answers")
        wait_for(lambda: page.eval(CHAT_ERROR) == "", what="the line taken back")


if __name__ == "__main__":
    unittest.main(verbosity=2)
