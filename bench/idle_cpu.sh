#!/usr/bin/env bash
# CPU used by the idle program over a quiet period, against one plain WebKitGTK window showing
# the same page, both measured side by side in one run.
#
# Both are started, their pages load, and they are left to settle. Then, for each whole process
# tree, the CPU time (utime + stime of /proc/PID/stat, per process, so exited threads count) and
# the number of times each thread was woken (context switches and run time of
# /proc/PID/task/TID/{status,schedstat}) are read before and after the quiet period.
#
# When the program's tree used CPU or was woken, strace watches that tree for a further few
# seconds and the busiest threads and system calls are listed, with the raw trace kept.
#
# Usage: bench/idle_cpu.sh [BUILD_DIR] [IDLE_SECONDS] [SETTLE_SECONDS]
# Runs inside scripts/headless-session when there is no display. Results also go to
# $BENCH_OUT (default BUILD_DIR/bench-results).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$here/build}")
idle_seconds=${2:-60}
settle_seconds=${3:-10}
trace_seconds=${TRACE_SECONDS:-10}

if [[ -z "${DISPLAY:-}" ]]; then
  exec "$here/scripts/headless-session" "$0" "$build" "$idle_seconds" "$settle_seconds"
fi
source "$here/bench/lib.sh"

binary=$build/tessivo
[[ -x $binary ]] || { say "$binary is not built"; exit 1; }
page_dir=$here/ui/dist
[[ -f $page_dir/index.html ]] || page_dir=$here/config/fallback
out=${BENCH_OUT:-$build/bench-results}
mkdir -p "$out"

work=$(mktemp -d)
trap 'bench_cleanup; rm -rf "$work"' EXIT
one_view=$work/one_view
# shellcheck disable=SC2046
gcc -O2 -o "$one_view" "$here/bench/one_view.c" $(pkg-config --cflags --libs webkit2gtk-4.1)
ticks_per_second=$(getconf CLK_TCK)

