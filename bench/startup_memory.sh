#!/usr/bin/env bash
# Measures the built program: the time from launch until the settings window's page has loaded,
# and the proportional set size (PSS) of its whole process tree once idle, against one plain
# WebKitGTK window showing the same page. Runs inside the headless desktop when there is no
# display. Usage: bench/startup_memory.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$here/build}")
runs=${2:-5}

if [[ -z "${DISPLAY:-}" ]]; then
  exec "$here/scripts/headless-session" "$0" "$build" "$runs"
fi

binary=$build/tessivo
[[ -x "$binary" ]] || { echo "bench: $binary is not built" >&2; exit 1; }
page_dir=$here/ui/dist
[[ -f "$page_dir/index.html" ]] || page_dir=$here/config/fallback

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
one_view=$work/one_view
# shellcheck disable=SC2046
gcc -O2 -o "$one_view" "$here/bench/one_view.c" $(pkg-config --cflags --libs webkit2gtk-4.1)

now_ms() { date +%s%3N; }

# The process and all its descendants, from the parent links in /proc.
tree_of() {
  local root=$1 pids=("$1") changed=1
  while ((changed)); do
    changed=0
    for stat in /proc/[0-9]*/stat; do
      local pid ppid
      pid=${stat#/proc/}; pid=${pid%/stat}
      ppid=$(awk '{print $4}' "$stat" 2>/dev/null) || continue
      if [[ " ${pids[*]} " == *" $ppid "* && " ${pids[*]} " != *" $pid "* ]]; then
        pids+=("$pid"); changed=1
      fi
    done
  done
  echo "${pids[@]}"
}

# Sum of Pss over the process tree, in KiB.
tree_pss() {
  local total=0
  for pid in $(tree_of "$1"); do
    local pss
    pss=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${pss:-0}))
  done
  echo "$total"
}

# Starts a command, waits for `pattern` in its output (GLib writes debug messages to standard
# output), and prints
# "<milliseconds to the pattern> <PSS KiB after 3 s idle> <processes>".
measure() {
  local pattern=$1; shift
  local log=$work/stderr
  : >"$log"
  local start; start=$(now_ms)
  "$@" >"$log" 2>&1 &
  local pid=$!
  local deadline=$((start + 60000))
  until grep -q "$pattern" "$log"; do
    if (($(now_ms) > deadline)); then
      echo "bench: no '$pattern' from $1:" >&2
      tail -5 "$log" >&2
      kill "$pid"
      return 1
    fi
    sleep 0.01
  done
  local loaded; loaded=$(($(now_ms) - start))
  sleep 3
  local pss; pss=$(tree_pss "$pid")
  local count; count=$(tree_of "$pid" | wc -w)
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$loaded $pss $count"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

report() {
  local name=$1 file=$2
  printf '%-34s launch→page loaded %5s ms (median of %s)   PSS %6s MiB (median)   processes %s\n' \
    "$name" "$(cut -d' ' -f1 "$file" | median)" "$runs" \
    "$(( $(cut -d' ' -f2 "$file" | median) / 1024 ))" "$(cut -d' ' -f3 "$file" | median)"
}

for ((i = 0; i < runs; i++)); do
  G_MESSAGES_DEBUG=webview-framework TESSIVO_NO_DIALOG=1 \
    measure "page loaded: main" "$binary" >>"$work/tessivo.runs"
  measure "^loaded" "$one_view" "file://$page_dir/index.html" >>"$work/one_view.runs"
done

echo "page: $page_dir"
report "Tessivo (3 windows, shared process)" "$work/tessivo.runs"
report "one WebKitGTK view, defaults" "$work/one_view.runs"
