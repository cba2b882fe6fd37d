"""Text chat inside the real shell against the local service: a message is sent,
a picture is uploaded, a GIF of the app's own library is picked and shown, and an instant clip of
the screen goes out as an attachment;
the page's hotkeys open the overlay window and take a clip into the open conversation; what is posted
while the socket is away shows once it is back, a refused reaction or voice message leaves nothing, and
the last text channel deleted takes its rows off the screen."""
import base64
import json
import os
import subprocess
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from harness import ROOT, Program, Session, wait_for  # noqa: E402
import test_smoke  # noqa: E402
from service import SERVICE, click, control, fill, port_in_use, present  # noqa: E402

ROWS = "[...document.querySelectorAll('[data-testid=message-list] > [data-message-id]')].map(e => e.dataset.messageId)"
CHAT_ERROR = "(document.querySelector('[data-testid=chat-error]') || {}).textContent || ''"
# The engine's own fake microphone, granted without asking.
FAKE_DEVICES = "--use-fake-device-for-media-stream --use-fake-ui-for-media-stream"
PNG = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")


def api(token, path, body=None):
    """GET, or POST of a JSON body."""
    headers = {"Authorization": f"Bearer {token}"}
    if body is not None:
        headers["Content-Type"] = "application/json"
    req = urllib.request.Request(SERVICE + path, headers=headers,
                                 data=None if body is None else json.dumps(body).encode())
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read())


def start_service(session, lifetime="240"):
    env = dict(session.env, PORT="8080", DEVSERVICE_LIFETIME_SECONDS=lifetime)
    service = subprocess.Popen(["node", "--import", "tsx", "src/main.ts"], cwd=os.path.join(ROOT, "devservice"),
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: urllib.request.urlopen(SERVICE + "/healthz", timeout=1).status == 200, what="local service")
    return service


def seed_chat(name, peer=None, history=0):
    users = [{"username": name, "password": "password123"}] + ([{"username": peer, "password": "password123"}] if peer else [])
    made = control("POST", "/seed", {"users": users})["users"]
    server = control("POST", "/seed", {"servers": [{
        "name": "Shell chat", "owner": name, "members": [{"username": peer}] if peer else [],
        "channels": [{"name": "general", "kind": "text"}]}]})["servers"][0]
    channel = server["channels"][0]["id"]
    if history:
        control("POST", "/seed", {"messages": [{"channel": channel, "author": peer or name, "content": "old", "count": history}]})
    return made, channel


def sign_in(page, name):
    wait_for(lambda: present(page, "auth-screen"), timeout=30, what="sign-in screen")
    click(page, "auth-tab-login")
    fill(page, "auth-username", name)
    fill(page, "auth-password", "password123")
    click(page, "auth-submit")
    wait_for(lambda: present(page, "chat-view"), timeout=30, what="the chat view")
    wait_for(lambda: "general" in page.eval("(document.querySelector('[data-testid=chat-title]') || {}).textContent || ''"),
             timeout=30, what="the channel open")


CTRL, SHIFT = 2, 8


def press(page, key, code, vk, modifiers=0):
    """A key press through the engine's input pipeline, as from the keyboard."""
    for kind in ("rawKeyDown", "keyUp"):
        page.call("Input.dispatchKeyEvent", type=kind, key=key, code=code, windowsVirtualKeyCode=vk,
                  nativeVirtualKeyCode=vk, modifiers=modifiers)


def say(page, text):
    fill(page, "composer", text)
    page.eval("""(() => { const el = document.querySelector('[data-testid=composer]');
        el.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true})); return true; })()""")


