#!/usr/bin/env bash
# Short libFuzzer runs of the input parsers and of the SIMD frame conversion,
# with address and undefined-behaviour sanitizers (clang, deps/fuzz.apt).
# Each target starts from the seeds in tests/fuzz/seeds (cases of the unit
# tests) and runs QORVEL_FUZZ_SECONDS (20) seconds; findings go to build-fuzz/findings.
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
targets=(base64 vault utf8 log update assets dispatch frame_convert)
jobs=$(nproc)
pids=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  python3 - "tests/fuzz/seeds/$t.txt" "$corpus" <<'PY'
import codecs, hashlib, pathlib, sys
out = pathlib.Path(sys.argv[2])
for line in pathlib.Path(sys.argv[1]).read_bytes().splitlines():
    data = codecs.escape_decode(line)[0]
    (out / ("seed-" + hashlib.sha1(data).hexdigest()[:16])).write_bytes(data)
PY
  # Runs in parallel, a few at a time; each writes its own log.
  ( cd "$build/findings" &&
    "../fuzz/${t}_fuzz" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$t-" "../corpus/$t" >"$t.log" 2>&1 ) &
  pids+=("$!:$t")
  while [ "$(jobs -rp | wc -l)" -ge "$(( jobs > 1 ? jobs / 2 : 1 ))" ]; do sleep 0.5; done
done
failed=()
for entry in "${pids[@]}"; do
  pid=${entry%%:*} t=${entry#*:}
  if wait "$pid"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/findings/$t.log")
    echo "fuzz $t: ${runs:-?} runs, nothing found"
  else
    failed+=("$t")
    echo "fuzz $t: FAILED (log and input in $build/findings)"
    tail -n 40 "$build/findings/$t.log"
  fi
done
[ ${#failed[@]} -eq 0 ]
