#!/usr/bin/env bash
# Tessivo's own time before the provider is asked, on both roads of a polish.
#
# 1. The shortcut: a sentence selected in a text editor (mousepad), Alt+J pressed with xdotool,
#    and the clock stopped when the loopback provider logs the request. The trigger flow waits
#    50 ms after showing the progress window and the capture waits 220 ms after the simulated
#    copy, on purpose; what is left after those 270 ms is the program's own overhead.
# 2. The text service: `tessivo-polish` started with the text on its standard input, and the
#    clock stopped at the same point; then, without the client's start, a PolishText call sent
#    on an open bus connection until the request arrives (service_call_timer.c).
# Reference, in the same run: curl sending one request to the same provider URL, which pays the
#    same process start, name look-up and TLS handshake that a new connection costs anyone, then
#    a second one on the connection it kept.
#
# Each road has a cold run (the first request of a freshly started program; the program is
# restarted for the text service) and RUNS warm runs; the median and the range are shown.
# Usage: bench/polish_overhead.sh [BUILD_DIR] [RUNS]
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
polish_tool=$build/tessivo-polish
for program in "$binary" "$polish_tool"; do
  [[ -x $program ]] || { say "$program is not built"; exit 1; }
done
out=${BENCH_OUT:-$build/bench-results}
mkdir -p "$out"
requests=$TESSIVO_SANDBOX_DIR/requests.jsonl
readonly FIXED_WAITS_MS=270
readonly PROGRESS_WINDOW="Tessivo正在更改中"

work=$(mktemp -d)
trap 'bench_cleanup; rm -rf "$work"' EXIT
timer=$(build_request_timer "$work")
call_timer=$(build_service_call_timer "$work")

request_count() { if [[ -f $requests ]]; then wc -l <"$requests"; else echo 0; fi; }

# The key the program reads for the default provider, stored as a user's keyring would hold it.
printf '%s' 'sk-bench-deepseek' |
  secret-tool store --label='Tessivo bench key' service com.corvane.tessivo account api-key-deepseek

start_tessivo() {
  tessivo_log=$work/tessivo-$1.log
  G_MESSAGES_DEBUG="webview-framework tessivo-steps" TESSIVO_NO_DIALOG=1 start_background "$tessivo_log" "$binary"
  tessivo_pid=$last_pid
  wait_for "Tessivo's settings page" 60 page_loaded "$tessivo_log"
}
start_tessivo shortcut

sentence='Please tidy this sentence up before the meeting, thank you.'
printf '%s' "$sentence" >"$work/doc.txt"
GSETTINGS_BACKEND=memory start_background "$work/mousepad.log" mousepad "$work/doc.txt"
mousepad_pid=$last_pid
editor_window() { xdotool search --onlyvisible --pid "$mousepad_pid" 2>/dev/null | head -1; }
wait_for "the editor's window" 30 eval '[[ -n $(editor_window) ]]'
editor=$(editor_window)

progress_shown() { xdotool search --onlyvisible --name "^${PROGRESS_WINDOW}\$" >/dev/null 2>&1; }
primary_is() { [[ $(xclip -o -selection primary 2>/dev/null) == "$1" ]]; }

# Gives the editor the focus and selects its whole text, which must read EXPECTED.
select_all() {
  xdotool windowactivate --sync "$editor" >/dev/null 2>&1 || true
  wait_for "the editor to have the focus" 10 eval '[[ $(xdotool getactivewindow) == "$editor" ]]'
  xdotool key ctrl+a
  wait_for "the editor's selection to read: $1" 10 primary_is "$1"
}

# Waits for the run that a press started to end: the progress window comes down after the
# paste-back, and the page takes the next press only once it has.
wait_run_end() {
  wait_for "the progress window to go" 30 eval '! progress_shown'
  sleep 0.3
}

text=$sentence
press() { "$timer" "$requests" "$1" xdotool key alt+j; }

# The cold run: the first press that reaches the provider after the start, so the first request
# of the process. The page registers its shortcut shortly after it loads, so a press that comes
# too early is repeated.
select_all "$text"
: >"$work/shortcut-cold.ms"
for attempt in 1 2 3 4 5 6; do
  if press 5000 >"$work/shortcut-cold.ms" 2>>"$work/timer.log"; then break; fi
  : >"$work/shortcut-cold.ms"
  say "first press $attempt reached no provider; trying again"
  wait_run_end
  select_all "$text"
done
[[ -s $work/shortcut-cold.ms ]] ||
  { say "no press of Alt+J reached the provider"; tail -20 "$tessivo_log" >&2; exit 1; }
