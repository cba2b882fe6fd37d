"""The test run's own machinery: a suite that cannot run fails unless skips are
allowed (and never under CI), tests that did not run (skipped, todo, disabled,
marked to fail, cut off by an early exit, in a file the runner leaves out, a table
of no cases) are listed with their reasons and fail the run the same way, the run
knows its suites, every native case has a time limit, and a private network gives
a suite the machine's taken ports and a route for WebRTC."""
import json
import os
import shutil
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
RUN_GUARDS = os.path.join(ROOT, "web", "src", "test", "run-guards.ts")
FUZZ = os.path.join(ROOT, "scripts", "tests.d", "fuzz.sh")
WEB_UNIT = os.path.join(ROOT, "scripts", "tests.d", "web-unit.sh")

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
    "known_fault": """
        class T(unittest.TestCase):
            @unittest.expectedFailure
            def test_known(self): self.assertEqual(1, 2)
            def test_ok(self): pass
    """,
    "exits_in_a_test": """
        import os
        class T(unittest.TestCase):
            def test_1(self): pass
            def test_2(self): os._exit(0)
            def test_3(self): pass
    """,
    "exits_at_import": """
        import sys
        class T(unittest.TestCase):
            def test_1(self): pass
        sys.exit(0)
    """,
    "exits_in_class_setup": """
        import sys
        class T(unittest.TestCase):
            @classmethod
            def setUpClass(cls): sys.exit(0)
            def test_1(self): pass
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
            # A known fault is not a pass.
            ("known_fault", {}, 1, "marked as an expected failure: a known fault, not a pass"),
            ("known_fault", {"QORVEL_ALLOW_SKIPS": "1"}, 77, "skipped: test_known_fault.T.test_known: marked as"),
            ("known_fault", {"QORVEL_ALLOW_SKIPS": "1", "CI": "true"}, 1, "marked as an expected failure"),
            # A process that ends early, with code 0, did not run the rest.
            ("exits_in_a_test", {}, 1, "ended (exit code 0) in test_exits_in_a_test.T.test_2, after 1 of its 3 tests"),
            ("exits_at_import", {}, 1, "ended (exit code 0) before its first test"),
            ("exits_in_class_setup", {"QORVEL_ALLOW_SKIPS": "1"}, 1, "ended (exit code 0) before its first test"),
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

# Files of node's test runner as devservice.sh and web-e2e.sh run them: those given to the runner,
# and those it is not given.
NODE_FILES_GIVEN = {
    "exits.test.mjs": """
        import { test } from 'node:test';
        test('before', () => {});
        test('exits', () => { process.exit(0); });
        test('never runs', () => {});
    """,
    "exits-at-import.test.mjs": """
        import { test } from 'node:test';
        test('never runs', () => {});
        process.exit(0);
    """,
    "runs.test.mjs": """
        import { test } from 'node:test';
        test('runs', () => {});
    """,
}
NODE_FILES_NOT_GIVEN = {
    "renamed.spec.mjs": "import { test } from 'node:test'; test('never runs', () => {});",
    "sub/chat.test.ts.orig": "import { test } from 'node:test'; test('never runs', () => {});",
    "helpers.mjs": "export const notATest = 1;",
}
ENDED_EARLY = "its process ended before its last test (process.exit in a test, a crash): the tests after that point never ran"
NODE_FILES_NOT_RUN = [
    f"exits.test.mjs: {ENDED_EARLY}",
    f"exits-at-import.test.mjs: {ENDED_EARLY}",
    "renamed.spec.mjs: named like a test, but it did not run: node's test runner was not given it",
    "sub/chat.test.ts.orig: named like a test, but it did not run: node's test runner was not given it",
]

# A build whose tests pass ctest while one fails and others are never run: verdicts that are not
# exit codes, a real-program suite no test runs, a test source no target compiles.
CTEST_PROJECT = {
    "CMakeLists.txt": """
        cmake_minimum_required(VERSION 3.16)
        project(planted C)
        set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
        enable_testing()
        add_executable(unit_tests tests/unit_test.c tests/helper.c)
        add_test(NAME passes COMMAND unit_tests)
        add_test(NAME known_fault COMMAND false)
        set_tests_properties(known_fault PROPERTIES WILL_FAIL TRUE)
        add_test(NAME says_ok COMMAND sh -c "echo OK; exit 1")
        set_tests_properties(says_ok PROPERTIES PASS_REGULAR_EXPRESSION "OK")
        add_test(NAME shell_listed COMMAND true ${CMAKE_SOURCE_DIR}/shell/run_suite.py
                 ${CMAKE_SOURCE_DIR}/shell/test_listed.py)
    """,
    "tests/unit_test.c": "int helper(void); int main(void) { return helper(); }",
    "tests/helper.c": "int helper(void) { return 0; }",
    "tests/left_out_test.c": "int main(void) { return 1; }",
    "shell/run_suite.py": "",
    "shell/test_listed.py": "",
    "shell/test_unlisted.py": "",
    "shell/test_renamed.py.orig": "",
    "shell/harness.py": "",
}
CTEST_NOT_RUN = [
    "known_fault: WILL_FAIL: its failure counts as a pass",
    "says_ok: PASS_REGULAR_EXPRESSION: its output decides, not its exit code",
    "src/shell/test_unlisted.py: named like a test, but it did not run: no test of the build runs it "
    "(qorvel_add_shell_test in tests/CMakeLists.txt)",
    "src/shell/test_renamed.py.orig: named like a test, but it did not run: no test of the build runs it "
    "(qorvel_add_shell_test in tests/CMakeLists.txt)",
    "src/tests/left_out_test.c: named like a test, but it did not run: no build compiles it (the SOURCES of "
    "qorvel_add_gtest in its module's CMakeLists.txt)",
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
    "fails.test.ts": """
        import { describe, it, test } from 'vitest';
        it('runs', () => {});
        it.fails('it fails', () => { throw new Error('a known fault'); });
        describe('group', () => { test.fails('test fails', () => { throw new Error('another'); }); });
        it.concurrent.fails('concurrent fails', () => { throw new Error('a third'); });
    """,
    # Outside the include pattern, and named in the exclude: neither runs.
    "renamed.spec.ts": "import { it } from 'vitest'; it('never runs', () => {});",
    "excluded.test.ts": "import { it } from 'vitest'; it('never runs', () => {});",
    "helpers.ts": "export const notATest = 1;",
    # As web/vite.config.ts sets it up, with its own include and exclude.
    "vitest.config.mjs": f"""
        export default {{ test: {{ include: ['**/*.test.ts'], exclude: ['**/node_modules/**', 'excluded.test.ts'],
                                   setupFiles: [{json.dumps(RUN_GUARDS)}] }} }};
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
    "fails.test.ts > it fails: marked to fail (.fails): a known fault, not a pass",
    "fails.test.ts > group > test fails: marked to fail (.fails): a known fault, not a pass",
    "fails.test.ts > concurrent fails: marked to fail (.fails): a known fault, not a pass",
    "renamed.spec.ts: named like a test, but it did not run: Vitest does not run it (outside the config's "
    "test.include, or in its exclude)",
    "excluded.test.ts: named like a test, but it did not run: Vitest does not run it (outside the config's "
    "test.include, or in its exclude)",
]

