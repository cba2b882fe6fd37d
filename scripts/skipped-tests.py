"""Lists the tests a run did not run, one line each with the reason, from the
runners' own reports:

- the JUnit files of `ctest --output-junit` (*.xml): skipped and disabled cases;
- the list of `ctest --show-only=json-v1` (a *.json of kind ctestInfo): tests whose
  verdict is not their exit code (WILL_FAIL, PASS_REGULAR_EXPRESSION);
- the JSON files of Vitest's json reporter (any other *.json): skipped and todo
  cases, and those marked to fail (`.fails`, tagged by web/src/test/run-guards.ts);
- the marks of node's test runner (*.marks, scripts/node-test-marks.mjs): files
  whose process ended before their last test;
- a build's compile_commands.json: which sources it compiles (for --unlisted cpp);
- the TAP files of node's test runner (any other name): `# SKIP` and `# TODO`.

    python3 scripts/skipped-tests.py [--unlisted js|py|cpp FOLDER]... RESULTS...

`--unlisted KIND FOLDER` also lists every file under FOLDER named like a test of
KIND that none of the results ran: js, a name with the word test, tests, spec or
specs and a script extension (chat.test.ts, chat.spec.mjs, chat_test.ts.orig),
against the files Vitest ran and those node's runner started; py, a name with the
word test or tests and a .py (test_chat.py), against the files the commands of
the ctest list run; cpp, a name with the word test or tests and a C or C++
extension (vault_test.cpp), against the sources the builds compile.

A file that cannot be read or parsed ends it with status 2, naming the file.
"""
import json
import os
import re
import sys
import xml.etree.ElementTree as ET

TAP_DIRECTIVE = re.compile(r"^\s*(?:not )?ok \d+ - (.*?) # (SKIP|TODO)\b ?(.*)$")
VITEST_NOT_RUN = {"skipped": "skipped", "pending": "skipped", "todo": "todo", "disabled": "disabled"}
MARKED_TO_FAIL = "marked to fail (.fails): a known fault, not a pass"
# ctest properties that let a test pass whatever its exit code says.
VERDICT_PROPERTIES = {
    "WILL_FAIL": "WILL_FAIL: its failure counts as a pass",
    "PASS_REGULAR_EXPRESSION": "PASS_REGULAR_EXPRESSION: its output decides, not its exit code",
}
TEST_WORDS = {"js": {"test", "tests", "spec", "specs"}, "py": {"test", "tests"}, "cpp": {"test", "tests"}}
EXTENSIONS = {"js": {"js", "mjs", "cjs", "jsx", "ts", "mts", "cts", "tsx"}, "py": {"py"},
              "cpp": {"c", "cc", "cpp", "cxx"}}
NOT_SOURCES = {"node_modules", "dist", "__snapshots__", "__pycache__", ".git"}


def reason(output):
    lines = (output or "").splitlines()
    for i, line in enumerate(lines):
        if line.startswith("skipped: "):  # tests/shell/run_suite.py
            return line[len("skipped: "):]
        if re.search(r": Skipped\s*$", line):  # GoogleTest: the message follows
            rest = [x for x in lines[i + 1:i + 4] if x.strip() and not x.startswith("[")]
            return rest[0].strip() if rest else "no reason given"
    return "no reason given"


def where(path):
    return os.path.relpath(path) if os.path.isabs(path) else path


class Report:
    """What the results say: the tests that did not run, and the files that ran (by kind)."""

    def __init__(self):
        self.lines = []
        self.ran = {kind: set() for kind in TEST_WORDS}
        self.hints = {kind: [] for kind in TEST_WORDS}

    def not_run(self, name, why):
        self.lines.append(f"{name}: {why}")

    def files_ran(self, kind, paths, hint):
        self.ran[kind].update(os.path.realpath(p) for p in paths)
        if hint not in self.hints[kind]:
            self.hints[kind].append(hint)


def junit(path, report):
    for case in ET.parse(path).getroot().iter("testcase"):
        if case.find("skipped") is not None:
            report.not_run(case.get("name"), reason(case.findtext("system-out")))
        elif case.get("status") == "disabled":  # a DISABLED_ GoogleTest case, or the DISABLED property
            report.not_run(case.get("name"), "disabled")