wait_run_end
text="Polished: $text"

: >"$work/shortcut.ms"
for ((i = 1; i <= runs; i++)); do
  select_all "$text"
  before=$(request_count)
  STAMPS=$work/shortcut.stamps press 30000 >>"$work/shortcut.ms" 2>>"$work/timer.log" ||
    { say "press $i: no request"; cat "$work/timer.log" >&2; exit 1; }
  wait_run_end
  text="Polished: $text"
  ((before + 1 == $(request_count))) || { say "press $i: expected exactly one request"; exit 1; }
done
# The last rewrite must be in the editor: the runs went down the in-place road, not the popup.
select_all "$text"
cp "$tessivo_log" "$work/shortcut-steps.log"

# The text service's cold run needs a program that has not yet spoken to the provider.
stop_pid "$tessivo_pid"
start_tessivo service
: >"$work/service.ms"
for ((i = 0; i <= runs; i++)); do
  "$timer" "$requests" 30000 "$polish_tool" <"$work/doc.txt" >>"$work/service.ms" 2>>"$work/service.out" ||
    { say "text service run $i failed"; cat "$work/service.out" >&2; exit 1; }
done
grep -q "Polished: $sentence" "$work/service.out" || { say "the text service gave no rewrite"; exit 1; }

# The text service's own part, without the client's start and bus set-up: a call sent on an open
# bus connection until the request arrives, in a freshly started program (the first call is the
# cold one).
stop_pid "$tessivo_pid"
start_tessivo service-call
"$call_timer" "$requests" $((runs + 1)) "$sentence" >"$work/service-call.ms" 2>>"$work/service.out" ||
  { say "text service call timer failed"; cat "$work/service.out" >&2; exit 1; }

# The same call with an empty text is answered at once, before any key or provider is touched:
# the client's start and the bus round trip, which the figure above includes.
: >"$work/service-empty.ms"
for ((i = 0; i < runs; i++)); do
  start=${EPOCHREALTIME/[.,]/}
  "$polish_tool" </dev/null >/dev/null 2>&1 || true
  echo "scale=1; (${EPOCHREALTIME/[.,]/} - $start) / 1000" | bc >>"$work/service-empty.ms"
done

# curl: one process with two requests; the first on a new connection, the second on the kept
# one. The second figure is counted from the first request's arrival, so it holds the first
# answer's way back as well.
host=$(awk -F'"' '$2 == "deepseek" { print $4 }' "$here/config/provider-hosts.json")
curl_request=(-X POST -H 'content-type: application/json' -H 'authorization: Bearer sk-bench-deepseek'
  --data '{"model":"deepseek-v4-flash","messages":[{"role":"user","content":"x"}]}'
  "https://$host/chat/completions")
: >"$work/curl.ms"
for ((i = 0; i <= runs; i++)); do
  REQUESTS=2 "$timer" "$requests" 30000 curl -sS -o /dev/null -o /dev/null --max-time 20 \
    "${curl_request[@]}" "${curl_request[@]: -1}" >>"$work/curl.ms" 2>>"$work/curl.out" ||
    { say "curl run $i failed"; cat "$work/curl.out" >&2; exit 1; }
done

# The press itself: how long xdotool takes to start and send Alt+J is part of the figure above.
: >"$work/xdotool.ms"
for ((i = 0; i < runs; i++)); do
  start=${EPOCHREALTIME/[.,]/}
  xdotool key shift
  echo "scale=1; (${EPOCHREALTIME/[.,]/} - $start) / 1000" | bc >>"$work/xdotool.ms"
done

