#!/usr/bin/env bash
# scripts/fuzz.sh [seconds] [target ...]
# Runs the fuzz targets of the clang sanitizer build (build-asan, made by
# scripts/test.sh or here; FUZZ_BUILD names another) for longer than the test
# suite does: each for `seconds` (default 300), two at a time (FUZZ_JOBS),
# over a fresh copy of its seed corpus. FUZZ_RUNS=n ends a target after n
# executions instead, if that comes first. Prints each target's executions,
# executions per second, seconds, corpus size and findings; findings are
# kept in <build>/tests/fuzz/long/<target>/artifacts and make the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
shift || true
build=${FUZZ_BUILD:-build-asan}
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DQVEL_FUZZ=ON -DQVEL_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j 2 >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in tests/fuzz/*_fuzz.cc; do
    n=$(basename "$f" _fuzz.cc)
    targets+=("$n")
  done
fi
run_one() {
  local name=$1 seconds=$2 build=$3
  local work=$PWD/$build/tests/fuzz/long/$name
  local start end
  start=$(date +%s)
  if bash tests/fuzz/run_fuzz.sh "$PWD/$build/tests/fuzz/${name}_fuzz" \
       "$PWD/tests/fuzz/corpus/$name" "$work" "$seconds" >/dev/null 2>&1; then
    result=ok
  else
    result=FOUND
  fi
  end=$(date +%s)
  execs=$(grep -E '^stat::number_of_executed_units' "$work/log" | awk '{print $2}')
  rate=$(grep -E '^stat::average_exec_per_sec' "$work/log" | awk '{print $2}')
  corpus=$(find "$work/corpus" -type f | wc -l)
  findings=$(find "$work/artifacts" -type f | wc -l)
  printf '%-14s %-6s %12s executions %8s exec/s %6s s %6s in corpus %3s findings\n' \
    "$name" "$result" "${execs:-?}" "${rate:-?}" "$((end - start))" "$corpus" "$findings"
  [ "$result" = ok ]
}
export -f run_one
printf '%s\n' "${targets[@]}" | xargs -P "${FUZZ_JOBS:-2}" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$build"