# One line per thread of the tree:
# pid tid process-utime+stime process-cutime+cstime runtime-ns switches thread-name process-name
snapshot() {
  local pid tid stat rest fields process_name
  for pid in $(tree_of "$1"); do
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
    process_name=${stat#*\(}; process_name=${process_name%\)*}; process_name=${process_name// /_}
    rest=${stat##*) }
    read -r -a fields <<<"$rest"
    local own=$((fields[11] + fields[12])) children=$((fields[13] + fields[14]))
    for task in /proc/"$pid"/task/*; do
      tid=${task##*/}
      local name runtime switches
      # A thread may end between the listing and the read.
      name=$({ tr ' ' _ <"$task/comm"; } 2>/dev/null) || continue
      runtime=$(awk '{ print $1 }' "$task/schedstat" 2>/dev/null) || continue
      switches=$(awk '/ctxt_switches/ { s += $2 } END { print s + 0 }' "$task/status" 2>/dev/null) || continue
      echo "$pid $tid $own $children $runtime $switches $name $process_name"
    done
  done
}

# compare NAME BEFORE AFTER: the tree's CPU time and wake-ups over the period, and the threads
# that were woken, busiest first.
compare() {
  awk -v name="$1" -v hz="$ticks_per_second" -v seconds="$idle_seconds" '
    FNR == NR {
      before_own[$1] = $3; before_children[$1] = $4
      before_run[$2] = $5; before_switches[$2] = $6; next
    }
    {
      if (!($1 in seen_pid)) {
        seen_pid[$1] = 1
        ticks += $3 - ($1 in before_own ? before_own[$1] : 0)
        ticks += $4 - ($1 in before_children ? before_children[$1] : 0)
        if (!($1 in before_own)) new_processes++
      }
      run = $5 - ($2 in before_run ? before_run[$2] : 0)
      woke = $6 - ($2 in before_switches ? before_switches[$2] : 0)
      runtime += run; wakeups += woke
      if (woke > 0) {
        busy[++n] = sprintf("%8d wake-ups %9.3f ms  %s/%s (pid %s tid %s)", woke, run / 1e6, $8, $7, $1, $2)
      }
    }
    END {
      for (p in before_own) if (!(p in seen_pid)) gone++
      printf "%-32s CPU %6.0f ms (%d ticks)  run time %8.3f ms  wake-ups %6d (%.2f/s)  threads woken %d", \
        name, ticks * 1000 / hz, ticks, runtime / 1e6, wakeups, wakeups / seconds, n
      if (new_processes) printf "  new processes %d", new_processes
      if (gone) printf "  processes gone %d", gone
      printf "\n"
      for (i = 1; i <= n; i++) print busy[i] > "/dev/stderr"
    }' "$2" "$3"
}

tessivo_log=$work/tessivo.log
one_view_log=$work/one_view.log
G_MESSAGES_DEBUG=webview-framework TESSIVO_NO_DIALOG=1 start_background "$tessivo_log" "$binary"
tessivo=$last_pid
start_background "$one_view_log" "$one_view" "file://$page_dir/index.html"
one_view_pid=$last_pid
wait_for "Tessivo's settings page" 60 page_loaded "$tessivo_log"
wait_for "the one-view page" 60 grep -q '^loaded' "$one_view_log"
say "both pages loaded; settling for ${settle_seconds}s, then idle for ${idle_seconds}s"
sleep "$settle_seconds"

snapshot "$tessivo" >"$work/tessivo.before"
snapshot "$one_view_pid" >"$work/one_view.before"
sleep "$idle_seconds"
snapshot "$tessivo" >"$work/tessivo.after"
snapshot "$one_view_pid" >"$work/one_view.after"

{
  echo "idle ${idle_seconds}s after ${settle_seconds}s of settling; load average $(cut -d' ' -f1-3 /proc/loadavg); page $page_dir"
  compare "Tessivo (whole tree)" "$work/tessivo.before" "$work/tessivo.after" 2>"$work/tessivo.threads"
  compare "one WebKitGTK view (whole tree)" "$work/one_view.before" "$work/one_view.after" 2>"$work/one_view.threads"
  echo "threads of Tessivo woken during the idle period:"
  sort -k1,1nr "$work/tessivo.threads" | head -20
  echo "threads of the one-view window woken during the idle period:"
  sort -k1,1nr "$work/one_view.threads" | head -20
} | tee "$out/idle_cpu.txt"

# Who wakes up: a system-call trace of the program's tree (strace's own cost is not counted
# above, since it runs only after the measured period).
if [[ -s $work/tessivo.threads ]] && command -v strace >/dev/null; then
  pids=()
  for pid in $(tree_of "$tessivo"); do pids+=(-p "$pid"); done
  trace=$out/idle_strace.txt
  timeout -s INT "$((trace_seconds + 5))" \
    strace -f -tt -o "$trace" "${pids[@]}" 2>/dev/null &
  strace_pid=$!
  bench_started+=("$strace_pid")
  sleep "$trace_seconds"
  kill -INT "$strace_pid" 2>/dev/null || true
  wait_for "strace to detach" 10 process_ended "$strace_pid" || kill -KILL "$strace_pid" 2>/dev/null || true
  wait "$strace_pid" 2>/dev/null || true
  {
    echo "system calls of Tessivo's tree in ${trace_seconds}s under strace (thread, call, count):"
    # Thread names, from the snapshot taken after the idle period.
    awk 'FNR == NR { name[$2] = $8 "/" $7; next }
         $3 !~ /^(<\.\.\.|\+\+\+|---)/ {
           call = $3; sub(/\(.*/, "", call)
           count[$1 " " call]++
         }
         END {
           for (k in count) {
             split(k, part, " ")
             printf "%7d  %-12s %s (tid %s)\n", count[k], part[2], (part[1] in name ? name[part[1]] : "?"), part[1]
           }
         }' "$work/tessivo.after" "$trace" | sort -k1,1nr | head -25
    echo "timed waits (poll/ppoll/futex/epoll_wait/nanosleep with a time-out), first few:"
    grep -E ' (poll|ppoll|epoll_wait|nanosleep|clock_nanosleep)\(|FUTEX_WAIT.*\{tv_sec' "$trace" |
      grep -v -E 'poll\([^)]*, -1\)|epoll_wait\([^)]*, -1\)' | head -15
    echo "files behind the descriptors read during the trace:"
    awk '$3 ~ /^(read|pread64|lseek)\(/ { fd = $3; sub(/^[a-z0-9]+\(/, "", fd); sub(/,.*/, "", fd); print $1, fd }' "$trace" |
      sort -u | while read -r tid fd; do
        for pid in $(tree_of "$tessivo"); do
          if [[ -e /proc/$pid/task/$tid ]]; then
            printf '  tid %s fd %s -> %s\n' "$tid" "$fd" "$(readlink "/proc/$pid/fd/$fd" 2>/dev/null || echo '?')"
          fi
        done
      done
    echo "raw trace: $trace"
  } | tee "$out/idle_wakeups.txt"
fi
