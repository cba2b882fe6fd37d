# Sourced by the test scripts: what happens when a suite or a test does not run here.
# By default (and always under CI) it fails, naming what is missing. With
# QORVEL_ALLOW_SKIPS=1 it is reported as skipped instead. Skipped suites and
# cases go to the file QORVEL_SKIP_LOG names (scripts/test.sh lists it last).
QORVEL_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

skips_allowed() {
  [ "${QORVEL_ALLOW_SKIPS:-}" = 1 ] || return 1
  case "${CI:-}" in "" | 0 | false) return 0 ;; *) return 1 ;; esac
}

# note_skip <suite> <what did not run and why>
note_skip() {
  echo "$1: skipped: $2"
  if [ -n "${QORVEL_SKIP_LOG:-}" ]; then echo "$1: $2" >>"$QORVEL_SKIP_LOG"; fi
}

# report_skips <suite> <lines>: what did not run, one a line. Noted as skipped where skips are
# allowed; else listed, and false.
report_skips() {
  local line
  [ -n "$2" ] || return 0
  if skips_allowed; then
    while IFS= read -r line; do note_skip "$1" "$line" >/dev/null; done <<<"$2"
    return 0
  fi
  echo "$1: these did not run:" >&2
  sed 's/^/  /' <<<"$2" >&2
  return 1
}

# cannot_run <suite> <what is missing>: ends the script, failed or skipped.
cannot_run() {
  if skips_allowed; then
    note_skip "$1" "$2"
    exit 0
  fi
  echo "$1: cannot run: $2" >&2
  if [ "${QORVEL_ALLOW_SKIPS:-}" = 1 ]; then echo "$1: (QORVEL_ALLOW_SKIPS is ignored under CI)" >&2; fi
  exit 1
}

# check_skips [--accept <label> <test>[,<test>...]] <suite> <result file or option>...: what the
# result files say did not run (scripts/skipped-tests.py: skipped, todo, disabled tests, those
# marked to fail, files that ended early; with --unlisted, files named like tests that did not
# run) goes to report_skips. The accepted tests are only noted as skipped, under <label>. Result
# files that cannot be read count as tests that did not run.
check_skips() {
  local label="" accepted="" suite lines line name known="" others=""
  if [ "${1:-}" = --accept ]; then label=$2 accepted=",$3," && shift 3; fi
  suite=$1
  shift
  if ! lines=$(python3 "$QORVEL_SCRIPTS/skipped-tests.py" "$@"); then
    report_skips "$suite" "the list of tests that did not run (scripts/skipped-tests.py failed on $*)"
    return
  fi
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    name=${line%%: *}
    case "$accepted" in
      *",$name,"*) known+="$line"$'\n' ;;
      *) others+="$line"$'\n' ;;
    esac
  done <<<"$lines"
  while IFS= read -r line; do [ -z "$line" ] || note_skip "$label" "$line"; done <<<"$known"
  report_skips "$suite" "${others%$'\n'}"
}

# with_test_marks <marks file> <command>...: runs a command of node's test runner so that each test
# file it runs notes its start and its end in <marks file> (scripts/node-test-marks.mjs); handed
# to check_skips, a file that ended before its last test did not run to its end.
with_test_marks() {
  local marks=$1
  shift
  : >"$marks"
  QORVEL_TEST_MARKS="$marks" NODE_OPTIONS="--import \"$QORVEL_SCRIPTS/node-test-marks.mjs\" ${NODE_OPTIONS:-}" "$@"
}

# suite_scripts <folder> <suite>...: the scripts of the suites named, <folder>/<suite>.sh, one a
# line. A named one that is missing, or anything else in the folder, did not run (report_skips).
suite_scripts() {
  local dir=$1 suite file problems="" expected
  shift
  expected=" ${*/%/.sh} "
  for suite in "$@"; do
    if [ -f "$dir/$suite.sh" ]; then echo "$dir/$suite.sh"; else problems+="$suite: $dir/$suite.sh is missing"$'\n'; fi
  done
  for file in "$dir"/*; do
    [ -e "$file" ] || continue
    case "$expected" in *" $(basename "$file") "*) continue ;; esac
    problems+="$file: not a suite the run knows (the list in scripts/test.sh)"$'\n'
  done
  report_skips suites "${problems%$'\n'}"
}
