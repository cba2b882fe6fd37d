"""Lists the tests a run skipped, one line each with the reason the test gave,
from the JUnit files of `ctest --output-junit` (*.xml) and the TAP files of
node's test runner (any other name):

    python3 scripts/skipped-tests.py RESULTS...
"""
import re
import sys
import xml.etree.ElementTree as ET

TAP_SKIP = re.compile(r"^\s*ok \d+ - (.*?) # SKIP\b ?(.*)$")


def reason(output):
    lines = (output or "").splitlines()
    for i, line in enumerate(lines):
        if line.startswith("skipped: "):  # tests/shell/run_suite.py
            return line[len("skipped: "):]
        if re.search(r": Skipped\s*$", line):  # GoogleTest: the message follows
            rest = [x for x in lines[i + 1:i + 4] if x.strip() and not x.startswith("[")]
            return rest[0].strip() if rest else "no reason given"
    return "no reason given"


def junit_skips(path):
    for case in ET.parse(path).getroot().iter("testcase"):
        if case.find("skipped") is not None:
            yield case.get("name"), reason(case.findtext("system-out"))


def tap_skips(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = TAP_SKIP.match(line.rstrip("\n"))
            if m:
                yield m.group(1), m.group(2).strip() or "no reason given"


def main(paths):
    for path in paths:
        for name, why in (junit_skips if path.endswith(".xml") else tap_skips)(path):
            print(f"{name}: {why}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
