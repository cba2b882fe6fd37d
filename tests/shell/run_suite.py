"""Runs one suite of the real-program tests the way the test run does:

    /usr/bin/python3 tests/shell/run_suite.py tests/shell/test_smoke.py [unittest arguments]

The suite runs in a network namespace of its own (scripts/private-net.sh), so the
page's built-in origin 127.0.0.1:8080 and the media server's port are its own
whatever the machine runs. A test that cannot run here (a skip: a missing
program, server or build output) fails and names what it lacks; so does a test
marked as an expected failure (a known fault is not a pass). With
QORVEL_ALLOW_SKIPS=1 (refused under CI) either is reported as skipped instead and
the suite ends with SKIPPED_EXIT, which ctest shows as skipped. --same-network before
the suite's path keeps it in the caller's network (the run machinery's own suite).

The suite runs in a child process that must reach the end of the run and say how
many tests it loaded and ran: a suite whose process ends early (sys.exit at
import or in a class set-up, os._exit anywhere) fails, whatever its exit code."""
import importlib
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SKIPPED_EXIT = 77
REPORT_FLAG = "--report-to"
# For the suite of the run's own machinery, which tests the private network from outside it.
SAME_NETWORK_FLAG = "--same-network"


def skips_allowed(env=os.environ):
    ci = env.get("CI", "")
    return env.get("QORVEL_ALLOW_SKIPS") == "1" and ci in ("", "0", "false")


class Result(unittest.TextTestResult):
    """Counts a skip and an expected failure as failures unless skips are allowed;
    where they are, an expected failure is reported as a skip. Notes each test as it
    starts in the run's report, so a run cut short names where it ended."""

    allow_skips = False
    report = None

    def startTest(self, test):
        note(self.report, running=test.id())
        super().startTest(test)

    def addSkip(self, test, reason):
        if self.allow_skips:
            super().addSkip(test, reason)
            return
        error = AssertionError(f"cannot run here: {reason}")
        self.addFailure(test, (AssertionError, error, None))

    def addExpectedFailure(self, test, err):
        reason = "marked as an expected failure: a known fault, not a pass"
        if self.allow_skips:
            super().addSkip(test, reason)
            return
        self.addFailure(test, (AssertionError, AssertionError(reason), None))


def note(report, **entry):
    """One line of the run's report (JSON lines), written through at once."""
    if report:
        with open(report, "a") as f:
            f.write(json.dumps(entry) + "\n")


class Program(unittest.TestProgram):
    """Notes how many tests were loaded before they run."""

    loaded = 0

    def runTests(self):
        self.loaded = self.test.countTestCases()
        note(Result.report, loaded=self.loaded)
        super().runTests()


def run(path, argv, allow_skips, report=None):
    """Runs the suite here; returns (exit code, tests loaded, tests run)."""
    folder, name = os.path.split(os.path.abspath(path))
    sys.path.insert(0, folder)
    Result.allow_skips, Result.report = allow_skips, report
    module = importlib.import_module(os.path.splitext(name)[0])
    runner = unittest.TextTestRunner(verbosity=2, resultclass=Result)
    program = Program(module=module, argv=[path, *argv], testRunner=runner, exit=False)
    outcome = program.result
    if not outcome.wasSuccessful():
        return 1, program.loaded, outcome.testsRun
    if outcome.testsRun == 0:
        print(f"{path}: no tests ran", file=sys.stderr)
        return 1, program.loaded, outcome.testsRun
    if outcome.testsRun < program.loaded:
        print(f"{path}: {outcome.testsRun} of its {program.loaded} tests ran", file=sys.stderr)
        return 1, program.loaded, outcome.testsRun
    if outcome.skipped:
        for test, reason in outcome.skipped:
            print(f"skipped: {test.id()}: {reason}")
        return SKIPPED_EXIT, program.loaded, outcome.testsRun
    return 0, program.loaded, outcome.testsRun


def child(report, path, argv):
    """The suite's own process: its last act is the report of its run."""
    code, loaded, ran = run(path, argv, skips_allowed(), report)
    sys.stdout.flush()
    sys.stderr.flush()
    note(report, exit=code, loaded=loaded, run=ran)
    return code


def supervise(path, argv):
    """Runs the suite in a child and accepts its exit code only with the child's report."""
    with tempfile.TemporaryDirectory(prefix="qorvel-suite-") as tmp:
        report = os.path.join(tmp, "report.jsonl")
        code = subprocess.call([sys.executable, os.path.abspath(__file__), REPORT_FLAG, report, path, *argv])
        try:
            with open(report) as f:
                entries = [json.loads(line) for line in f]
        except FileNotFoundError:
            entries = []
    done = next((e for e in entries if "exit" in e), None)
    if done is None:
        running = [e["running"] for e in entries if "running" in e]
        loaded = next((e["loaded"] for e in entries if "loaded" in e), None)
        where = f"in {running[-1]}, after {len(running) - 1} of its {loaded} tests" if running else \
            "before its first test (at import or in a set-up)"
        print(f"{path}: the suite's process ended (exit code {code}) {where}, and the rest did not run: "
              "something ends the process early (sys.exit, os._exit)", file=sys.stderr)
        return 1
    if code != done["exit"]:
        print(f"{path}: the suite's process ended with {code} after its run had ended with {done['exit']}",
              file=sys.stderr)
        return code or 1
    return code


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == REPORT_FLAG:
        return child(sys.argv[2], sys.argv[3], sys.argv[4:])
    args = sys.argv[1:]
    same_network = bool(args) and args[0] == SAME_NETWORK_FLAG
    if same_network:
        args = args[1:]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    if not same_network and not os.environ.get("QORVEL_PRIVATE_NET"):
        script = os.path.join(ROOT, "scripts", "private-net.sh")
        os.execvp("bash", ["bash", script, sys.executable, os.path.abspath(__file__), *sys.argv[1:]])
    if os.environ.get("QORVEL_ALLOW_SKIPS") == "1" and not skips_allowed():
        print("QORVEL_ALLOW_SKIPS is ignored under CI: a test that cannot run fails", file=sys.stderr)
    return supervise(args[0], args[1:])


if __name__ == "__main__":
    sys.exit(main())
