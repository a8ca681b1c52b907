#!/usr/bin/env bash
# Named actions through every way in: an action's own shortcut recorded in the page, the command
# line's --action, the text service's PolishTextWithAction (through tessivo-polish --action),
# and the picker over a selection in mousepad. Each run sends its action's own prompt and lands
# in place; an unknown id is named in its error; a reasoning model's <think> block never reaches
# the document or the caller.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

ACTIONS_FILE=$XDG_CONFIG_HOME/com.corvane.tessivo/actions.json
PICKER_WINDOW="Tessivo - 选择动作"

printf '%s' sk-e2e-actions | secret-tool store --label="DeepSeek API Key" \
  service com.corvane.tessivo account api-key-deepseek

# run_tessivo ARGS…: one short-lived start of the program; its exit status in $ran_status.
run_tessivo() {
  ran_status=0
  timeout 60 "$TESSIVO_BINARY" "$@" >"$WORK/run.out" 2>>"$WORK/tessivo.log" || ran_status=$?
}

# The system prompt of the last request, and the prompt the page keeps for an action.
last_prompt() { request 0 'b.system ?? b.messages[0].content'; }
action_prompt() { node "$E2E_DIR/json_tool.mjs" get "$ACTIONS_FILE" "v.actions.find(a => a.id == '$1').systemPrompt"; }
mirrored_ids() { node "$E2E_DIR/json_tool.mjs" get "$ACTIONS_FILE" 'v.actions.map(a => a.id).join(",")' 2>/dev/null; }

# rewritten_in_place WHAT ACTION COUNT: one more request carried ACTION's prompt, and the editor
# shows the rewrite over the selection.
rewritten_in_place() {
  local what=$1 action=$2 count=$3
  expected="Polished: $expected"
  wait_for "$what: the request" 30 requests_reach $((count + 1))
  assert_eq "$what: the action's prompt was sent" "$(action_prompt "$action")" "$(last_prompt)"
  wait_for "$what: the rewrite in place" 30 eval '[[ $(editor_text) == "$expected" ]]'
  wait_for "$what: the progress window to go" 15 window_hidden "$PROGRESS_WINDOW"
}

step "start Tessivo; the page mirrors the default action and the presets"
start_tessivo
wait_for "the actions file" 20 eval '[[ $(mirrored_ids) == polish,translate-en,* ]]'
original='Act on me.'
expected=$original
open_document "$original"

step "tessivo --list-actions prints one ID<TAB>NAME line per action, the default first"
run_tessivo --list-actions
assert_eq "--list-actions exit status" 0 "$ran_status"
assert_eq "the first line" "$(printf 'polish\t优化')" "$(head -1 "$WORK/run.out")"
check "the translation preset is listed" grep -qxF "$(printf 'translate-en\t译成英文')" "$WORK/run.out"

step "the actions editor: record Alt+E for 译成英文"
click_control "$SETTINGS_WINDOW" push-button "编辑“译成英文”"
click_control "$SETTINGS_WINDOW" push-button "点击录制"
wait_for "the recorder to listen" 10 status_is "请按下新的快捷键组合。按 Escape 取消。"
xdotool key alt+e
wait_for "the action's shortcut" 10 status_is "快捷键已更新为 Alt + E。"
wait_for "the shortcut in the actions file" 10 eval \
  '[[ $(node "$E2E_DIR/json_tool.mjs" get "$ACTIONS_FILE" "v.actions[1].shortcut") == Alt+KeyE ]]'
shot 01-actions-editor

step "the action's own shortcut runs it over the selection in mousepad"
count=$(request_count)
select_all_in_editor
xdotool key alt+e
rewritten_in_place "Alt+E" translate-en "$count"
check "the status names the action" status_starts_with "“译成英文”已用"
step "the main shortcut still runs the default action"
count=$(request_count)
select_all_in_editor
xdotool key alt+j
expected="Polished: $expected"
wait_for "Alt+J: the request" 30 requests_reach $((count + 1))
assert_eq "Alt+J sends the default prompt" "$(node "$E2E_DIR/json_tool.mjs" get "$SETTINGS_FILE" v.systemPrompt)" "$(last_prompt)"
wait_for "Alt+J: the rewrite in place" 30 eval '[[ $(editor_text) == "$expected" ]]'

