#!/usr/bin/env bash
# Measures the built program: the time from launch until the settings window's page has loaded,
# and the proportional set size (PSS) of its whole process tree once idle, split by process,
# against two references in the same run: the floor (three related WebKitGTK views of the same
# three pages, sharing one web process, hardware acceleration off, only the first window shown,
# which is what Tessivo's windows are) and one plain WebKitGTK window of default settings showing
# the settings page. Runs inside the headless desktop when there is no display.
# Usage: bench/startup_memory.sh [BUILD_DIR] [RUNS]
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

# Pss over the process tree, in KiB: "TOTAL UI WEB NETWORK PRIVATE", where UI is the root
# process, WEB the web processes, NETWORK everything else (WebKit's network process) and PRIVATE
# the tree's private (unshared) memory. PSS divides each shared page among all the processes of
# the machine that map it, so it drops when other programs using the same libraries run; the
# private figure does not depend on them.
tree_pss() {
  local total=0 ui=0 web=0 other=0 private=0
  for pid in $(tree_of "$1"); do
    local pss name own
    pss=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    pss=${pss:-0}
    own=$(awk '/^Private_(Clean|Dirty):/ {s += $2} END {print s + 0}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    private=$((private + ${own:-0}))
    name=$(cat "/proc/$pid/comm" 2>/dev/null || echo gone)
    total=$((total + pss))
    if [[ $pid == "$1" ]]; then
      ui=$((ui + pss))
    elif [[ $name == WebKitWebProces* ]]; then
      web=$((web + pss))
    else
      other=$((other + pss))
    fi
  done
  echo "$total $ui $web $other $private"
}

# Starts a command, waits for `pattern` in its output (GLib writes debug messages to standard
# output), and prints
# "<milliseconds to the pattern> <PSS KiB after 3 s idle> <processes> <UI> <WEB> <NETWORK>
# <PRIVATE KiB>".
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
  local split=($pss)
  echo "$loaded ${split[0]} $count ${split[1]} ${split[2]} ${split[3]} ${split[4]}"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
column_median() { cut -d' ' -f"$2" "$1" | median; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

report() {
  local name=$1 file=$2
  printf '%-38s %5s ms  PSS %6s MiB (UI %5s, web %6s, network %5s)  private %6s MiB  processes %s\n' \
    "$name" "$(column_median "$file" 1)" "$(mib "$(column_median "$file" 2)")" \
    "$(mib "$(column_median "$file" 4)")" "$(mib "$(column_median "$file" 5)")" \
    "$(mib "$(column_median "$file" 6)")" "$(mib "$(column_median "$file" 7)")" \
    "$(column_median "$file" 3)"
}

pages=("file://$page_dir/index.html" "file://$page_dir/index.html?view=result"
  "file://$page_dir/index.html?view=progress")
for ((i = 0; i < runs; i++)); do
  G_MESSAGES_DEBUG=webview-framework TESSIVO_NO_DIALOG=1 \
    measure "page loaded: main" "$binary" >>"$work/tessivo.runs"
  measure "^loaded" "$one_view" --no-acceleration "${pages[@]}" >>"$work/floor.runs"
  measure "^loaded" "$one_view" "${pages[0]}" >>"$work/one_view.runs"
done

echo "page: $page_dir; load average $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
echo "launch -> page loaded and whole-tree PSS 3 s later, medians of $runs"
report "Tessivo (3 windows, one web process)" "$work/tessivo.runs"
report "floor: 3 related views, accel. off" "$work/floor.runs"
report "one WebKitGTK view, defaults" "$work/one_view.runs"
printf 'Tessivo above the floor: PSS %s MiB, private %s MiB\n' \
  "$(mib $(($(column_median "$work/tessivo.runs" 2) - $(column_median "$work/floor.runs" 2))))" \
  "$(mib $(($(column_median "$work/tessivo.runs" 7) - $(column_median "$work/floor.runs" 7))))"