@unittest.skipIf(port_in_use(8080), "something already listens on 127.0.0.1:8080")
class ShellChat(unittest.TestCase):
    # The smoke test's set-up: the local service and an unlocked keyring on the private bus.
    setUp = test_smoke.ShellSmoke.setUp
    tearDown = test_smoke.ShellSmoke.tearDown

    def test_message_picture_and_clip(self):
        name = f"chat{os.getpid()}"
        users, channel = seed_chat(name)
        token = users[0]["accessToken"]
        program = Program(self.session)
        page = program.page("index.html")
        try:
            wait_for(lambda: page.eval("document.readyState === 'complete' && !!window.__QORVEL_IPC__"), what="page")
            sign_in(page, name)

            say(page, "hello from the shell")
            wait_for(lambda: any(m["content"] == "hello from the shell"
                                 for m in api(token, f"/api/v1/channels/{channel}/messages")["messages"]),
                     what="the message at the service (chat error: %r)" % page.eval(
                         "(document.querySelector('[data-testid=chat-error]') || {}).textContent || ''"))
            wait_for(lambda: "hello from the shell" in page.eval(
                "[...document.querySelectorAll('[data-testid=message-text]')].map(e => e.textContent).join('|')"),
                what="the message in the list")

            picture = os.path.join(self.session.tmp, "dot.png")
            with open(picture, "wb") as f:
                f.write(PNG)
            doc = page.call("DOM.getDocument")["root"]["nodeId"]
            node = page.call("DOM.querySelector", nodeId=doc, selector="[data-testid=file-chooser]")["nodeId"]
            page.call("DOM.setFileInputFiles", nodeId=node, files=[picture])
            wait_for(lambda: page.eval("document.querySelectorAll('[data-testid=pending-attachment]').length") == 1,
                     what="the picture pending")
            say(page, "a picture")
            wait_for(lambda: page.eval("""[...document.querySelectorAll('[data-testid=attachment-image]')]
                .some((img) => img.complete && img.naturalWidth === 1)"""), what="the uploaded picture shown")

            # A GIF of the app's own library: shown in the picker and in the list under the page's policy.
            page.eval("document.querySelector('[aria-label=\"اختيار GIF\"]').click(); true")
            click(page, "gif-tab-cats")
            wait_for(lambda: page.eval("""[...document.querySelectorAll('[data-testid=gif-entry] img')]
                .every((img) => img.complete && img.naturalWidth === 120)"""), what="the library shown in the picker")
            page.eval("document.querySelector('[data-gif-id=c2] [data-testid=gif-pick]').click(); true")
            link = page.eval("document.querySelector('[data-testid=composer]').value")
            self.assertEqual(link, "qorvel-app://qorvel.localhost/gifs/pop-cat.gif")
            say(page, link)
            wait_for(lambda: page.eval("""[...document.querySelectorAll('[data-testid=message-gif]')]
                .some((img) => img.complete && img.naturalWidth === 120)"""), what="the GIF shown in the list")
            self.assertTrue(any(m["content"] == link for m in api(token, f"/api/v1/channels/{channel}/messages")["messages"]))

            click(page, "clip")
            wait_for(lambda: page.eval("document.querySelectorAll('[data-testid=pending-attachment]').length") == 1,
                     timeout=30, what="the clip pending")
            say(page, "")

            def sent():
                for m in api(token, f"/api/v1/channels/{channel}/messages")["messages"]:
                    for a in m.get("attachments", []):
                        if a["fileName"].startswith("Qorvel_Clip_") and a["url"].startswith("/api/v1/attachments/"):
                            return a
                return None
            clip = wait_for(sent, timeout=30, what="the clip uploaded and sent")
            self.assertEqual(clip["contentType"], "image/png")
            with urllib.request.urlopen(SERVICE + clip["url"], timeout=10) as r:
                self.assertEqual(r.read(8), b"\x89PNG\r\n\x1a\n")
        finally:
            page.close()
            program.stop()

    def test_history_pages_back_to_its_first_message(self):
        name, peer = f"pager{os.getpid()}", f"writer{os.getpid()}"
        users, channel = seed_chat(name, peer, history=120)
        program = Program(self.session)
        page = program.page("index.html")
        rows = "[...document.querySelectorAll('[data-testid=message-list] > [data-message-id]')].map(e => e.dataset.messageId)"
        try:
            wait_for(lambda: page.eval("document.readyState === 'complete' && !!window.__QORVEL_IPC__"), what="page")
            sign_in(page, name)
            wait_for(lambda: len(page.eval(rows)) == 50, timeout=30, what="the newest page")
            # The reader scrolls up and asks for older pages until there are none: 50 + 50 + 20.
            for drawn in (100, 120):
                page.eval("document.querySelector('[data-testid=message-list]').scrollTop = 0; true")
                wait_for(lambda: page.eval("(b => !!b && !b.disabled)(document.querySelector('[data-testid=load-older]'))"),
                         what="the button for older messages")
                click(page, "load-older")
                wait_for(lambda: len(page.eval(rows)) == drawn, timeout=30, what=f"{drawn} messages drawn")
            wait_for(lambda: not present(page, "load-older"), what="no older messages left")
            held = page.eval(rows)
            self.assertEqual(len(set(held)), 120)
            oldest = api(users[0]["accessToken"], f"/api/v1/channels/{channel}/messages?limit=50")
            self.assertNotIn(held[0], [m["id"] for m in oldest["messages"]], "the first row is of the newest page")
            # A message of the other user after the paging goes in at the end, once.
            sent = api(users[1]["accessToken"], f"/api/v1/channels/{channel}/messages", {"content": "after the paging"})
            wait_for(lambda: page.eval(rows)[-1:] == [sent["id"]], what="the new message at the end")
            self.assertEqual(page.eval(rows).count(sent["id"]), 1)
        finally:
            page.close()
            program.stop()

    def open_chat(self, name, peer=None, history=0, env=None):
        """A shell signed in as `name` with the seeded channel open: the users, the channel, the page."""
        users, channel = seed_chat(name, peer, history=history)
        program = Program(self.session, env=env)
        self.addCleanup(program.stop)
        page = program.page("index.html")
        self.addCleanup(page.close)
        wait_for(lambda: page.eval("document.readyState === 'complete' && !!window.__QORVEL_IPC__"), what="page")
        sign_in(page, name)
        return users, channel, page

    def test_a_message_posted_while_the_socket_is_away_shows_once_it_is_back(self):
        name, peer = f"away{os.getpid()}", f"poster{os.getpid()}"
        users, channel, page = self.open_chat(name, peer, history=3)
        wait_for(lambda: len(page.eval(ROWS)) == 3, timeout=30, what="the history")
        sockets = lambda: [s for s in control("GET", "/sockets") if s.get("username") == name]  # noqa: E731
        wait_for(lambda: sockets(), timeout=30, what="the shell's socket")
        control("POST", "/sockets/close", {"username": name, "terminate": True})
        wait_for(lambda: not sockets(), what="the socket gone")
        gap = api(users[1]["accessToken"], f"/api/v1/channels/{channel}/messages", {"content": "posted in the gap"})
        wait_for(lambda: sockets(), timeout=30, what="the socket back")
        wait_for(lambda: gap["id"] in page.eval(ROWS), timeout=30, what="the message of the gap shown")
        after = api(users[1]["accessToken"], f"/api/v1/channels/{channel}/messages", {"content": "after the gap"})
        wait_for(lambda: page.eval(ROWS)[-1:] == [after["id"]], what="the next message at the end")
        held = page.eval(ROWS)
        self.assertEqual(len(held), len(set(held)), "a message shown twice")
        self.assertEqual(held[-2:], [gap["id"], after["id"]])

    def test_a_refused_reaction_does_not_stay(self):
        name, peer = f"react{os.getpid()}", f"author{os.getpid()}"
        users, channel, page = self.open_chat(name, peer, history=1)
        wait_for(lambda: len(page.eval(ROWS)) == 1, timeout=30, what="the message")
        mid = page.eval(ROWS)[0]
        control("POST", "/fail", {"count": 1, "status": 500, "method": "POST", "path": f"/api/v1/channels/{channel}/messages/{mid}/reactions"})
        page.eval("""(() => { const row = document.querySelector('[data-testid=message-row]');
            row.dispatchEvent(new PointerEvent('pointerenter', {bubbles: true}));
            return true; })()""")
        wait_for(lambda: page.eval("!!document.querySelector('[aria-label=\"تفاعل 👍\"]')"), what="the quick reactions")
        page.eval("document.querySelector('[aria-label=\"تفاعل 👍\"]').click(); true")
        wait_for(lambda: "لم يُحفظ تفاعلك" in page.eval(CHAT_ERROR), timeout=30, what="the refusal said")
        wait_for(lambda: page.eval("document.querySelectorAll('[data-testid=reaction]').length") == 0, what="the reaction taken back")
        stored = api(users[0]["accessToken"], f"/api/v1/channels/{channel}/messages")["messages"][0]
        self.assertEqual(stored.get("reactions"), {})

    def test_a_refused_voice_message_posts_nothing(self):
        name = f"voice{os.getpid()}"
        users, channel, page = self.open_chat(name, env={"QTWEBENGINE_CHROMIUM_FLAGS": FAKE_DEVICES})
        fill(page, "composer", "half a thought")
        control("POST", "/fail", {"count": 1, "status": 413, "code": "payload_too_large", "message": "too big to keep",
                                  "method": "POST", "path": f"/api/v1/channels/{channel}/attachments"})
        click(page, "record")
        wait_for(lambda: present(page, "send-voice"), timeout=30, what="the recording bar (chat error: %r)" % page.eval(CHAT_ERROR))
        time.sleep(1.5)
        click(page, "send-voice")
        wait_for(lambda: "too big to keep" in page.eval(CHAT_ERROR), timeout=30, what="the refusal said")
        wait_for(lambda: present(page, "composer"), what="the composer back")
        time.sleep(1)
        self.assertEqual(page.eval("document.querySelector('[data-testid=composer]').value"), "half a thought")
        self.assertEqual(api(users[0]["accessToken"], f"/api/v1/channels/{channel}/messages")["messages"], [])
        self.assertIn("too big to keep", page.eval(CHAT_ERROR))

    def test_deleting_the_last_text_channel_takes_its_rows_off_the_screen(self):
        name = f"last{os.getpid()}"
        users, channel, page = self.open_chat(name, history=2)
        wait_for(lambda: len(page.eval(ROWS)) == 2, timeout=30, what="the history")
        req = urllib.request.Request(f"{SERVICE}/api/v1/channels/{channel}", method="DELETE",
                                     headers={"Authorization": f"Bearer {users[0]['accessToken']}"})
        with urllib.request.urlopen(req, timeout=10) as r:
            self.assertEqual(r.status, 204)
        wait_for(lambda: present(page, "no-conversation"), timeout=30, what="the view of a server with no text channel")
        self.assertEqual(page.eval(ROWS), [])
        self.assertFalse(present(page, "chat-view"), "the deleted channel's chat still shown")

    def test_hotkeys_open_the_overlay_and_clip_into_the_conversation(self):
        name = f"keys{os.getpid()}"
        users, channel = seed_chat(name, peer=f"keyspeer{os.getpid()}")
        # What was sent is read as the other member of the channel.
        token = users[1]["accessToken"]
        program = Program(self.session)
        page = program.page("index.html")
        try:
            wait_for(lambda: page.eval("document.readyState === 'complete' && !!window.__QORVEL_IPC__"), what="page")
            sign_in(page, name)
            windows = lambda: page.invoke("plugin:window|get_all_windows")  # noqa: E731

            press(page, "O", "KeyO", 79, CTRL | SHIFT)
            wait_for(lambda: windows() == ("ok", ["main", "overlay"]), what="the overlay window opened")
            overlay = program.page("#/overlay")
            wait_for(lambda: overlay.eval("!!document.querySelector('[data-testid=overlay-view]')"), what="overlay view")
            overlay.close()
            press(page, "O", "KeyO", 79, CTRL | SHIFT)
            wait_for(lambda: windows() == ("ok", ["main"]), what="the overlay window closed again")

            press(page, "F9", "F9", 120)
            wait_for(lambda: page.eval("document.querySelectorAll('[data-testid=pending-attachment]').length") == 1,
                     timeout=30, what="the clip pending in the open conversation")
            self.assertIn("Qorvel_Clip_", page.eval("document.querySelector('[data-testid=pending-attachment]').textContent"))
            self.assertEqual(api(token, f"/api/v1/channels/{channel}/messages")["messages"], [], "nothing sent yet")
            say(page, "")

            def sent():
                for m in api(token, f"/api/v1/channels/{channel}/messages")["messages"]:
                    for a in m.get("attachments", []):
                        if a["fileName"].startswith("Qorvel_Clip_"):
                            return a
                return None
            clip = wait_for(sent, timeout=30, what="the clip sent")
            self.assertEqual(clip["contentType"], "image/png")
            self.assertTrue(clip["url"].startswith("/api/v1/attachments/"), clip["url"])
            with urllib.request.urlopen(SERVICE + clip["url"], timeout=10) as r:
                self.assertEqual(r.headers.get_content_type(), "image/png")
                self.assertEqual(r.read(8), b"\x89PNG\r\n\x1a\n")
        finally:
            page.close()
            program.stop()

    def test_huge_and_malformed_messages_leave_the_page_answering_and_the_list_live(self):
        name = f"hostile{os.getpid()}"
        control("POST", "/seed", {"users": [{"username": name, "password": "password123"}]})
        server = control("POST", "/seed", {"servers": [{
            "name": "Shell chat", "owner": name,
            "channels": [{"name": "general", "kind": "text"}, {"name": "second", "kind": "text"}]}]})["servers"][0]
        general, second = (c["id"] for c in server["channels"])
        control("POST", "/seed", {"messages": [{"channel": second, "author": name, "content": "in second"}]})
        program = Program(self.session)
        page = program.page("index.html")
        rows = "[...document.querySelectorAll('[data-testid=message-list] > [data-message-id]')].map(e => e.dataset.messageId)"

        def push(message):
            control("POST", "/frames", {"username": name, "type": "server.message_created", "payload": {"message": message}},
                    timeout=60)

        def message(mid, **fields):
            return dict({"id": mid, "channelId": general, "authorId": "someone", "authorDisplayName": "Omar",
                         "content": mid, "createdAt": "2026-01-01T10:00:00.000Z"}, **fields)

        def answering():
            start = time.monotonic()
            self.assertEqual(page.invoke("plugin:app|version"), ("ok", "0.9.3"))
            return time.monotonic() - start
        try:
            wait_for(lambda: page.eval("document.readyState === 'complete' && !!window.__QORVEL_IPC__"), what="page")
            sign_in(page, name)

            # 4 MB of text in one message: drawn as its start, with the page answering right after.
            push(message("huge", content="hello " * (4 * 1024 * 1024 // 6)))
            wait_for(lambda: page.eval("!!document.querySelector('#msg-huge [data-testid=message-cut]')"), timeout=30,
                     what="the huge message drawn")
            print(f"\nthe page answered {answering() * 1000:.0f} ms after drawing a 4 MB message", file=sys.stderr)
            drawn = page.eval("document.querySelector('#msg-huge [data-testid=message-text]').textContent.length")
            self.assertLess(drawn, 10_000)

            # Malformed messages are dropped; the next sound one is drawn.
            for i, bad in enumerate([{"content": 42}, {"content": {"text": "x"}},
                                     {"attachments": [{"url": {"href": "x"}, "fileName": "a.png"}]}]):
                push(message(f"bad{i}", **bad))
            push(message("after"))
            wait_for(lambda: page.eval(rows)[-1:] == ["after"], what="the message after the malformed ones")
            self.assertEqual(page.eval(rows), ["huge", "after"])
            answering()

            # Another channel shows its own messages, not those of the channel left.
            page.eval("""[...document.querySelectorAll('[data-testid=text-channel]')]
                .find((e) => e.textContent.includes('second')).click(); true""")
            wait_for(lambda: "second" in page.eval("document.querySelector('[data-testid=chat-title]').textContent"),
                     what="the second channel open")
            wait_for(lambda: page.eval("[...document.querySelectorAll('[data-testid=message-text]')].map(e => e.textContent)")
                     == ["in second"], what="the second channel's own message")
            self.assertEqual(page.eval("(document.getElementById('err-box') || {}).textContent || ''"), "")
            answering()
        finally:
            page.close()
            program.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
