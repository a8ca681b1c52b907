#!/usr/bin/env bash
# Tessivo stays at work when its settings window is closed, and the command line drives the
# running instance: closing the window with the window manager keeps Alt+J working,
# `tessivo --polish-selection` polishes with no key pressed, `--quit` ends the instance, a start
# in the background shows nothing and serves the shortcut, and a damaged settings file can be set
# aside from the start-up dialog.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

printf '%s' sk-e2e-command-line | secret-tool store --label="DeepSeek API Key" \
  service com.corvane.tessivo account api-key-deepseek

# run_tessivo ARGS…: one short-lived start of the program; its exit status in $ran_status.
run_tessivo() {
  ran_status=0
  timeout 60 "$TESSIVO_BINARY" "$@" >>"$WORK/tessivo.log" 2>&1 || ran_status=$?
}

# The process that owns Tessivo's bus name: the running instance.
instance_pid() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:com.corvane.tessivo 2>/dev/null |
    awk '/uint32/ { print $2 }'
}
no_instance() { [[ -z $(instance_pid) ]]; }

# ended PID: waits for a program we started to end, reaps it and answers its exit status in
# $ended_status.
ended() {
  wait_for "process $1 to end" 30 process_ended "$1"
  ended_status=0
  wait "$1" 2>/dev/null || ended_status=$?
  forget_started "$1"
}

# Whether any accessible of Tessivo shows TEXT in its name or text.
shows_text() {
  accessibles | awk -F'\t' -v t="$1" 'index($4, t) || index($5, t) { found = 1 } END { exit !found }'
}

step "start Tessivo and open a document"
start_tessivo
original='Keep me working.'
open_document "$original"

# polished_once_more WHAT: the editor's text gained one more "Polished: " in place, after one
# more request reached the provider.
expected=$original
polished_once_more() {
  local what=$1 count=$2
  expected="Polished: $expected"
  wait_for "$what: the request" 30 requests_reach $((count + 1))
  wait_for "$what: the rewrite in place" 30 eval '[[ $(editor_text) == "$expected" ]]'
  wait_for "$what: the progress window to go" 15 window_hidden "$PROGRESS_WINDOW"
}

step "close the settings window with the window manager (Alt+F4)"
activate "$(window_id "$SETTINGS_WINDOW")"
xdotool key alt+F4
wait_for "the settings window to close" 10 window_hidden "$SETTINGS_WINDOW"
shot 01-settings-closed
check "Tessivo still runs" process_running "$tessivo_pid"

step "Alt+J over a selection in the editor still polishes in place"
count=$(request_count)
select_all_in_editor
xdotool key alt+j
polished_once_more "Alt+J after closing" "$count"
check "the settings window stays closed" window_hidden "$SETTINGS_WINDOW"

step "tessivo --polish-selection does the same with no key pressed"
count=$(request_count)
select_all_in_editor
run_tessivo --polish-selection
assert_eq "--polish-selection exit status" 0 "$ran_status"
polished_once_more "--polish-selection" "$count"
shot 02-polished-from-the-command-line
check "the settings window stays closed" window_hidden "$SETTINGS_WINDOW"

step "tessivo --settings shows the same page again, still listening"
run_tessivo --settings
assert_eq "--settings exit status" 0 "$ran_status"
wait_for "the settings window" 15 window_shown "$SETTINGS_WINDOW"
assert_eq "the page kept its shortcut" "已监听 Alt + J" "$(registration_text)"
check "the page kept its last status" status_starts_with "已用"

step "tessivo --quit ends the instance with status 0"
run_tessivo --quit
assert_eq "--quit exit status" 0 "$ran_status"
ended "$tessivo_pid"
assert_eq "the instance's exit status" 0 "$ended_status"

step "tessivo --polish-selection with nothing running starts Tessivo in the background"
count=$(request_count)
select_all_in_editor
start_background "$TESSIVO_BINARY" --polish-selection
tessivo_pid=$last_pid
# The flow runs once the page has registered its shortcut. A Tessivo started this very moment
# may not yet know where the focus is (it learns from the accessibility bus within a short
# budget, which a loaded machine can exceed); it then plays safe and shows the rewrite in the
# result window instead of pasting. Either way the rewrite reaches the user.
wait_for "--polish-selection from a cold start: the request" 60 requests_reach $((count + 1))
cold_rewrite="Polished: $expected"
delivered() { [[ $(editor_text) == "$cold_rewrite" ]] || window_shown "$RESULT_WINDOW"; }
wait_for "--polish-selection from a cold start: the rewrite in place or in the result window" 30 delivered
if window_shown "$RESULT_WINDOW"; then
  step "(the cold start showed the rewrite in the result window)"
  check "the result window shows the rewrite" shows_text "$cold_rewrite"
  activate "$(window_id "$RESULT_WINDOW")"
  escape_hides_result "the cold start's result window"
else
  expected=$cold_rewrite
fi
check "no settings window was shown" window_hidden "$SETTINGS_WINDOW"
run_tessivo --quit
ended "$tessivo_pid"

step "tessivo --background shows no window and serves Alt+J"
wait_for "the bus name to be free" 15 no_instance
start_background "$TESSIVO_BINARY" --background
tessivo_pid=$last_pid
wait_for "the instance on the bus" 30 eval '[[ $(instance_pid) == "$tessivo_pid" ]]'
# The hidden page registers its shortcut while it loads; a polish from the command line waits
# for that registration, so once it has gone through the key is in place too.
count=$(request_count)
select_all_in_editor
run_tessivo --polish-selection
polished_once_more "--polish-selection in the background" "$count"
count=$(request_count)
select_all_in_editor
xdotool key alt+j
polished_once_more "Alt+J in the background" "$count"
shot 03-background
check "no settings window was shown" window_hidden "$SETTINGS_WINDOW"
run_tessivo --quit
ended "$tessivo_pid"

step "a damaged settings file: the dialog sets it aside and Tessivo starts"
cp "$SETTINGS_FILE" "$WORK/good-settings.json"
printf '{ "providerId": ' >"$SETTINGS_FILE"
wait_for "the bus name to be free" 15 no_instance
env -u TESSIVO_NO_DIALOG "$TESSIVO_BINARY" >>"$WORK/tessivo.log" 2>&1 &
tessivo_pid=$!
started_pids+=("$tessivo_pid")
dialog_button() {
  accessibles | awk -F'\t' '$3 == "push-button" && $4 == "备份并重置设置" { print $7; found = 1; exit } END { exit !found }'
}
wait_for "the start-up failure dialog" 30 dialog_button
shot 04-failure-dialog
check "the dialog names the settings file" shows_text "设置文件：$SETTINGS_FILE"
check "the dialog shows the failure" shows_text "Tessivo设置文件无效："
read -r bx by bw bh <<<"$(dialog_button)"
click_at $((bx + bw / 2)) $((by + bh / 2))
wait_for "the settings window after the reset" 60 window_shown "$SETTINGS_WINDOW"
wait_for "the settings page to register its shortcut" 60 status_line_and_registration
shot 05-started-after-reset
backups=("$SETTINGS_FILE".broken-*)
assert_eq "one backup beside the settings file" 1 "${#backups[@]}"
assert_eq "the backup holds the damaged file, byte for byte" '{ "providerId": ' "$(cat "${backups[0]}")"
fresh_settings() { [[ $(node "$E2E_DIR/json_tool.mjs" get "$SETTINGS_FILE" v.providerId) == deepseek ]]; }
wait_for "the page to write fresh settings in the file's place" 15 fresh_settings
quit_tessivo
