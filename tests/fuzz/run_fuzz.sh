#!/usr/bin/env bash
# run_fuzz.sh FUZZER SEED_DIR WORK_DIR SECONDS
# Runs one fuzzer over a fresh copy of its seed corpus in WORK_DIR (the seeds
# in the source tree are never written), with any crash, leak or time-out
# input kept there and the readers' files in a scratch directory of its own.
# FUZZ_RUNS=n ends the run after n executions if that comes before SECONDS.
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3 seconds=${4:-20}
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
if [ -d "$seeds" ]; then cp -R "$seeds"/. "$work/corpus"/; fi
# The readers' files go to a short path of their own: the configuration
# limits the length of the paths it resolves against the start directory.
# Memory is quicker than a disk for the boards laid back at every input.
base=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; fi
scratch=$(mktemp -d "$base/qvel-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export QVEL_FUZZ_SCRATCH="$scratch"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$work"
status=0
runs=()
if [ -n "${FUZZ_RUNS:-}" ]; then runs=(-runs="$FUZZ_RUNS"); fi
"$fuzzer" "${runs[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 \
  "$work/corpus" >"$work/log" 2>&1 || status=$?
grep -E '^stat::number_of_executed_units' "$work/log" || true
if [ "$status" -ne 0 ] || ls "$work/artifacts" | grep -q .; then
  tail -n 80 "$work/log"
  echo "finding kept in $work/artifacts" >&2
  exit 1
fi