step "tessivo --polish-selection --action formal"
count=$(request_count)
select_all_in_editor
run_tessivo --polish-selection --action formal
assert_eq "--action exit status" 0 "$ran_status"
rewritten_in_place "--action formal" formal "$count"

step "an unknown id on the command line is named in the page's status"
run_tessivo --polish-selection --action nope
wait_for "the unknown id's status" 15 status_is "找不到动作“nope”。"

step "PolishTextWithAction through tessivo-polish --action"
count=$(request_count)
answer=$(printf 'Script text.' | "$POLISH_TOOL" --action shorter)
assert_eq "the rewrite" "Polished: Script text." "$answer"
assert_eq "the action's prompt was sent" "$(action_prompt shorter)" "$(last_prompt)"
status=0
printf 'x' | "$POLISH_TOOL" --action nope 2>"$WORK/unknown.err" >/dev/null || status=$?
assert_eq "an unknown id fails" 1 "$status"
assert_eq "the error names it" "找不到动作“nope”。" "$(cat "$WORK/unknown.err")"
unknown_over_dbus=$(dbus-send --session --print-reply --dest=com.corvane.tessivo /com/corvane/tessivo \
  com.corvane.tessivo.Services.PolishTextWithAction string:nope string:x 2>&1 || true)
check "the D-Bus error is com.corvane.tessivo.Error.Failed" grep -q "com.corvane.tessivo.Error.Failed" <<<"$unknown_over_dbus"

step "a reasoning model's <think> block is left out on every road"
think_reply() {
  next_reply "{\"body\": $(node -e 'process.stdout.write(JSON.stringify(JSON.stringify({choices: [{message: {content: "<think>\nweighing it\n</think>\n\n" + process.argv[1]}}]})))' "$1")}"
}
think_reply "Thought through."
assert_eq "the text service" "Thought through." "$(printf 'x' | "$POLISH_TOOL")"
think_reply "Thought through in place."
select_all_in_editor
xdotool key alt+j
wait_for "the shortcut: only the rewrite in place" 30 eval '[[ $(editor_text) == "Thought through in place." ]]'
expected="Thought through in place."
next_reply "{\"body\": $(node -e 'process.stdout.write(JSON.stringify(JSON.stringify({choices: [{message: {content: "<think>only thinking</think>"}}]})))')}"
status=0
printf 'x' | "$POLISH_TOOL" 2>"$WORK/think.err" >/dev/null || status=$?
assert_eq "an answer that is only thinking is an empty answer" "AI 响应里没有可替换文本。" "$(cat "$WORK/think.err")"

step "the picker over a selection in mousepad runs the chosen action in place"
set_clipboard "kept clipboard"
count=$(request_count)
select_all_in_editor
xdotool key alt+shift+j
wait_for "the picker" 15 window_shown "$PICKER_WINDOW"
picker_lists() { field "$PICKER_WINDOW" list-item "3 精简" 6 >/dev/null; }
wait_for "the picker to list the actions" 10 picker_lists
check "the first action is highlighted" eval '[[ $(field "$PICKER_WINDOW" list-item "1 优化" 6) == *selected* ]]'
check "the picker has the keyboard" is_active "$(window_id "$PICKER_WINDOW")"
shot 02-picker
xdotool key 3
rewritten_in_place "the picker's 3 (精简)" shorter "$count"
check "the picker is gone" window_hidden "$PICKER_WINDOW"
check "the editor has the focus again" is_active "$editor"
wait_for "the user's clipboard back" 10 clipboard_is "kept clipboard"

step "tessivo --pick-action, then Escape: nothing is sent and the focus goes back"
count=$(request_count)
select_all_in_editor
run_tessivo --pick-action
wait_for "the picker" 15 window_shown "$PICKER_WINDOW"
xdotool key Escape
wait_for "the picker to close" 10 window_hidden "$PICKER_WINDOW"
wait_for "the editor to have the focus again" 10 is_active "$editor"
sleep 1
assert_eq "no request" "$count" "$(request_count)"
wait_for "the user's clipboard back" 10 clipboard_is "kept clipboard"

step "the actions survive a restart"
quit_tessivo
start_tessivo
assert_eq "the recorded shortcut is kept" Alt+KeyE "$(node "$E2E_DIR/json_tool.mjs" get "$ACTIONS_FILE" 'v.actions[1].shortcut')"
count=$(request_count)
select_all_in_editor
xdotool key alt+e
rewritten_in_place "Alt+E after the restart" translate-en "$count"
quit_tessivo
