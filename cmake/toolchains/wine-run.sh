#!/usr/bin/env bash
# Runs a cross-built program under Wine for ctest: wine-run.sh WINE PROGRAM [ARGS...]
# The program's output reaches ctest through a file, not through the pipe ctest
# reads: Wine's desktop process, started by the first program that needs it,
# inherits that program's output and outlives it, and ctest would wait for it.
wine=$1
shift
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$wine" "$@" </dev/null >"$out" 2>&1
rc=$?
cat "$out"
exit $rc