# Where a warm press's time goes: the program marks its steps on the monotonic clock (the
# "tessivo-steps" debug domain), and each run's start and end are on the same clock. Per run,
# the time from one mark to the next, from the start of xdotool to the request's arrival; the
# median of each over the runs.
step_breakdown() {
  awk '
    NR == FNR { start[NR] = $1; seen[NR] = $2; runs = NR; next }
    /tessivo-steps-DEBUG/ {
      line = $0
      sub(/.*tessivo-steps-DEBUG: [0-9:.]+: /, "", line)
      at = substr(line, 1, index(line, " ") - 1); step = substr(line, index(line, " ") + 1)
      marks[++count] = at; names[count] = step
    }
    END {
      split("press|page call show_progress_window|page call polish_current_selection|capture|copy key posted|copy read|request", order, "|")
      label[1] = "xdotool start -> the press reaches Tessivo"
      label[2] = "press -> the page asks for the progress window"
      label[3] = "-> the page asks to polish (its 50 ms pause)"
      label[4] = "-> the capture starts (settings, key)"
      label[5] = "-> Control+C posted (focus, clipboard kept, marker, 12 ms hold)"
      label[6] = "-> the copy read back (the 220 ms wait)"
      label[7] = "-> the request handed to curl"
      label[8] = "-> the request received (TLS on the kept connection)"
      for (r = 1; r <= runs; r++) {
        previous = start[r]; ok = 1
        for (k = 1; k <= 7; k++) {
          found = 0
          for (i = 1; i <= count; i++) {
            if (names[i] == order[k] && marks[i] >= previous && marks[i] <= seen[r]) { found = marks[i]; break }
          }
          if (!found) { ok = 0; break }
          part[k, r] = (found - previous) / 1000; previous = found
        }
        part[8, r] = (seen[r] - previous) / 1000
        good[r] = ok
      }
      for (k = 1; k <= 8; k++) {
        n = 0
        for (r = 1; r <= runs; r++) if (good[r]) values[++n] = part[k, r]
        if (!n) continue
        for (i = 2; i <= n; i++) {  # insertion sort: mawk has no asort
          v = values[i]
          for (j = i - 1; j >= 1 && values[j] > v; j--) values[j + 1] = values[j]
          values[j + 1] = v
        }
        median = (n % 2) ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
        printf "  %-62s %6.1f  (%.1f-%.1f)\n", label[k], median, values[1], values[n]
        delete values
      }
    }' "$work/shortcut.stamps" "$work/shortcut-steps.log"
}

# curl ran once more than RUNS: its first run is the warm-up. The text service's first run is
# its cold run.
minus() { awk -v f="$1" '{ printf "%.1f\n", $1 - f }'; }
median() { summary | awk '{ print $2 }'; }
xdotool_median=$(median <"$work/xdotool.ms")
empty_median=$(median <"$work/service-empty.ms")
{
  echo "runs $runs; load average $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
  printf '%-52s %s\n' "shortcut cold: press -> request (ms)" "$(cat "$work/shortcut-cold.ms")"
  printf '%-52s %s\n' "shortcut warm: press -> request" "$(summary <"$work/shortcut.ms")"
  printf '%-52s %s\n' "  cold, minus the fixed 50 + 220 ms and xdotool" \
    "$(minus $((FIXED_WAITS_MS)) <"$work/shortcut-cold.ms" | minus "$xdotool_median")"
  printf '%-52s %s\n' "  warm, minus the fixed 50 + 220 ms and xdotool" \
    "$(minus $FIXED_WAITS_MS <"$work/shortcut.ms" | minus "$xdotool_median" | summary)"
  echo "shortcut warm, step by step: median (min-max) ms"
  step_breakdown
  printf '%-52s %s\n' "text service cold: tessivo-polish start -> request" "$(head -1 "$work/service.ms")"
  printf '%-52s %s\n' "text service warm: tessivo-polish start -> request" "$(tail -n +2 "$work/service.ms" | summary)"
  printf '%-52s %s\n' "  cold, minus the empty call (client + bus)" "$(head -1 "$work/service.ms" | minus "$empty_median")"
  printf '%-52s %s\n' "  warm, minus the empty call (client + bus)" "$(tail -n +2 "$work/service.ms" | minus "$empty_median" | summary)"
  printf '%-52s %s\n' "text service cold: call sent -> request" "$(head -1 "$work/service-call.ms")"
  printf '%-52s %s\n' "text service warm: call sent -> request" "$(tail -n +2 "$work/service-call.ms" | summary)"
  printf '%-52s %s\n' "reference: empty text-service call, whole" "$(summary <"$work/service-empty.ms")"
  printf '%-52s %s\n' "reference: curl start -> request, new connection" "$(tail -n +2 "$work/curl.ms" | cut -d' ' -f1 | summary)"
  printf '%-52s %s\n' "reference: curl, next request on the kept one" "$(tail -n +2 "$work/curl.ms" | awk '{ print $2 - $1 }' | summary)"
  printf '%-52s %s\n' "reference: xdotool key (whole command)" "$(summary <"$work/xdotool.ms")"
  echo "samples (ms): shortcut $(tr '\n' ' ' <"$work/shortcut.ms")"
  echo "              service  $(tr '\n' ' ' <"$work/service.ms")"
  echo "              call     $(tr '\n' ' ' <"$work/service-call.ms")"
  echo "              curl     $(tail -n +2 "$work/curl.ms" | tr '\n' ';')"
} | tee "$out/polish_overhead.txt"
