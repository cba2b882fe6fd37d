"""Text chat between two real shells against the local service: a message deleted from its menu
leaves both lists without an error box, and a voice message recorded in the engine shows its
length before it is played."""
import base64
import json
import os
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from harness import Program, Session, wait_for  # noqa: E402
import test_smoke  # noqa: E402
from service import SERVICE, port_in_use, unlocked_keyring  # noqa: E402
from test_chat import api, say, seed_chat, sign_in  # noqa: E402

ROWS = "[...document.querySelectorAll('[data-testid=message-list] > [data-message-id]')].map(e => e.dataset.messageId)"
ERROR_BOX = "(document.getElementById('err-box') || {}).textContent || ''"


def mouse(page, selector, button="left"):
    """A press and release at the middle of the element, through the engine's input pipeline."""
    box = page.eval("""(() => { const r = document.querySelector(%r).getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2]; })()""" % selector)
    for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
        page.call("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="none" if kind == "mouseMoved" else button,
                  buttons=0 if kind != "mousePressed" else (2 if button == "right" else 1), clickCount=1)


# A short recording made by the engine's own recorder, as a voice message is (a tone instead of a microphone).
RECORDING = """(async () => {
    const ctx = new AudioContext();
    const tone = ctx.createOscillator();
    const out = ctx.createMediaStreamDestination();
    tone.connect(out);
    tone.start();
    const recorder = new MediaRecorder(out.stream, { mimeType: 'audio/webm;codecs=opus' });
    const parts = [];
    recorder.ondataavailable = (e) => e.data.size && parts.push(e.data);
    recorder.start(100);
    await new Promise((r) => setTimeout(r, 2600));
    const stopped = new Promise((r) => (recorder.onstop = r));
    recorder.stop();
    await stopped;
    tone.stop();
    await ctx.close();
    const url = await new Promise((r) => { const f = new FileReader(); f.onload = () => r(f.result); f.readAsDataURL(new Blob(parts)); });
    return url.slice(url.indexOf(',') + 1);
})()"""

# What the engine makes of the file where the service serves it, before anything reads it whole.
STATED_LENGTH = """(async () => {
    const probe = Object.assign(document.createElement('audio'), { preload: 'metadata', src: %s });
    await new Promise((r, e) => { probe.onloadedmetadata = r; probe.onerror = () => e(new Error('no metadata')); });
    return String(probe.duration);
})()"""


def upload(token, channel, name, data, content_type):
    boundary = f"qorvel{os.getpid()}"
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{name}\"\r\n"
            f"Content-Type: {content_type}\r\n\r\n").encode() + data + f"\r\n--{boundary}--\r\n".encode()
    req = urllib.request.Request(f"{SERVICE}/api/v1/channels/{channel}/attachments", data=body, method="POST",
                                 headers={"Authorization": f"Bearer {token}",
                                          "Content-Type": f"multipart/form-data; boundary={boundary}"})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read())


@unittest.skipIf(port_in_use(8080), "something already listens on 127.0.0.1:8080")
class ShellChatTwoUsers(unittest.TestCase):
    setUp = test_smoke.ShellSmoke.setUp

    def tearDown(self):
        self.doCleanups()  # the shells end before the service and the display they use
        test_smoke.ShellSmoke.tearDown(self)

    def two_shells(self, name, peer):
        """The first user in this session's shell, the other in a shell of its own display, bus and keyring."""
        self.other = Session()
        self.other_keyring = unlocked_keyring(self.other)
        self.addCleanup(self.other.close)
        self.addCleanup(lambda: (self.other_keyring.terminate(), self.other_keyring.wait(10)))
        shells = []
        for session, user in ((self.session, name), (self.other, peer)):
            program = Program(session)
            self.addCleanup(program.stop)
            page = program.page("index.html")
            self.addCleanup(page.close)
            wait_for(lambda: page.eval("document.readyState === 'complete' && !!window.__QORVEL_IPC__"), what="page")
            sign_in(page, user)
            shells.append(page)
        return shells

    def test_delete_from_the_menu_leaves_both_lists(self):
        name, peer = f"deleter{os.getpid()}", f"watcher{os.getpid()}"
        users, channel = seed_chat(name, peer)
        mine, theirs = self.two_shells(name, peer)

        say(mine, "delete me")
        sent = wait_for(lambda: next((m["id"] for m in api(users[0]["accessToken"], f"/api/v1/channels/{channel}/messages")["messages"]
                                      if m["content"] == "delete me"), None), what="the message at the service")
        for page in (mine, theirs):
            wait_for(lambda: sent in page.eval(ROWS), what="the message in both lists")

        mouse(mine, f"#msg-{sent} [data-testid=message-text]", button="right")
        wait_for(lambda: mine.eval("!!document.querySelector('[data-message-menu]')"), what="the message menu")
        mine.eval("""[...document.querySelectorAll('[data-message-menu] [role=menuitem]')]
            .find((b) => b.textContent.trim() === 'حذف الرسالة').id = 'menu-delete'; true""")
        mouse(mine, "#menu-delete")

        for page, who in ((mine, "the author's"), (theirs, "the other user's")):
            def gone():
                shown = page.eval(ERROR_BOX)
                if shown:
                    raise AssertionError(f"the error box shows {shown[:300]!r}")
                return sent not in page.eval(ROWS)
            wait_for(gone, what=f"the message gone from {who} list")
        self.assertFalse(mine.eval("!!document.querySelector('[data-message-menu]')"), "the menu closed")
        self.assertNotIn(sent, [m["id"] for m in api(users[1]["accessToken"], f"/api/v1/channels/{channel}/messages")["messages"]])
        # The page goes on: a message after the deletion reaches the other user.
        say(mine, "still here")
        wait_for(lambda: "still here" in theirs.eval(
            "[...document.querySelectorAll('[data-testid=message-text]')].map(e => e.textContent).join('|')"),
            what="a later message at the other user")
        self.assertEqual(mine.eval(ERROR_BOX), "")

    def test_voice_message_shows_its_length_before_it_is_played(self):
        name, peer = f"listener{os.getpid()}", f"speaker{os.getpid()}"
        users, channel = seed_chat(name, peer)
        mine, theirs = self.two_shells(name, peer)
        voice = base64.b64decode(theirs.eval(RECORDING))
        attachment = upload(users[1]["accessToken"], channel, "voice.webm", voice, "audio/webm")
        self.assertEqual(theirs.eval(STATED_LENGTH % json.dumps(SERVICE + attachment["url"])), "Infinity",
                         "the engine reads this recording's length from its start: nothing left to show")
        api(users[1]["accessToken"], f"/api/v1/channels/{channel}/messages", {"content": "", "attachments": [attachment]})
        for page in (mine, theirs):
            def length_shown():
                text = page.eval("(document.querySelector('[data-testid=voice-player]') || {}).textContent || ''")
                if "رسالة صوتية 0:02" not in text:
                    raise AssertionError(f"the player shows {text!r}")
                return text
            wait_for(length_shown, what="the voice message's length")
            self.assertFalse(page.eval("document.querySelector('[data-testid=voice-player] audio').paused === false"), "not playing")
            self.assertEqual(page.eval(ERROR_BOX), "")


if __name__ == "__main__":
    unittest.main(verbosity=2)
