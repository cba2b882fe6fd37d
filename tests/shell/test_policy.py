"""The page policy in the real framework: an inline script runs only while
its hash is in the policy."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Program, Session, wait_for  # noqa: E402


class InlineScriptHashes(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.program = Program(self.session, env={"QORVEL_LOG": "js=info,warn,qt=off"})

    def tearDown(self):
        self.program.stop()
        self.session.close()

    def test_changed_inline_script_is_blocked(self):
        page = self.program.page("index.html")
        wait_for(lambda: page.eval("document.title") == "fixture" and page.eval("document.readyState") == "complete",
                 what="fixture page")
        self.assertEqual(page.eval("window.__inline"), "ran")
        self.assertEqual(page.eval("document.head.firstElementChild.getAttribute('http-equiv')"),
                         "Content-Security-Policy")

        page.call("Page.enable")
        page.call("Page.navigate", url="qorvel-app://qorvel.localhost/tampered.html")
        wait_for(lambda: page.eval("document.title") == "tampered" and page.eval("document.readyState") == "complete",
                 what="tampered page")
        self.assertIsNone(page.eval("window.__inline === undefined ? null : window.__inline"))
        wait_for(lambda: any("Refused to execute inline script" in l for l in self.program.stdout_lines()),
                 what="policy violation in the console log")
        page.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