def tap(path, report):
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = TAP_DIRECTIVE.match(line.rstrip("\n"))
            if not m:
                continue
            name, directive, why = m.group(1).replace("\\#", "#"), m.group(2), m.group(3).strip()
            if directive == "SKIP":
                report.not_run(name, why or "no reason given")
            else:
                report.not_run(name, "todo" + (f": {why}" if why else ""))


def node_marks(path, report):
    started, finished = [], set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            mark, _, file = line.rstrip("\n").partition(" ")
            if mark not in ("started", "finished") or not file:
                raise ValueError(f"not a mark: {line.strip()!r}")
            (started.append if mark == "started" else finished.add)(file)
    for file in started:
        if file not in finished:
            report.not_run(where(file), "its process ended before its last test (process.exit in a test, a crash): "
                                        "the tests after that point never ran")
    report.files_ran("js", started, "node's test runner was not given it")


def vitest(data, report):
    files = []
    for file in data["testResults"]:
        files.append(file["name"])
        for case in file["assertionResults"]:
            name = " > ".join([where(file["name"]), *case["ancestorTitles"], case["title"]])
            kind = VITEST_NOT_RUN.get(case["status"])
            if kind:
                report.not_run(name, kind)
            elif (case.get("meta") or {}).get("markedToFail"):
                report.not_run(name, MARKED_TO_FAIL)
    report.files_ran("js", files, "Vitest does not run it (outside the config's test.include, or in its exclude)")


def ctest_list(data, report):
    commands = []
    for test in data["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        for name, why in VERDICT_PROPERTIES.items():
            if properties.get(name):
                report.not_run(test["name"], why)
        commands += [arg for arg in test.get("command", []) if arg.endswith(".py") and os.path.isfile(arg)]
    report.files_ran("py", commands, "no test of the build runs it (qorvel_add_shell_test in tests/CMakeLists.txt)")


def compiled(data, report):
    files = [os.path.join(entry["directory"], entry["file"]) for entry in data]
    report.files_ran("cpp", files, "no build compiles it (the SOURCES of qorvel_add_gtest in its module's CMakeLists.txt)")


def json_report(path, report):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    if isinstance(data, list):
        compiled(data, report)
    elif isinstance(data, dict) and data.get("kind") == "ctestInfo":
        ctest_list(data, report)
    else:
        vitest(data, report)


def reader(path):
    if path.endswith(".xml"):
        return junit
    if path.endswith(".json"):
        return json_report
    if path.endswith(".marks"):
        return node_marks
    return tap


def named_like_a_test(kind, name):
    parts = name.lower().split(".")
    words = set(re.split(r"[._-]", name.lower()))
    return bool(words & TEST_WORDS[kind]) and bool(set(parts[1:]) & EXTENSIONS[kind])


def unlisted(kind, folder, report):
    if not os.path.isdir(folder):
        raise FileNotFoundError(f"no folder {folder}")
    hint = "; ".join(report.hints[kind]) or "none of the results ran it"
    for top, dirs, files in os.walk(folder):
        dirs[:] = sorted(d for d in dirs if d not in NOT_SOURCES)
        for name in sorted(files):
            path = os.path.join(top, name)
            if named_like_a_test(kind, name) and os.path.realpath(path) not in report.ran[kind]:
                report.not_run(where(os.path.abspath(path)), f"named like a test, but it did not run: {hint}")


def main(args):
    trees, paths = [], []
    while args:
        if args[0] == "--unlisted":
            if len(args) < 3 or args[1] not in TEST_WORDS:
                print("skipped-tests.py: --unlisted js|py|cpp FOLDER", file=sys.stderr)
                return 2
            trees.append((args[1], args[2]))
            args = args[3:]
        else:
            paths.append(args[0])
            args = args[1:]
    report = Report()
    for path in paths:
        try:
            reader(path)(path, report)
        except (OSError, ValueError, KeyError, TypeError, AttributeError, ET.ParseError) as e:
            print(f"skipped-tests.py: {path}: {type(e).__name__}: {e}", file=sys.stderr)
            return 2
    for kind, folder in trees:
        try:
            unlisted(kind, folder, report)
        except OSError as e:
            print(f"skipped-tests.py: {folder}: {type(e).__name__}: {e}", file=sys.stderr)
            return 2
    for line in report.lines:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