# Tables of no cases define no test: each fails its file, named.
EMPTY_TABLES = ["it.each([])", "test.each([])", "describe.each([])", "it.for([])", "describe.for([])",
                "it.concurrent.each([])", "test.skip.each([])"]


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

    def test_node_test_files_that_end_early_or_are_not_given(self):
        for name, text in {**NODE_FILES_GIVEN, **NODE_FILES_NOT_GIVEN}.items():
            self.write(name, text)
        tap, marks = os.path.join(self.dir.name, "tests.tap"), os.path.join(self.dir.name, "tests.marks")
        for env, allowed in MODES:
            with self.subTest(env=env), tempfile.NamedTemporaryFile("r") as log:
                run = subprocess.run(["bash", "-c", f'source "{SKIPS}"; source "{NODE_ENV}"; '
                                      f'with_test_marks "{marks}" node --test --test-reporter=tap '
                                      f'--test-reporter-destination="{tap}" {" ".join(NODE_FILES_GIVEN)}; '
                                      f'echo "node=$?"; check_skips node "{tap}" "{marks}" --unlisted js .; '
                                      f'echo "rc=$?"'], capture_output=True, text=True, timeout=60,
                                     cwd=self.dir.name, env=clean_env(QORVEL_SKIP_LOG=log.name, **env))
                self.assertIn("node=0", run.stdout, "node's runner passes a file that exits early\n" + run.stderr)
                self.assertIn(f"rc={int(not allowed)}", run.stdout, run.stderr)
                # Allowed: one line each in the skip log; else listed under "these did not run".
                said = [line.removeprefix("node: ") for line in log.read().splitlines()] if allowed else \
                    [line[2:] for line in run.stderr.splitlines() if line.startswith("  ")]
                self.assertEqual(sorted(said), sorted(NODE_FILES_NOT_RUN), run.stderr)

    def test_ctest_verdicts_that_are_not_exit_codes_and_test_files_the_build_leaves_out(self):
        for name, text in CTEST_PROJECT.items():
            self.write(f"src/{name}", text)
        build = os.path.join(self.dir.name, "build")
        for step in (["cmake", "-S", os.path.join(self.dir.name, "src"), "-B", build], ["cmake", "--build", build]):
            made = subprocess.run(step, capture_output=True, text=True, timeout=60)
            self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        # As scripts/test.sh runs it: the results, then the list of the tests.
        run = subprocess.run(["ctest", "--test-dir", build, "--output-junit", "results.xml"], capture_output=True,
                             text=True, timeout=60)
        self.assertEqual(run.returncode, 0, "ctest passes them all\n" + run.stdout + run.stderr)
        listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], capture_output=True,
                                 text=True, timeout=60)
        self.write("tests.json", listing.stdout)
        p = run_skipped_tests(os.path.join(build, "results.xml"), "tests.json", "--unlisted", "py", "src/shell",
                              os.path.join(build, "compile_commands.json"), "--unlisted", "cpp", "src",
                              cwd=self.dir.name)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(sorted(p.stdout.splitlines()), sorted(CTEST_NOT_RUN))

    def run_vitest(self, files):
        self.assertTrue(os.access(VITEST, os.X_OK), f"cannot run here: {VITEST} is missing (npm ci in web)")
        for name, text in files.items():
            self.write(name, text)
        report = os.path.join(self.dir.name, "vitest.json")
        run = subprocess.run([VITEST, "run", "--root", self.dir.name, "--reporter=default", "--reporter=json",
                              f"--outputFile.json={report}"],
                             capture_output=True, text=True, timeout=120, env=clean_env(), cwd=self.dir.name)
        return run, report

    def test_vitest_skips_todos_known_faults_and_files_left_out(self):
        run, report = self.run_vitest(VITEST_TESTS)
        self.assertEqual(run.returncode, 0, "Vitest passes skipped, todo and failing .fails tests\n"
                         + run.stdout + run.stderr)
        p = run_skipped_tests(report, "--unlisted", "js", ".", cwd=self.dir.name)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(sorted(p.stdout.splitlines()), sorted(VITEST_NOT_RUN))

    def test_vitest_table_of_no_cases_fails_its_file(self):
        files = {"vitest.config.mjs": VITEST_TESTS["vitest.config.mjs"],
                 "full.test.ts": "import { it } from 'vitest'; it.each([1, 2])('case %s', () => {});"}
        for i, table in enumerate(EMPTY_TABLES):
            files[f"empty{i}.test.ts"] = f"""
                import {{ describe, it, test }} from 'vitest';
                {table}('planted {table}', () => {{}});
                it('beside it', () => {{}});
            """
        run, _ = self.run_vitest(files)
        out = run.stdout + run.stderr
        self.assertNotEqual(run.returncode, 0, out)
        for i, table in enumerate(EMPTY_TABLES):
            with self.subTest(table=table):
                method = "for" if ".for(" in table else "each"
                self.assertIn(f'"planted {table}": .{method}() was given no cases, so it defines no test', out)
                self.assertRegex(out, rf"FAIL +empty{i}\.test\.ts ")
        self.assertRegex(out, r"✓ full\.test\.ts \(2 tests\)")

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


