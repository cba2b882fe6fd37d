"""Runs one suite of the real-program tests the way the test run does:

    /usr/bin/python3 tests/shell/run_suite.py tests/shell/test_smoke.py [unittest arguments]

The suite runs in a network namespace of its own (scripts/private-net.sh), so the
page's built-in origin 127.0.0.1:8080 and the media server's port are its own
whatever the machine runs. A test that cannot run here (a skip: a missing
program, server or build output) fails and names what it lacks. With
QORVEL_ALLOW_SKIPS=1 (refused under CI) a skip is reported as one instead and the
suite ends with SKIPPED_EXIT, which ctest shows as skipped."""
import importlib
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SKIPPED_EXIT = 77


def skips_allowed(env=os.environ):
    ci = env.get("CI", "")
    return env.get("QORVEL_ALLOW_SKIPS") == "1" and ci in ("", "0", "false")


class Result(unittest.TextTestResult):
    """Counts a skip as a failure unless skips are allowed."""

    allow_skips = False

    def addSkip(self, test, reason):
        if self.allow_skips:
            super().addSkip(test, reason)
            return
        error = AssertionError(f"cannot run here: {reason}")
        self.addFailure(test, (AssertionError, error, None))


def run(path, argv, allow_skips):
    folder, name = os.path.split(os.path.abspath(path))
    sys.path.insert(0, folder)
    module = importlib.import_module(os.path.splitext(name)[0])
    Result.allow_skips = allow_skips
    runner = unittest.TextTestRunner(verbosity=2, resultclass=Result)
    outcome = unittest.main(module=module, argv=[path, *argv], testRunner=runner, exit=False).result
    if not outcome.wasSuccessful():
        return 1
    if outcome.testsRun == 0:
        print(f"{path}: no tests ran", file=sys.stderr)
        return 1
    if outcome.skipped:
        for test, reason in outcome.skipped:
            print(f"skipped: {test.id()}: {reason}")
        return SKIPPED_EXIT
    return 0


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    if not os.environ.get("QORVEL_PRIVATE_NET"):
        script = os.path.join(ROOT, "scripts", "private-net.sh")
        os.execvp("bash", ["bash", script, sys.executable, os.path.abspath(__file__), *sys.argv[1:]])
    if os.environ.get("QORVEL_ALLOW_SKIPS") == "1" and not skips_allowed():
        print("QORVEL_ALLOW_SKIPS is ignored under CI: a test that cannot run fails", file=sys.stderr)
    return run(sys.argv[1], sys.argv[2:], skips_allowed())


if __name__ == "__main__":
    sys.exit(main())
