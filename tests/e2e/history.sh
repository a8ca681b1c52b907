#!/usr/bin/env bash
# The history of runs as its user meets it: runs by the shortcut, the text service and the
# command line are recorded in a file of the user's alone, the settings page's "历史" view lists
# them with their changes marked, "清除历史" empties the file, and with "保存历史" off nothing is
# written, also by the text service after a restart.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

printf '%s' sk-e2e-history | secret-tool store --label="DeepSeek API Key" \
  service com.corvane.tessivo account api-key-deepseek

HISTORY_DIR=$XDG_DATA_HOME/com.corvane.tessivo
HISTORY_FILE=$HISTORY_DIR/history.sqlite3
SWITCH_FILE=$XDG_CONFIG_HOME/com.corvane.tessivo/history-settings.json

# What the history file holds, read with SQLite's own shell as an outside witness.
entries() { sqlite3 "$HISTORY_FILE" 'SELECT COUNT(*) FROM history;' 2>/dev/null || echo none; }
entries_are() { [[ $(entries) == "$1" ]]; }
newest() { sqlite3 -separator '|' "$HISTORY_FILE" "SELECT $1 FROM history ORDER BY id DESC LIMIT 1;"; }

# chat_reply TEXT: the loopback provider's next answer is TEXT as the model's rewrite.
chat_reply() {
  local body
  body=$(node -e 'process.stdout.write(JSON.stringify({choices: [{index: 0,
    message: {role: "assistant", content: process.argv[1]}, finish_reason: "stop"}]}))' "$1")
  next_reply "$(node -e 'process.stdout.write(JSON.stringify({body: process.argv[1]}))' "$body")"
}

# The process that owns Tessivo's bus name: the running instance.
instance_pid() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:com.corvane.tessivo 2>/dev/null |
    awk '/uint32/ { print $2 }'
}

step "start Tessivo: no history file before the first run"
start_tessivo
check "no history file yet" test ! -e "$HISTORY_FILE"
open_document 'We goes to the park today.'

step "Alt+J in the editor: recorded with the editor's name and the paste"
chat_reply "We go to the park today."
select_all_in_editor
xdotool key alt+j
wait_for "the rewrite in place" 30 editor_shows "We go to the park today."
wait_for "the first entry" 15 entries_are 1
assert_eq "file mode" 600 "$(stat -c %a "$HISTORY_FILE")"
assert_eq "folder mode" 700 "$(stat -c %a "$HISTORY_DIR")"
assert_eq "the entry" "polish|deepseek|mousepad|We goes to the park today.|We go to the park today.|replaced|" \
  "$(newest "action, provider, source, original, rewrite, delivery, error")"

step "the text service: recorded with its caller and the reply, or the error"
chat_reply "我们明天一起去公园。"
assert_eq "the service's answer" "我们明天一起去公园。" "$(timeout 60 "$POLISH_TOOL" <<<"我们今天去公园")"
wait_for "the second entry" 15 entries_are 2
assert_eq "the delivery" "reply" "$(newest delivery)"
check "the caller is named" eval '[[ $(newest source) == "D-Bus :"*" (tessivo-polish)" ]]'
next_reply '{"status":401,"body":"{\"error\":{\"message\":\"bad key\"}}"}'
timeout 60 "$POLISH_TOOL" <<<"a call that fails" >/dev/null 2>&1 || true
wait_for "the third entry" 15 entries_are 3
check "the failure is recorded with its text" eval '[[ -n $(newest error) && -z $(newest rewrite) ]]'

step "tessivo --polish-selection: recorded like the shortcut"
select_all_in_editor
timeout 60 "$TESSIVO_BINARY" --polish-selection >>"$WORK/tessivo.log" 2>&1
wait_for "the fourth entry" 30 entries_are 4
assert_eq "its delivery" "replaced" "$(newest delivery)"
wait_for "the rewrite in place" 30 editor_shows "Polished: We go to the park today."
check "the API key is nowhere in the file" eval '! grep -q sk-e2e-history "$HISTORY_FILE"'

step "a read-only view: the result window marks the changes under the rewrite"
start_background "$READER" "E2E Reader" "Their going home."
reader_shown() { window_shown "E2E Reader"; }
wait_for "the read-only view" 30 reader_shown
activate "$(window_id "E2E Reader")"
xdotool key ctrl+a
wait_for "the view's selection" 10 eval '[[ $(xclip -o -selection primary 2>/dev/null) == "Their going home." ]]'
chat_reply "They're going home."
xdotool key alt+j
wait_for "the result window" 30 window_shown "$RESULT_WINDOW"
marked_changes() { field "$RESULT_WINDOW" paragraph "改动" 5; }
wait_for "the marked changes" 15 marked_changes
assert_eq "the marked changes read both sides" "TheirThey're going home." "$(marked_changes)"
shot 00-result-window
wait_for "the fifth entry" 15 entries_are 5
assert_eq "its delivery" "popup" "$(newest delivery)"
escape_hides_result "the result window"

step "open the 历史 view: the runs with their changes marked"
activate "$(window_id "$SETTINGS_WINDOW")"
click_control "$SETTINGS_WINDOW" heading "历史"
wait_for "the listed runs" 15 page_has_text "$SETTINGS_WINDOW" "已回复调用方"
# The page scrolled to its end, where the view lists the runs.
read -r fx fy fw fh <<<"$(field "$SETTINGS_WINDOW" frame "$SETTINGS_WINDOW" 7)"
xdotool mousemove --sync $((fx + 12)) $((fy + fh / 2)) click --repeat 20 --delay 30 5
sleep 1
shot 01-history-view
check "the editor's run has its changes marked" page_has_text "$SETTINGS_WINDOW" "Polished:"
check "the result window's run is listed" page_has_text "$SETTINGS_WINDOW" "结果窗口"
click_control "$SETTINGS_WINDOW" push-button "清除历史"

step "清除历史 empties the file"
click_control "$SETTINGS_WINDOW" push-button "再点一次确认清除"
wait_for "an empty history" 15 entries_are 0
wait_for "the view to say so" 15 page_has_text "$SETTINGS_WINDOW" "还没有历史记录。"
shot 02-history-cleared

step "保存历史 off: a run writes nothing"
click_control "$SETTINGS_WINDOW" toggle-button "保存历史"
switch_off() { [[ $(node "$E2E_DIR/json_tool.mjs" get "$SWITCH_FILE" 'v.saveHistory') == false ]]; }
wait_for "the switch mirrored for the next start" 15 switch_off
count=$(request_count)
select_all_in_editor
xdotool key alt+j
wait_for "the request" 30 requests_reach $((count + 1))
wait_for "the rewrite in place" 30 editor_shows "Polished: Polished: We go to the park today."
sleep 1
assert_eq "nothing recorded while off" 0 "$(entries)"

step "after a restart the text service keeps the switch off"
quit_tessivo
start_background "$TESSIVO_BINARY" --background
tessivo_pid=$last_pid
wait_for "the instance on the bus" 30 eval '[[ $(instance_pid) == "$tessivo_pid" ]]'
assert_eq "the service's answer" "Polished: after the restart" "$(timeout 60 "$POLISH_TOOL" <<<"after the restart")"
sleep 1
assert_eq "still nothing recorded" 0 "$(entries)"