# Fuzz targets built the way tests/fuzz builds them: two that end with 0 before or on their first
# input, one that runs, and a source no target builds.
FUZZ_PROJECT = {
    "CMakeLists.txt": """
        cmake_minimum_required(VERSION 3.16)
        project(planted C)
        foreach(t exits_in_setup_fuzz exits_on_first_input_fuzz runs_fuzz)
          add_executable(${t} ${t}.c)
          target_compile_options(${t} PRIVATE -fsanitize=fuzzer)
          target_link_options(${t} PRIVATE -fsanitize=fuzzer)
          set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
        endforeach()
        add_custom_target(fuzzers DEPENDS exits_in_setup_fuzz exits_on_first_input_fuzz runs_fuzz)
        file(WRITE ${CMAKE_BINARY_DIR}/fuzz/targets.txt "exits_in_setup_fuzz\nexits_on_first_input_fuzz\nruns_fuzz\n")
    """,
    "exits_in_setup_fuzz.c": """
        #include <stddef.h>
        #include <stdint.h>
        #include <stdlib.h>
        int LLVMFuzzerInitialize(int *argc, char ***argv) { exit(0); }
        int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return 0; }
    """,
    "exits_on_first_input_fuzz.c": """
        #include <stddef.h>
        #include <stdint.h>
        #include <stdlib.h>
        int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { _Exit(0); }
    """,
    "runs_fuzz.c": """
        #include <stddef.h>
        #include <stdint.h>
        int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return 0; }
    """,
    "left_out_fuzz.c": """
        #include <stddef.h>
        #include <stdint.h>
        int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return 0; }
    """,
}


