#!/usr/bin/env bash
# Short libFuzzer runs of the input parsers and of the SIMD frame conversion,
# with address and undefined-behaviour sanitizers (clang, deps/fuzz.apt).
# The targets are those tests/fuzz/CMakeLists.txt defines (it writes their list
# into the build). Each starts from the seeds in tests/fuzz/seeds (cases of the
# unit tests) and runs QORVEL_FUZZ_SECONDS (20) seconds; findings go to build-fuzz/findings.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source scripts/skips.sh
if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
  cannot_run fuzz "clang is not installed (deps/fuzz.apt; scripts/setup.sh installs it)"
fi
seconds=${QORVEL_FUZZ_SECONDS:-20}
build=${QORVEL_FUZZ_BUILD:-build-fuzz}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
    -DQORVEL_FUZZ=ON -DQORVEL_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$build" --target fuzzers -j"${QORVEL_JOBS:-$(nproc)}"
mkdir -p "$build/findings"
targets=()
[ -f "$build/fuzz/targets.txt" ] && mapfile -t targets <"$build/fuzz/targets.txt"
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no list of fuzz targets in $build/fuzz/targets.txt (tests/fuzz/CMakeLists.txt writes it)" >&2
  exit 1
fi
# A fuzzer's source that no target builds did not run (QORVEL_FUZZ_SOURCES: where they are).
failed=()
for src in "${QORVEL_FUZZ_SOURCES:-tests/fuzz}"/*_fuzz.c*; do
  [ -e "$src" ] || continue
  name=$(basename "${src%.*}")
  if ! printf '%s\n' "${targets[@]}" | grep -qxF "$name"; then
    failed+=("$name")
    echo "fuzz $name: FAILED: no target builds $src (qorvel_add_fuzzer in tests/fuzz/CMakeLists.txt)"
  fi
done
jobs=$(nproc)
pids=()
for target in "${targets[@]}"; do
  t=${target%_fuzz}
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  if [ -f "tests/fuzz/seeds/$t.txt" ]; then
    python3 - "tests/fuzz/seeds/$t.txt" "$corpus" <<'PY'
import codecs, hashlib, pathlib, sys
out = pathlib.Path(sys.argv[2])
for line in pathlib.Path(sys.argv[1]).read_bytes().splitlines():
    data = codecs.escape_decode(line)[0]
    (out / ("seed-" + hashlib.sha1(data).hexdigest()[:16])).write_bytes(data)
PY
  else
    echo "fuzz $t: no tests/fuzz/seeds/$t.txt, starting from an empty corpus"
  fi
  # Runs in parallel, a few at a time; each writes its own log.
  ( cd "$build/findings" &&
    "../fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$t-" "../corpus/$t" >"$t.log" 2>&1 ) &
  pids+=("$!:$t")
  while [ "$(jobs -rp | wc -l)" -ge "$(( jobs > 1 ? jobs / 2 : 1 ))" ]; do sleep 0.5; done
done
for entry in "${pids[@]}"; do
  pid=${entry%%:*} t=${entry#*:}
  if wait "$pid"; then
    # A target that ends before its first input (an exit in its set-up) ends with 0 too.
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/findings/$t.log")
    if [[ "$runs" =~ ^[0-9]+$ ]] && [ "$runs" -gt 0 ]; then
      echo "fuzz $t: $runs runs, nothing found"
    else
      failed+=("$t")
      echo "fuzz $t: FAILED: it ran no input (the log has no run count; log in $build/findings/$t.log)"
      tail -n 40 "$build/findings/$t.log"
    fi
  else
    failed+=("$t")
    echo "fuzz $t: FAILED (log and input in $build/findings)"
    tail -n 40 "$build/findings/$t.log"
  fi
done
[ ${#failed[@]} -eq 0 ]
