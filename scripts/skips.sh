# Sourced by the test scripts: what happens when a suite cannot run here.
# By default (and always under CI) it fails, naming what is missing. With
# QORVEL_ALLOW_SKIPS=1 it is reported as skipped instead. Skipped suites and
# cases go to the file QORVEL_SKIP_LOG names (scripts/test.sh lists it last).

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
