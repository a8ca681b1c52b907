#!/usr/bin/env bash
# Runs every benchmark one after the other, each in a headless session of its own, and keeps
# their reports in $BENCH_OUT (default BUILD_DIR/bench-results). Not part of the test suite:
# run on demand, on a machine that is otherwise as quiet as it can be.
# Usage: bench/run_all.sh [BUILD_DIR]   (needs root for the provider sandbox)
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$here/build}")
export BENCH_OUT=${BENCH_OUT:-$build/bench-results}
mkdir -p "$BENCH_OUT"
status=0

run() {
  local name=$1
  shift
  printf '\n== %s ==\n' "$name"
  local started=$SECONDS
  if ! timeout 900 "$@"; then
    printf '%s failed\n' "$name" >&2
    status=1
  fi
  printf '(%s took %ds)\n' "$name" $((SECONDS - started))
}

{
  printf 'date %s; %s cores; load average %s\n' "$(date -u +%FT%TZ)" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
  run "launch to page loaded, PSS" "$here/bench/startup_memory.sh" "$build" "${STARTUP_RUNS:-5}"
  run "idle CPU" "$here/bench/idle_cpu.sh" "$build" "${IDLE_SECONDS:-60}"
  run "polish overhead" "$here/bench/polish_overhead.sh" "$build" "${POLISH_RUNS:-10}"
  exit "$status"
} 2>&1 | tee "$BENCH_OUT/run_all.txt"
exit "${PIPESTATUS[0]}"
