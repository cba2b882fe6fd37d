"""Lists the tests a run did not run, one line each with the reason the test gave,
from the JUnit files of `ctest --output-junit` (*.xml: skipped and disabled cases),
the JSON files of Vitest's json reporter (*.json: skipped and todo cases) and the
TAP files of node's test runner (any other name: `# SKIP` and `# TODO`):

    python3 scripts/skipped-tests.py RESULTS...

A file that cannot be read or parsed ends it with status 2, naming the file.
"""
import json
import os
import re
import sys
import xml.etree.ElementTree as ET

TAP_DIRECTIVE = re.compile(r"^\s*(?:not )?ok \d+ - (.*?) # (SKIP|TODO)\b ?(.*)$")
VITEST_NOT_RUN = {"skipped": "skipped", "pending": "skipped", "todo": "todo", "disabled": "disabled"}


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
        elif case.get("status") == "disabled":  # a DISABLED_ GoogleTest case, or the DISABLED property
            yield case.get("name"), "disabled"


def tap_skips(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = TAP_DIRECTIVE.match(line.rstrip("\n"))
            if not m:
                continue
            name, directive, why = m.group(1).replace("\\#", "#"), m.group(2), m.group(3).strip()
            if directive == "SKIP":
                yield name, why or "no reason given"
            else:
                yield name, "todo" + (f": {why}" if why else "")


def vitest_skips(path):
    with open(path, encoding="utf-8") as f:
        report = json.load(f)
    for file in report["testResults"]:
        where = os.path.relpath(file["name"]) if os.path.isabs(file["name"]) else file["name"]
        for case in file["assertionResults"]:
            kind = VITEST_NOT_RUN.get(case["status"])
            if kind:
                yield " > ".join([where, *case["ancestorTitles"], case["title"]]), kind


def reader(path):
    if path.endswith(".xml"):
        return junit_skips
    if path.endswith(".json"):
        return vitest_skips
    return tap_skips


def main(paths):
    lines = []
    for path in paths:
        try:
            lines += [f"{name}: {why}" for name, why in reader(path)(path)]
        except (OSError, ValueError, KeyError, TypeError, AttributeError, ET.ParseError) as e:
            print(f"skipped-tests.py: {path}: {type(e).__name__}: {e}", file=sys.stderr)
            return 2
    for line in lines:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
