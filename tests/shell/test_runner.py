"""The test run's own machinery: a suite that cannot run fails unless skips are
allowed (and never under CI), tests that did not run (skipped, todo, disabled) are
listed with their reasons and fail the run the same way, the run knows its suites,
every native case has a time limit, and a private network gives a suite the
machine's taken ports and a route for WebRTC."""
import json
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
NODE_ENV = os.path.join(ROOT, "scripts", "node-env.sh")
VITEST = os.path.join(ROOT, "web", "node_modules", ".bin", "vitest")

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
<testsuite name="(empty)" tests="5" failures="0" disabled="1" skipped="2">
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
  <testcase name="Vault.Later" classname="Vault.Later" time="0" status="disabled">
    <system-out>Disabled</system-out>
  </testcase>
</testsuite>
"""

# node:test, as the local service's and the browser tests' runner writes TAP.
NODE_TESTS = """
import { describe, it, test } from 'node:test';
test('runs', () => {});
test('needs the media server', { skip: 'the media server is not built' }, () => {});
test('bare skip', { skip: true }, () => {});
test.skip('skip method', () => {});
test('fails, marked todo', { todo: 'flaky' }, () => { throw new Error('wrong'); });
test('passes, marked todo', { todo: true }, () => {});
test.todo('todo method');
describe('a skipped group', { skip: true }, () => { it('inside', () => {}); });
describe('group', () => { it.todo('todo inside'); it('a \\# in a name', () => {}); });
"""

NODE_TESTS_NOT_RUN = [
    "needs the media server: the media server is not built",
    "bare skip: no reason given",
    "skip method: no reason given",
    "fails, marked todo: todo: flaky",
    "passes, marked todo: todo",
    "todo method: todo",
    "a skipped group: no reason given",
    "todo inside: todo",
]

# Vitest, with its json reporter as web-unit.sh runs it.
VITEST_TESTS = {
    "marks.test.ts": """
        import { describe, it, test } from 'vitest';
        it('runs', () => {});
        it.skip('it skip', () => {});
        it.todo('it todo');
        test.skip('test skip', () => {});
        test.todo('test todo');
        describe.skip('a skipped group', () => { it('inside', () => {}); });
        describe('group', () => { it.skipIf(true)('conditional', () => {}); it('skips itself', (ctx) => ctx.skip()); });
    """,
    "only.test.ts": """
        import { it } from 'vitest';
        it.only('alone', () => {});
        it('left out by the only', () => {});
    """,
}

VITEST_NOT_RUN = [
    "marks.test.ts > it skip: skipped",
    "marks.test.ts > it todo: todo",
    "marks.test.ts > test skip: skipped",
    "marks.test.ts > test todo: todo",
    "marks.test.ts > a skipped group > inside: skipped",
    "marks.test.ts > group > conditional: skipped",
    "marks.test.ts > group > skips itself: skipped",
    "only.test.ts > left out by the only: skipped",
]


def run_skipped_tests(*paths, cwd=None):
    return subprocess.run([sys.executable, SKIPPED_TESTS, *paths], capture_output=True, text=True, cwd=cwd)


class SkippedTests(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="qorvel-skipped-")
        self.addCleanup(self.dir.cleanup)

    def write(self, name, text):
        path = os.path.join(self.dir.name, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(textwrap.dedent(text))
        return path

    def test_junit_skipped_and_disabled_cases_with_their_reasons(self):
        p = run_skipped_tests(self.write("results.xml", JUNIT))
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout.splitlines(), [
            "Win32Capture.WindowList: no DWM under Wine",
            "shell_voice_e2e: test_voice.VoiceCall.test_call: Debian's Chromium is missing",
            "Quiet.Skip: no reason given",
            "Vault.Later: disabled",
        ])

    def test_node_test_skips_and_todos(self):
        tests, tap = self.write("marks.test.mjs", NODE_TESTS), os.path.join(self.dir.name, "tests.tap")
        run = subprocess.run(["bash", "-c", f'source "{NODE_ENV}"; node --test --test-reporter=tap '
                              f'--test-reporter-destination="{tap}" "{tests}"'], capture_output=True, text=True,
                             timeout=60, env=clean_env())
        self.assertEqual(run.returncode, 0, "node's runner passes a failing todo test\n" + run.stdout + run.stderr)
        p = run_skipped_tests(tap)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout.splitlines(), NODE_TESTS_NOT_RUN)

    def test_vitest_skips_todos_and_tests_left_out_by_only(self):
        self.assertTrue(os.access(VITEST, os.X_OK), f"cannot run here: {VITEST} is missing (npm ci in web)")
        for name, text in VITEST_TESTS.items():
            self.write(name, text)
        report = os.path.join(self.dir.name, "vitest.json")
        run = subprocess.run([VITEST, "run", "--root", self.dir.name, "--reporter=json", f"--outputFile.json={report}"],
                             capture_output=True, text=True, timeout=120, env=clean_env(), cwd=self.dir.name)
        self.assertEqual(run.returncode, 0, "Vitest passes skipped and todo tests\n" + run.stdout + run.stderr)
        p = run_skipped_tests(report, cwd=self.dir.name)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(sorted(p.stdout.splitlines()), sorted(VITEST_NOT_RUN))

    def test_a_result_it_cannot_read_fails_naming_it(self):
        good = self.write("ok.xml", JUNIT)
        cases = [
            ("broken.xml", "<testsuite><testcase"),
            ("broken.json", "{\"testResults\": "),
            ("shape.json", "{\"files\": []}"),
            ("missing.tap", None),
        ]
        for name, text in cases:
            with self.subTest(name=name):
                path = self.write(name, text) if text is not None else os.path.join(self.dir.name, name)
                p = run_skipped_tests(good, path)
                self.assertEqual(p.returncode, 2, p.stdout)
                self.assertIn(path, p.stderr)
                self.assertEqual(p.stdout, "", "nothing is listed from a run that cannot be read")


def run_skips(script, **env):
    """Runs script after sourcing scripts/skips.sh; returns the process and the skip log."""
    with tempfile.NamedTemporaryFile("r") as log:
        p = subprocess.run(["bash", "-c", f'source "{SKIPS}"; {script}'], capture_output=True, text=True,
                           env=clean_env(QORVEL_SKIP_LOG=log.name, **env), timeout=60)
        return p, log.read()


# Where skips are allowed (else: under CI, or not asked for).
MODES = [({}, False), ({"QORVEL_ALLOW_SKIPS": "1", "CI": "true"}, False), ({"QORVEL_ALLOW_SKIPS": "1"}, True)]


class CheckSkips(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="qorvel-checkskips-")
        self.addCleanup(self.dir.cleanup)
        self.junit = os.path.join(self.dir.name, "results.xml")
        with open(self.junit, "w") as f:
            f.write(JUNIT)
        self.clean = os.path.join(self.dir.name, "clean.tap")
        with open(self.clean, "w") as f:
            f.write("TAP version 13\nok 1 - runs\n1..1\n")
        self.broken = os.path.join(self.dir.name, "broken.xml")
        with open(self.broken, "w") as f:
            f.write("<testsuite")

    def test_what_did_not_run_fails_unless_skips_are_allowed(self):
        windows = "--accept 'windows (not under Wine)' Win32Capture.WindowList,AppUserModelId.SetForTheProcess windows"
        cases = [
            # arguments, lines in the skip log when skips are allowed (and always: accepted ones)
            (f'ctest "{self.clean}"', [], []),
            (f'ctest "{self.junit}"', [], [
                "ctest: Win32Capture.WindowList: no DWM under Wine",
                "ctest: shell_voice_e2e: test_voice.VoiceCall.test_call: Debian's Chromium is missing",
                "ctest: Quiet.Skip: no reason given",
                "ctest: Vault.Later: disabled",
            ]),
            # Only the two cases Wine cannot have may skip there.
            (f'{windows} "{self.junit}"', ["windows (not under Wine): Win32Capture.WindowList: no DWM under Wine"], [
                "windows: shell_voice_e2e: test_voice.VoiceCall.test_call: Debian's Chromium is missing",
                "windows: Quiet.Skip: no reason given",
                "windows: Vault.Later: disabled",
            ]),
            # The list itself failing.
            (f'web-unit "{self.clean}" "{self.broken}"', [], [
                f"web-unit: the list of tests that did not run (scripts/skipped-tests.py failed on "
                f"{self.clean} {self.broken})",
            ]),
        ]
        for args, always, allowed_only in cases:
            for env, allowed in MODES:
                with self.subTest(args=args, env=env):
                    p, log = run_skips(f"check_skips {args}; echo rc=$?", **env)
                    failed = bool(allowed_only) and not allowed
                    self.assertIn(f"rc={int(failed)}", p.stdout, p.stderr)
                    self.assertEqual(log.splitlines(), always + (allowed_only if allowed else []), p.stderr)
                    for line in allowed_only if failed else []:
                        self.assertIn(line.split(": ", 1)[1], p.stderr)


class SuiteScripts(unittest.TestCase):
    def test_the_run_knows_its_suites(self):
        cases = [
            # files in the folder, suites listed, scripts run, what did not run
            (["a.sh", "b.sh"], ["a", "b"], ["a.sh", "b.sh"], []),
            (["a.sh", "c.sh"], ["a", "b"], ["a.sh"], ["b: {d}/b.sh is missing", "{d}/c.sh: not a suite the run knows"]),
            (["a.sh", "b.bash"], ["a", "b"], ["a.sh"], ["b: {d}/b.sh is missing", "{d}/b.bash: not a suite"]),
            (["a.sh", "README"], ["a"], ["a.sh"], ["{d}/README: not a suite the run knows"]),
            ([], ["a"], [], ["a: {d}/a.sh is missing"]),
        ]
        for files, listed, runs, missing in cases:
            for env, allowed in MODES:
                with self.subTest(files=files, listed=listed, env=env), tempfile.TemporaryDirectory() as d:
                    for name in files:
                        open(os.path.join(d, name), "w").close()
                    p, log = run_skips(f'suite_scripts "{d}" {" ".join(listed)}; echo "rc=$?"', **env)
                    out = p.stdout.splitlines()
                    self.assertEqual(out[-1], f"rc={int(bool(missing) and not allowed)}", p.stderr)
                    self.assertEqual(out[:-1], [os.path.join(d, name) for name in runs])
                    said = log if allowed else p.stderr
                    self.assertEqual(log.count("\n"), len(missing) if allowed else 0, log)
                    for text in missing:
                        self.assertIn(text.format(d=d), said)


class TimeLimits(unittest.TestCase):
    def test_every_native_test_has_a_time_limit(self):
        build = os.environ.get("QORVEL_BUILD")
        self.assertTrue(build, "cannot run here: QORVEL_BUILD names no build (ctest sets it)")
        p = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], capture_output=True, text=True,
                           timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        tests = json.loads(p.stdout)["tests"]
        self.assertGreater(len(tests), 100, "the build's tests were not all found")
        unbounded = [t["name"] for t in tests
                     if not any(prop["name"] == "TIMEOUT" and prop["value"] > 0 for prop in t.get("properties", []))]
        self.assertEqual(unbounded, [], "tests without a TIMEOUT")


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
