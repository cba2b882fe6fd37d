"""The test run's own machinery: a suite that cannot run fails unless skips are
allowed (and never under CI), skipped tests are listed with their reasons, and a
private network gives a suite the machine's taken ports and a route for WebRTC."""
import os
import socket
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
RUN_SUITE = os.path.join(HERE, "run_suite.py")
SKIPPED_TESTS = os.path.join(ROOT, "scripts", "skipped-tests.py")
PRIVATE_NET = os.path.join(ROOT, "scripts", "private-net.sh")
SKIPS = os.path.join(ROOT, "scripts", "skips.sh")

SUITES = {
    "passes": """
        class T(unittest.TestCase):
            def test_ok(self): pass
    """,
    "lacks": """
        @unittest.skipUnless(False, "the widget server is missing")
        class T(unittest.TestCase):
            def test_needs_it(self): pass
    """,
    "lacks_in_setup": """
        class T(unittest.TestCase):
            def setUp(self): self.skipTest("the sound server did not start")
            def test_needs_it(self): pass
    """,
    "fails": """
        class T(unittest.TestCase):
            def test_wrong(self): self.assertEqual(1, 2)
    """,
    "empty": """
        class T(unittest.TestCase):
            pass
    """,
}


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("CI", "QORVEL_ALLOW_SKIPS", "QORVEL_SKIP_LOG")}
    env.update(extra)
    return env


class RunSuite(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="qorvel-runner-")
        self.addCleanup(self.dir.cleanup)

    def run_suite(self, name, **env):
        path = os.path.join(self.dir.name, f"test_{name}.py")
        with open(path, "w") as f:
            f.write("import unittest\n" + textwrap.dedent(SUITES[name]))
        # Already "inside" a private network: the policy alone is under test here.
        p = subprocess.run([sys.executable, RUN_SUITE, path], env=clean_env(QORVEL_PRIVATE_NET="1", **env),
                           capture_output=True, text=True, timeout=60)
        return p.returncode, p.stdout + p.stderr

    def test_exit_codes_and_messages(self):
        cases = [
            # suite, environment, exit code, text the output must hold
            ("passes", {}, 0, "OK"),
            ("lacks", {}, 1, "cannot run here: the widget server is missing"),
            ("lacks_in_setup", {}, 1, "cannot run here: the sound server did not start"),
            ("lacks", {"QORVEL_ALLOW_SKIPS": "1"}, 77, "skipped: "),
            ("lacks", {"QORVEL_ALLOW_SKIPS": "1", "CI": "false"}, 77, "the widget server is missing"),
            ("lacks", {"QORVEL_ALLOW_SKIPS": "1", "CI": "true"}, 1, "ignored under CI"),
            ("lacks", {"QORVEL_ALLOW_SKIPS": "0"}, 1, "cannot run here"),
            ("fails", {"QORVEL_ALLOW_SKIPS": "1"}, 1, "FAILED"),
            ("empty", {}, 1, "no tests ran"),
        ]
        for suite, env, code, text in cases:
            with self.subTest(suite=suite, env=env):
                got, out = self.run_suite(suite, **env)
                self.assertEqual(got, code, out)
                self.assertIn(text, out)


JUNIT = """<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="4" failures="0" skipped="2">
  <testcase name="Win32Capture.WindowList" status="notrun">
    <skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
    <system-out>[ RUN      ] Win32Capture.WindowList\r
C:\\src\\win32_capture_test.cpp:44: Skipped\r
no DWM under Wine\r
[  SKIPPED ] Win32Capture.WindowList (0 ms)\r
</system-out>
  </testcase>
  <testcase name="shell_voice_e2e" status="notrun">
    <skipped message="SKIP_RETURN_CODE=77"/>
    <system-out>skipped: test_voice.VoiceCall.test_call: Debian's Chromium is missing
</system-out>
  </testcase>
  <testcase name="Base64.Strict" status="run"><system-out>[  PASSED  ] 1 test.</system-out></testcase>
  <testcase name="Quiet.Skip" status="notrun"><skipped message="x"/><system-out></system-out></testcase>
</testsuite>
"""

