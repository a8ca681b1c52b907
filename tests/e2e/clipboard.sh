#!/usr/bin/env bash
# The user's clipboard and the text service's callers against faults: an image and a file list on
# the clipboard come back byte for byte after a run that succeeds and one that fails; an empty
# clipboard stays empty; what the user copies during a slow answer survives; a program that reads
# the clipboard a second after Control+V still pastes the rewrite; a shortcut press during a
# text-service call waits for it and is not lost; 50 PolishText calls at once
# against a stalled provider reach it only one at a time plus the few that wait, the rest are
# told Tessivo is busy, and the program lives on.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

OWNER=$TESSIVO_BUILD_DIR/tests/e2e/tessivo_e2e_clipboard_owner
FIELD=$TESSIVO_BUILD_DIR/tests/e2e/tessivo_e2e_paste_field
BUSY_TEXT="Tessivo正在处理其他请求，请稍后重试。"

printf '%s' sk-e2e-clipboard |
  secret-tool store --label="DeepSeek API Key" service com.corvane.tessivo account api-key-deepseek
start_tessivo

# --- helpers -----------------------------------------------------------------------------------

targets() { xclip -o -selection clipboard -t TARGETS 2>/dev/null; }
offers() { targets | grep -qxF -- "$1"; }
# same_bytes TARGET FILE: the clipboard's TARGET is FILE's content, byte for byte.
same_bytes() { xclip -o -selection clipboard -t "$1" 2>/dev/null | cmp -s - "$2"; }
no_owner() { ! xclip -o -selection clipboard -t TARGETS >/dev/null 2>&1; }

# own_clipboard TARGET FILE…: a program of the user's owns the clipboard with those targets.
own_clipboard() {
  start_background "$OWNER" "$@"
  wait_for "the clipboard to offer $1" 10 offers "$1"
}

# The end of a run: the page's status line no longer says it is working.
run_ended() { status_line >/dev/null && ! status_starts_with "正在"; }

# open_field TEXT DELAY_MS: a fresh editable line whose paste reads the clipboard DELAY_MS after
# Control+V, with all its text selected.
field_number=0
open_field() {
  field_number=$((field_number + 1))
  field_title="Paste field $field_number"
  start_background "$FIELD" "$field_title" "$1" "$2"
  wait_for "$field_title" 20 window_shown "$field_title"
  activate "$(window_id "$field_title")"
  field_original=$1
  xdotool key ctrl+a
  wait_for "the field's selection" 10 primary_is_field
}
primary_is_field() { [[ $(xclip -o -selection primary 2>/dev/null) == "$field_original" ]]; }
field_text() { app_text pastefield; }

# press_and_finish WHAT: Alt+J, then the request and the end of the run.
press_and_finish() {
  local before
  before=$(request_count)
  xdotool key alt+j
  wait_for "$1: the request" 30 requests_reach $((before + 1))
  wait_for "$1: the end of the run" 60 run_ended
}

close_field() {
  xdotool windowclose "$(window_id "$field_title")" 2>/dev/null || true
  wait_for "$field_title to close" 10 window_hidden "$field_title"
}

# What the user had on the clipboard: a small image with bytes no text has (NUL, 0xff), and a
# file list as file managers offer it.
printf '\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x01\xff\xfe' >"$WORK/image.png"
head -c 3000 /dev/urandom >>"$WORK/image.png"
printf 'file:///home/user/%s\r\nfile:///home/user/b%%20c.txt\r\n' "报告.odt" >"$WORK/uris.txt"
printf 'copy\nfile:///home/user/%s\nfile:///home/user/b%%20c.txt' "报告.odt" >"$WORK/gnome.txt"

# --- an image before a run that succeeds --------------------------------------------------------

step "an image on the clipboard, then a run that pastes the rewrite"
open_field "Alpha words." 0
own_clipboard image/png "$WORK/image.png"
press_and_finish "image, success"
wait_for "the rewrite in the field" 10 eval '[[ $(field_text) == "Polished: Alpha words." ]]'
assert_eq "image, success: the run's status" "原位替换" "$(status_line | grep -o 原位替换)"
check "image, success: the image is back byte for byte" same_bytes image/png "$WORK/image.png"
check "image, success: no clipboard manager hint on the user's own" eval '! offers x-kde-passwordManagerHint'
close_field

# --- a file list before a run that fails --------------------------------------------------------

step "a file list on the clipboard, then a run the provider refuses"
open_field "Beta words." 0
own_clipboard text/uri-list "$WORK/uris.txt" x-special/gnome-copied-files "$WORK/gnome.txt"
next_reply '{"status":500,"body":"{\"error\":{\"message\":\"provider down\"}}"}'
press_and_finish "file list, failure"
check "file list, failure: the uri list is back byte for byte" same_bytes text/uri-list "$WORK/uris.txt"
check "file list, failure: the copied files are back byte for byte" \
  same_bytes x-special/gnome-copied-files "$WORK/gnome.txt"
assert_eq "file list, failure: the field is unchanged" "Beta words." "$(field_text)"

step "the same file list before a run that succeeds, the image before one that fails"
press_and_finish "file list, success"
wait_for "the rewrite in the field" 10 eval '[[ $(field_text) == "Polished: Beta words." ]]'
check "file list, success: the uri list is back" same_bytes text/uri-list "$WORK/uris.txt"
check "file list, success: the copied files are back" same_bytes x-special/gnome-copied-files "$WORK/gnome.txt"
own_clipboard image/png "$WORK/image.png"
xdotool key ctrl+a
next_reply '{"status":500,"body":"{\"error\":{\"message\":\"provider down\"}}"}'
press_and_finish "image, failure"
check "image, failure: the image is back byte for byte" same_bytes image/png "$WORK/image.png"
close_field

