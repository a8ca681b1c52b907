#!/usr/bin/env bash
# The command-line trigger against the key grab, side by side in one run.
#
# A desktop that lets no program grab a key runs `tessivo --polish-selection` at every press
# (GNOME's custom keybinding, sway's bindsym, other compositors' bindings); an X11 session takes
# the same press through Tessivo's own key grab. Both roads are timed the same way: a sentence
# selected in mousepad, the clock started just before the trigger (`xdotool key alt+j`, or the
# second `tessivo` process), stopped when the loopback provider logs the request. The two
# alternate, press by press, so that a drift of the machine's speed falls on both alike. Also
# timed: the second process alone (its start to its end), and `xdotool key` alone, which is the
# key road's own start-up.
#
# Usage: bench/command_line_trigger.sh [BUILD_DIR] [RUNS]
# Runs inside scripts/headless-session --provider-sandbox (needs root) unless already in one.
# Results also go to $BENCH_OUT (default BUILD_DIR/bench-results).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$here/build}")
runs=${2:-10}

if [[ -z "${TESSIVO_SANDBOX_DIR:-}" ]]; then
  export TESSIVO_BUILD_DIR=$build
  exec "$here/scripts/headless-session" --provider-sandbox "$0" "$build" "$runs"
fi
source "$here/bench/lib.sh"

binary=$build/tessivo
[[ -x $binary ]] || { say "$binary is not built"; exit 1; }
out=${BENCH_OUT:-$build/bench-results}
mkdir -p "$out"
requests=$TESSIVO_SANDBOX_DIR/requests.jsonl
readonly PROGRESS_WINDOW="Tessivo正在更改中"

work=$(mktemp -d)
trap 'bench_cleanup; rm -rf "$work"' EXIT
timer=$(build_request_timer "$work")

request_count() { if [[ -f $requests ]]; then wc -l <"$requests"; else echo 0; fi; }

printf '%s' 'sk-bench-deepseek' |
  secret-tool store --label='Tessivo bench key' service com.corvane.tessivo account api-key-deepseek

tessivo_log=$work/tessivo.log
TESSIVO_NO_DIALOG=1 G_MESSAGES_DEBUG=webview-framework start_background "$tessivo_log" "$binary"
wait_for "Tessivo's settings page" 60 page_loaded "$tessivo_log"

sentence='Please tidy this sentence up before the meeting, thank you.'
printf '%s' "$sentence" >"$work/doc.txt"
GSETTINGS_BACKEND=memory start_background "$work/mousepad.log" mousepad "$work/doc.txt"
mousepad_pid=$last_pid
editor_window() { xdotool search --onlyvisible --pid "$mousepad_pid" 2>/dev/null | head -1; }
wait_for "the editor's window" 30 eval '[[ -n $(editor_window) ]]'
editor=$(editor_window)

progress_shown() { xdotool search --onlyvisible --name "^${PROGRESS_WINDOW}\$" >/dev/null 2>&1; }
primary_is() { [[ $(xclip -o -selection primary 2>/dev/null) == "$1" ]]; }
select_all() {
  xdotool windowactivate --sync "$editor" >/dev/null 2>&1 || true
  wait_for "the editor to have the focus" 10 eval '[[ $(xdotool getactivewindow) == "$editor" ]]'
  xdotool key ctrl+a
  wait_for "the editor's selection to read: $1" 10 primary_is "$1"
}
wait_run_end() {
  wait_for "the progress window to go" 30 eval '! progress_shown'
  sleep 0.3
}

key_road() { "$timer" "$requests" 30000 xdotool key alt+j; }
command_road() { "$timer" "$requests" 30000 "$binary" --polish-selection; }

# The first press of a fresh program opens the provider's connection; it is left out of both
# series. The page registers its shortcut shortly after it loads, so an early press is repeated.
text=$sentence
select_all "$text"
for attempt in 1 2 3 4 5 6; do
  if key_road >/dev/null 2>>"$work/timer.log"; then break; fi
  say "warm-up press $attempt reached no provider; trying again"
  wait_run_end
  select_all "$text"
done
wait_run_end
text="Polished: $text"

: >"$work/key.ms"
: >"$work/command.ms"
for ((i = 1; i <= runs; i++)); do
  for road in key command; do
    select_all "$text"
    before=$(request_count)
    "${road}_road" >>"$work/$road.ms" 2>>"$work/timer.log" ||
      { say "$road run $i: no request"; tail -5 "$work/timer.log" >&2; exit 1; }
    wait_run_end
    text="Polished: $text"
    ((before + 1 == $(request_count))) || { say "$road run $i: expected exactly one request"; exit 1; }
  done
done
# The last rewrite must be in the editor: both roads went down the in-place road.
select_all "$text"

# The second process alone, from its start to its end, while the instance runs: what a press
# through the command line costs beyond the key's own road. Nothing is selected, so each run
# only shows the progress window and ends without a request.
: >"$work/process.ms"
xdotool key ctrl+End
for ((i = 0; i < runs; i++)); do
  start=${EPOCHREALTIME/[.,]/}
  "$binary" --polish-selection >>"$work/process.out" 2>&1
  echo "scale=1; (${EPOCHREALTIME/[.,]/} - $start) / 1000" | bc >>"$work/process.ms"
  wait_run_end
done

: >"$work/xdotool.ms"
for ((i = 0; i < runs; i++)); do
  start=${EPOCHREALTIME/[.,]/}
  xdotool key shift
  echo "scale=1; (${EPOCHREALTIME/[.,]/} - $start) / 1000" | bc >>"$work/xdotool.ms"
done

median() { summary | awk '{ print $2 }'; }
{
  echo "runs $runs; load average $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
  printf '%-52s %s\n' "key grab: xdotool key alt+j -> request (ms)" "$(summary <"$work/key.ms")"
  printf '%-52s %s\n' "command line: tessivo --polish-selection -> request" "$(summary <"$work/command.ms")"
  printf '%-52s %s\n' "  command line minus key grab, pair by pair" \
    "$(paste "$work/command.ms" "$work/key.ms" | awk '{ print $1 - $2 }' | summary)"
  printf '%-52s %s\n' "the second process alone (start to end)" "$(summary <"$work/process.ms")"
  printf '%-52s %s\n' "reference: xdotool key (whole command)" "$(summary <"$work/xdotool.ms")"
  echo "samples (ms): key     $(tr '\n' ' ' <"$work/key.ms")"
  echo "              command $(tr '\n' ' ' <"$work/command.ms")"
} | tee "$out/command_line_trigger.txt"