class SuiteRuns(unittest.TestCase):
    """Whole suite scripts of scripts/tests.d on small planted inputs."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="qorvel-suiteruns-")
        self.addCleanup(self.dir.cleanup)

    def test_a_fuzz_target_that_runs_no_input_or_is_not_built_fails(self):
        for tool in ("clang", "ninja"):
            self.assertTrue(shutil.which(tool), f"cannot run here: {tool} is missing (deps/fuzz.apt)")
        src, build = os.path.join(self.dir.name, "src"), os.path.join(self.dir.name, "build")
        os.mkdir(src)
        for name, text in FUZZ_PROJECT.items():
            with open(os.path.join(src, name), "w") as f:
                f.write(textwrap.dedent(text))
        configure = subprocess.run(["cmake", "-S", src, "-B", build, "-G", "Ninja", "-DCMAKE_C_COMPILER=clang"],
                                   capture_output=True, text=True, timeout=60)
        self.assertEqual(configure.returncode, 0, configure.stdout + configure.stderr)
        p = subprocess.run(["bash", FUZZ], capture_output=True, text=True, timeout=120,
                           env=clean_env(QORVEL_FUZZ_BUILD=build, QORVEL_FUZZ_SOURCES=src, QORVEL_FUZZ_SECONDS="1",
                                         QORVEL_JOBS="2"))
        out = p.stdout + p.stderr
        self.assertEqual(p.returncode, 1, out)
        for target in ("exits_in_setup", "exits_on_first_input"):
            self.assertIn(f"fuzz {target}: FAILED: it ran no input", out)
        self.assertIn(f"fuzz left_out_fuzz: FAILED: no target builds {src}/left_out_fuzz.c", out)
        self.assertRegex(out, r"fuzz runs: [1-9][0-9]* runs, nothing found")

    def test_bundle_checks_without_the_built_page_did_not_run(self):
        missing = os.path.join(self.dir.name, "dist")
        p = subprocess.run(["bash", WEB_UNIT], capture_output=True, text=True, timeout=60,
                           env=clean_env(QORVEL_WEB_DIST=missing))
        self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
        self.assertIn(f"the bundle checks: {missing}/assets is missing", p.stderr)
        self.assertNotIn("RUN ", p.stdout, "it stops before the unit tests")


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
