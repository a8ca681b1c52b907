# shellcheck shell=bash
# Helpers shared by the benchmark scripts. Sourced, not run.
#
# Every wait has a deadline, and everything a script starts is stopped by its own process id
# when the script ends, however it ends.

BENCH_SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_started=()

now_ms() { echo $((${EPOCHREALTIME/[.,]/} / 1000)); }

say() { printf '[bench] %s\n' "$*" >&2; }

# Whether a process has ended; a zombie counts as ended, since PID 1 here does not reap.
process_ended() {
  local state
  state=$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$1/stat" 2>/dev/null) || return 0
  [[ -z $state || $state == Z ]]
}

# wait_for DESCRIPTION SECONDS COMMAND…: polls COMMAND until it succeeds; fails at the deadline.
wait_for() {
  local description=$1 seconds=$2
  shift 2
  local deadline=$(($(now_ms) + seconds * 1000))
  until "$@" >/dev/null 2>&1; do
    if (($(now_ms) > deadline)); then
      say "timed out after ${seconds}s waiting for $description"
      return 1
    fi
    sleep 0.05
  done
}

# start_background LOG COMMAND…: starts a program with its output in LOG; its id is in $last_pid.
start_background() {
  local log=$1
  shift
  "$@" >>"$log" 2>&1 &
  last_pid=$!
  bench_started+=("$last_pid")
}

# Stops one process we started: TERM, then KILL if it is still there after five seconds.
stop_pid() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  wait_for "process $pid to end" 5 process_ended "$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
}

bench_cleanup() {
  local pid
  for pid in "${bench_started[@]}"; do
    stop_pid "$pid"
  done
}

# The process and all its descendants, from the parent links of the process table.
tree_of() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2; pids[NR] = $1 }
    END {
      inside[root] = 1; print root
      do {
        grew = 0
        for (i in pids) {
          p = pids[i]
          if (!(p in inside) && (parent[p] in inside)) { inside[p] = 1; print p; grew = 1 }
        }
      } while (grew)
    }'
}

# Reads numbers, one a line, and prints "median M  min A  max B  (n N)".
summary() {
  sort -g | awk '
    { v[NR] = $1 }
    END {
      if (NR == 0) { print "no samples"; exit }
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "median %.1f  min %.1f  max %.1f  (n %d)\n", m, v[1], v[NR], NR
    }'
}

# Builds the request timer next to the other scratch files; prints its path.
build_request_timer() {
  local out=$1/time_to_request
  gcc -O2 -Wall -o "$out" "$BENCH_SOURCE/bench/time_to_request.c" || return 1
  echo "$out"
}

# Builds the text-service call timer next to the other scratch files; prints its path.
build_service_call_timer() {
  local out=$1/service_call_timer
  # shellcheck disable=SC2046
  gcc -O2 -Wall -o "$out" "$BENCH_SOURCE/bench/service_call_timer.c" $(pkg-config --cflags --libs gio-2.0) ||
    return 1
  echo "$out"
}

# Waits until the program's output log says its settings page has loaded.
page_loaded() { grep -q 'page loaded: main' "$1"; }