# --- an empty clipboard -------------------------------------------------------------------------

step "an empty clipboard stays empty after a failed run"
open_field "Gamma words." 0
own_clipboard text/plain "$WORK/uris.txt"
kill "$last_pid"
wait "$last_pid" 2>/dev/null || true
wait_for "the clipboard to have no owner" 10 no_owner
next_reply '{"status":500,"body":"{\"error\":{\"message\":\"provider down\"}}"}'
press_and_finish "empty, failure"
check "empty, failure: no marker is left on the clipboard" no_owner
close_field

# --- the user copies while the provider is slow -------------------------------------------------

step "the user copies something else while the provider takes its time"
open_field "Delta words." 0
set_clipboard "old clip"
wait_for "the old clip" 10 clipboard_is "old clip"
next_reply '{"delay_ms":3000}'
before=$(request_count)
xdotool key alt+j
wait_for "slow call: the request" 30 requests_reach $((before + 1))
set_clipboard "copied meanwhile"
wait_for "slow call: the end of the run" 60 run_ended
wait_for "slow call: the rewrite in the field" 10 eval '[[ $(field_text) == "Polished: Delta words." ]]'
assert_eq "slow call: the copy made meanwhile survives" "copied meanwhile" "$(clipboard)"

step "the user copies while a failing call is slow"
xdotool key ctrl+a
set_clipboard "old clip"
wait_for "the old clip" 10 clipboard_is "old clip"
next_reply '{"delay_ms":3000,"status":500}'
before=$(request_count)
xdotool key alt+j
wait_for "slow failure: the request" 30 requests_reach $((before + 1))
set_clipboard "copied during the failure"
wait_for "slow failure: the end of the run" 60 run_ended
assert_eq "slow failure: the copy made meanwhile survives" "copied during the failure" "$(clipboard)"
close_field

# --- a program that reads the clipboard late ----------------------------------------------------

step "a program that reads the clipboard one second after Control+V"
open_field "Epsilon words." 1000
set_clipboard "user clip"
wait_for "the user clip" 10 clipboard_is "user clip"
press_and_finish "late reader"
wait_for "late reader: the rewrite in the field" 10 \
  eval '[[ $(field_text) == "Polished: Epsilon words." ]]'
assert_eq "late reader: the user's clipboard is back" "user clip" "$(clipboard)"
close_field

# --- a shortcut press while a text-service call runs -------------------------------------------

step "a shortcut press while a text-service call is being rewritten waits for its turn"
open_field "Zeta words." 0
next_reply '{"delay_ms":3000}'
before=$(request_count)
start_background bash -c "printf 'service first' | timeout 60 '$POLISH_TOOL' >'$WORK/first.out'"
service_pid=$last_pid
wait_for "the service call's request" 30 requests_reach $((before + 1))
xdotool key alt+j
sleep 1.5
assert_eq "the press has not reached the provider while the call runs" $((before + 1)) "$(request_count)"
wait_for "the press's request after the call" 30 requests_reach $((before + 2))
wait_for "the press's rewrite in the field" 30 eval '[[ $(field_text) == "Polished: Zeta words." ]]'
wait_for "the service call to end" 30 process_ended "$service_pid"
assert_eq "the service call got its rewrite" "Polished: service first" "$(cat "$WORK/first.out")"
wait_for "the end of the run" 30 run_ended
close_field

# --- many callers at once -----------------------------------------------------------------------

step "50 PolishText calls at once against a stalled provider"
next_reply '{"delay_ms":2500,"keep":true}'
before=$(request_count)
callers=()
for i in $(seq 50); do
  (timeout 120 "$POLISH_TOOL" <<<"caller $i" >"$WORK/caller-$i.out" 2>"$WORK/caller-$i.err"
    echo $? >"$WORK/caller-$i.status") &
  callers+=($!)
done
answered_busy() { (($(cat "$WORK"/caller-*.err 2>/dev/null | grep -cF "$BUSY_TEXT") >= $1)); }
wait_for "the callers beyond the line to be told Tessivo is busy" 30 answered_busy 45
wait_for "the first call to reach the provider" 10 requests_reach $((before + 1))
sleep 0.5
assert_eq "while the provider stalls, only one request has reached it" $((before + 1)) "$(request_count)"
for pid in "${callers[@]}"; do
  wait "$pid" || true
done
rm -f "$TESSIVO_SANDBOX_DIR/reply.json"
successes=$(grep -lx 0 "$WORK"/caller-*.status | wc -l)
busy=$(cat "$WORK"/caller-*.err | grep -cF "$BUSY_TEXT")
step "callers: $successes answered with the rewrite, $busy told busy"
assert_eq "the running call and the 4 waiting ones are answered with the rewrite" 5 "$successes"
assert_eq "the other 45 are told Tessivo is busy" 45 "$busy"
assert_eq "only those 5 reached the provider" $((before + 5)) "$(request_count)"
check "Tessivo still runs" process_running "$tessivo_pid"
assert_eq "and still answers" "Polished: after the crowd" "$(timeout 60 "$POLISH_TOOL" <<<"after the crowd")"
