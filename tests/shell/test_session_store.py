"""The session store in the real shell against the local service: a sign-out whose saved session
file cannot be deleted tells the user so, and the next start shows the sign-in screen instead of
signing the user back in. The file is held by a bind mount onto itself in a mount namespace of the
program's own (unlinking a mount point fails, for root too): writable, and read-only."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import ROOT, wait_for  # noqa: E402
import test_smoke  # noqa: E402
from service import click, port_in_use, present  # noqa: E402
from test_chat import seed_chat, sign_in  # noqa: E402
import test_late_answers  # noqa: E402
from test_late_answers import answered, last_seq  # noqa: E402

NOT_CLEARED = "تعذّر حذف جلستك المحفوظة من هذا الجهاز"
TOASTS = "[...document.querySelectorAll('[data-testid=toast-title]')].map(e => e.textContent)"
# The program with its vault file bind-mounted onto itself ($3: rw or ro), in a mount namespace
# whose mounts reach nothing outside it.
HOLD = 'mount --bind "$2" "$2" && { [ "$3" = rw ] || mount -o remount,bind,ro "$2"; } && exec "$1"'


@unittest.skipIf(port_in_use(8080), "something already listens on 127.0.0.1:8080")
class SignOut(unittest.TestCase):
    # The smoke test's set-up: the local service and an unlocked keyring on the private bus.
    setUp = test_smoke.ShellSmoke.setUp
    tearDown = test_smoke.ShellSmoke.tearDown

    def start(self, hold=None):
        if not hold:
            return test_late_answers.LateAnswers.start(self)
        for tool in ("unshare", "mount"):
            self.assertTrue(shutil.which(tool), f"cannot run here: {tool} is missing (util-linux)")
        program = os.environ.get("QORVEL_EXE") or os.path.join(ROOT, "build", "qorvel")
        held = ("--mount", "--propagation", "private", "sh", "-c", HOLD, "held", program, self.vault, hold)
        return test_late_answers.LateAnswers.start(self, exe="unshare", args=held)

    def test_a_sign_out_that_cannot_delete_the_session_is_told_and_not_restored(self):
        folder = os.path.join(self.session.env["XDG_DATA_HOME"], "com.qorvel.desktop")
        self.vault = os.path.join(folder, "session.vault")
        mark = os.path.join(folder, "session.vault.ended")
        cases = [
            # how the file is held, what it holds after the sign-out, whether the ended mark is written
            ("rw", "emptied", False),
            ("ro", "unchanged", True),
        ]
        for hold, after, marked in cases:
            with self.subTest(hold=hold):
                name = f"held{hold}{os.getpid()}"
                seed_chat(name)
                program, page = self.start()
                sign_in(page, name)
                wait_for(lambda: name in (page.invoke("load_secure_session")[1] or ""), what="the session saved")
                program.stop()
                with open(self.vault, "rb") as f:
                    saved = f.read()

                program, page = self.start(hold)
                wait_for(lambda: present(page, "chat-view") and present(page, "user-panel-settings"), timeout=30,
                         what="the session restored")
                click(page, "user-panel-settings")
                click(page, "settings-tab-security")
                click(page, "settings-signout")
                wait_for(lambda: NOT_CLEARED in page.eval(TOASTS), what="the notice that the session stays")
                self.assertTrue(present(page, "auth-screen"))
                program.stop()

                since = last_seq()
                program, page = self.start()
                wait_for(lambda: present(page, "auth-screen"), timeout=30, what="the sign-in screen")
                self.assertEqual(page.invoke("load_secure_session"), ("ok", "" if after == "emptied" else None))
                self.assertFalse(present(page, "chat-view"))
                self.assertEqual(answered("GET", "/api/v1/users/me", since), [], "no restore was tried")
                with open(self.vault, "rb") as f:
                    self.assertEqual(f.read(), b"" if after == "emptied" else saved)
                self.assertEqual(os.path.exists(mark), marked)
                # A new sign-in is saved and kept again.
                sign_in(page, name)
                wait_for(lambda: name in (page.invoke("load_secure_session")[1] or ""), what="the next session")
                self.assertFalse(os.path.exists(mark))
                program.stop()
                os.remove(self.vault)


if __name__ == "__main__":
    unittest.main(verbosity=2)
