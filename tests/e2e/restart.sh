#!/usr/bin/env bash
# A user records a new shortcut, edits the prompt and picks another model, then quits and starts
# Tessivo again: the old shortcut is gone at once, the new one works, and the shortcut, the
# model, the prompt and the key all come back after the restart.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Typed with xdotool, which types characters outside the keyboard map by remapping a key on the
# fly; on a busy machine the target may read the map after it changed again, so the typed text
# stays within the map.
EXTRA=" Check the punctuation once more."
prompt_file=$(default_prompt_file)
{ cat "$prompt_file"; printf '%s' "$EXTRA"; } >"$WORK/edited-prompt.txt"
edited_prompt=$(cat "$WORK/edited-prompt.txt")

printf '%s' sk-e2e-restart | secret-tool store --label="DeepSeek API Key" \
  service com.corvane.tessivo account api-key-deepseek

step "start Tessivo and open a document"
start_tessivo
original='Restart me, please.'
open_document "$original"

# A shortcut that is not registered reaches the editor instead; waiting a while and seeing no
# request is the only way to show that nothing happened.
shortcut_sends_nothing() {
  local before
  before=$(request_count)
  select_all_in_editor
  xdotool key "$1"
  sleep 3
  assert_eq "$2" "$before" "$(request_count)"
  check "$2: no progress window" window_hidden "$PROGRESS_WINDOW"
}

step "record Control+Shift+K in the page"
click_control "$SETTINGS_WINDOW" push-button "Alt + J 支持两个键或三个键组合"
wait_for "the recorder to listen" 10 status_is "请按下新的快捷键组合。按 Escape 取消。"
xdotool key ctrl+shift+k
wait_for "the new shortcut" 10 status_is "快捷键已更新为 Ctrl + Shift + K。"
wait_for "the new registration" 10 registration_is "已监听 Ctrl + Shift + K"
shot 01-shortcut-recorded
check "the recorder shows the new shortcut" \
  field "$SETTINGS_WINDOW" push-button "Ctrl + Shift + K 支持两个键或三个键组合" 6

shortcut_sends_nothing alt+j "the old shortcut no longer triggers"
select_all_in_editor
xdotool key ctrl+shift+k
wait_for "the in-place status" 30 status_starts_with "已用"
assert_eq "the new shortcut polishes in place" "Polished: $original" "$(editor_text)"
assert_eq "status after the new shortcut" "已用 DeepSeek / V4 Flash 原位替换：19 字符 -> 29 字符。" \
  "$(status_line)"

step "edit the prompt in the page"
click_control "$SETTINGS_WINDOW" unknown "+ Tessivo规则"
prompt_field_shown() { field "$SETTINGS_WINDOW" entry "Tessivo规则" 7 >/dev/null; }
wait_for "the prompt field" 10 prompt_field_shown
click_control "$SETTINGS_WINDOW" entry "Tessivo规则"
xdotool key ctrl+End
type_text "$EXTRA"
synced_prompt() { node "$E2E_DIR/json_tool.mjs" get "$SETTINGS_FILE" 'v.systemPrompt'; }
wait_for "the settings file to hold the edited prompt" 15 eval '[[ $(synced_prompt) == "$edited_prompt" ]]'
shot 02-prompt-edited

step "choose the second DeepSeek model"
click_control "$SETTINGS_WINDOW" toggle-button "V4 Pro 更强能力，适合复杂文本"
wait_for "the settings file to name the model" 10 \
  eval '[[ $(node "$E2E_DIR/json_tool.mjs" get "$SETTINGS_FILE" v.model) == deepseek-v4-pro ]]'

step "quit with Control+Q and start again"
quit_tessivo
assert_eq "the settings file keeps the edited prompt" "$edited_prompt" "$(synced_prompt)"
start_tessivo
shot 03-after-restart
assert_eq "the shortcut came back" "已监听 Ctrl + Shift + K" "$(registration_text)"
check "the recorder shows the shortcut" \
  field "$SETTINGS_WINDOW" push-button "Ctrl + Shift + K 支持两个键或三个键组合" 6
assert_eq "the key is still saved" "已保存，输入新 key 可覆盖" \
  "$(field "$SETTINGS_WINDOW" password-text "DeepSeek API Key" 5)"
assert_eq "the key is still in the secret service" sk-e2e-restart "$(saved_key deepseek)"
assert_eq "the settings file still holds the edited prompt" "$edited_prompt" "$(synced_prompt)"
check "the chosen model is still the selected one" \
  eval '[[ $(field "$SETTINGS_WINDOW" toggle-button "V4 Pro 更强能力，适合复杂文本" 6) == *pressed* ]]'
assert_eq "the settings file still names the chosen model" deepseek-v4-pro \
  "$(node "$E2E_DIR/json_tool.mjs" get "$SETTINGS_FILE" v.model)"
click_control "$SETTINGS_WINDOW" unknown "+ Tessivo规则"
wait_for "the prompt field" 10 prompt_field_shown
assert_eq "the prompt field shows the edited prompt" "${edited_prompt//$'\n'/\\n}" \
  "$(field "$SETTINGS_WINDOW" entry "Tessivo规则" 5)"

step "after the restart only the recorded shortcut polishes, with the chosen model and prompt"
shortcut_sends_nothing alt+j "the old shortcut stays retired after a restart"
count=$(request_count)
select_all_in_editor
xdotool key ctrl+shift+k
wait_for "the request" 30 requests_reach $((count + 1))
wait_for "the in-place status" 30 status_starts_with "已用"
assert_eq "status names the chosen model" "已用 DeepSeek / V4 Pro 原位替换：29 字符 -> 39 字符。" "$(status_line)"
assert_eq "the rewrite is in place" "Polished: Polished: $original" "$(editor_text)"
printf '%s' "Polished: $original" >"$WORK/selection.txt"
expected_body=$(node "$E2E_DIR/json_tool.mjs" chat-body deepseek-v4-pro "$WORK/edited-prompt.txt" "$WORK/selection.txt")
assert_eq "the request carries the chosen model and the edited prompt, byte for byte" "$expected_body" "$(request 0 'r.body')"