TAP = """TAP version 13
# Subtest: watch together in a call
ok 1 - watch together in a call # SKIP the media server is not built
# Subtest: chat
    ok 1 - sends # SKIP
    ok 2 - says # SKIPPING is a word here
    not ok 3 - fails
ok 2 - chat
"""


class SkippedTests(unittest.TestCase):
    def test_lists_each_skip_with_its_reason(self):
        with tempfile.TemporaryDirectory() as d:
            junit, tap = os.path.join(d, "results.xml"), os.path.join(d, "e2e.tap")
            with open(junit, "w") as f:
                f.write(JUNIT)
            with open(tap, "w") as f:
                f.write(TAP)
            out = subprocess.run([sys.executable, SKIPPED_TESTS, junit, tap], capture_output=True, text=True,
                                 check=True).stdout.splitlines()
        self.assertEqual(out, [
            "Win32Capture.WindowList: no DWM under Wine",
            "shell_voice_e2e: test_voice.VoiceCall.test_call: Debian's Chromium is missing",
            "Quiet.Skip: no reason given",
            "watch together in a call: the media server is not built",
            "sends: no reason given",
        ])


class CannotRun(unittest.TestCase):
    def test_fails_unless_skips_are_allowed_outside_ci(self):
        cases = [
            # environment, exit code, line in the skip log
            ({}, 1, ""),
            ({"QORVEL_ALLOW_SKIPS": "1"}, 0, "fuzz: clang is missing\n"),
            ({"QORVEL_ALLOW_SKIPS": "1", "CI": "0"}, 0, "fuzz: clang is missing\n"),
            ({"QORVEL_ALLOW_SKIPS": "1", "CI": "true"}, 1, ""),
            ({"QORVEL_ALLOW_SKIPS": "yes"}, 1, ""),
        ]
        for env, code, logged in cases:
            with self.subTest(env=env), tempfile.NamedTemporaryFile("r") as log:
                p = subprocess.run(["bash", "-c", f'source "{SKIPS}"; cannot_run fuzz "clang is missing"; echo after'],
                                   env=clean_env(QORVEL_SKIP_LOG=log.name, **env), capture_output=True, text=True)
                self.assertEqual(p.returncode, code, p.stderr)
                self.assertNotIn("after", p.stdout)
                self.assertEqual(log.read(), logged)
                if code:
                    self.assertIn("fuzz: cannot run: clang is missing", p.stderr)


class PrivateNetwork(unittest.TestCase):
    def inside(self, script, **env):
        return subprocess.run(["bash", PRIVATE_NET, "bash", "-c", script], env=clean_env(**env),
                              capture_output=True, text=True, timeout=60)

    def test_a_port_taken_outside_is_free_inside(self):
        with socket.socket() as held:
            held.bind(("127.0.0.1", 0))
            held.listen()
            port = held.getsockname()[1]
            p = self.inside(f'{sys.executable} -c "import socket; s = socket.socket(); '
                            f's.bind((\'127.0.0.1\', {port})); s.listen(); print(\'bound\')"')
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout.strip(), "bound")

    def test_webrtc_sees_the_node_address_on_the_default_route(self):
        # The engines take the default route's source address as their candidate.
        p = self.inside('echo "$QORVEL_NODE_IP"; ip -o route get 192.0.2.1')
        self.assertEqual(p.returncode, 0, p.stderr)
        node, route = p.stdout.splitlines()
        self.assertNotEqual(node, "127.0.0.1")
        self.assertIn(f" src {node} ", route + " ")

    def test_a_run_inside_stays_in_the_same_network(self):
        p = self.inside(f'readlink /proc/self/ns/net; bash "{PRIVATE_NET}" readlink /proc/self/ns/net')
        self.assertEqual(p.returncode, 0, p.stderr)
        outer, inner = p.stdout.split()
        self.assertEqual(outer, inner)
        self.assertNotEqual(outer, os.readlink("/proc/self/ns/net"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
