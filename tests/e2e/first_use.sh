#!/usr/bin/env bash
# A new user's first session: the settings page on a fresh account, saving the DeepSeek key,
# a polish in place in a text editor, a provider that refuses the key, the user switching to
# another application while the provider works, and the text service from the command line.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

KEY=sk-e2e-deepseek
prompt_file=$(default_prompt_file)

step "a fresh account: the settings page comes up"
start_tessivo
shot 01-settings-page
assert_eq "status line at load" "可在测试框中输入并框选文字，再按快捷键进行测试。" "$(status_line)"
assert_eq "registration text at load" "已监听 Alt + J" "$(registration_text)"
assert_eq "the key badge at load" "未配置 API" "$(key_badge)"
check "no key is stored yet" test -z "$(saved_key deepseek)"

step "paste the DeepSeek key into the page and save it"
key_field_filled() {
  [[ $(field "$SETTINGS_WINDOW" password-text "DeepSeek API Key" 5) == "$(printf '•%.0s' $(seq ${#KEY}))" ]]
}
key_field_focused() {
  [[ $(field "$SETTINGS_WINDOW" password-text "DeepSeek API Key" 6) == *focused* ]]
}
set_clipboard "$KEY"
click_control "$SETTINGS_WINDOW" password-text "DeepSeek API Key"
wait_for "the key field to take the keyboard focus" 10 key_field_focused
xdotool key ctrl+v
wait_for "the key field to hold ${#KEY} masked characters" 10 key_field_filled
click_control "$SETTINGS_WINDOW" push-button "保存"
wait_for "the saved-key status" 15 status_is "DeepSeek API Key 已保存到本机系统凭据。"
wait_for "the key badge to name the provider" 10 key_badge_is "DeepSeek 已配置"
shot 02-key-saved
assert_eq "the key in the secret service" "$KEY" "$(saved_key deepseek)"
assert_eq "the key field is emptied and says a key is saved" "已保存，输入新 key 可覆盖" \
  "$(field "$SETTINGS_WINDOW" password-text "DeepSeek API Key" 5)"
assert_eq "the settings file holds the DeepSeek record" \
  '["deepseek","openai-chat","https://api.deepseek.com","deepseek-v4-flash",true,5]' \
  "$(node "$E2E_DIR/json_tool.mjs" get "$SETTINGS_FILE" \
    'JSON.stringify([v.providerId, v.protocol, v.baseUrl, v.model, v.systemPrompt === prompt, Object.keys(v).length])')"

step "polish a selection in a text editor: replaced in place"
# No line break at the end, and one character outside the Basic Multilingual Plane, so the
# counts are of characters, not bytes or UTF-16 units.
original='Please tidy this sentence up, 谢谢 🙂'
printf '%s' "$original" >"$WORK/selection.txt"
rewrite="Polished: $original"
printf '%s' "$rewrite" >"$WORK/rewrite.txt"
in_chars=$(chars_of "$WORK/selection.txt")
out_chars=$(chars_of "$WORK/rewrite.txt")
assert_eq "the fixture counts a non-BMP character once" "34 44" "$in_chars $out_chars"

open_document "$original"
activate "$editor"
set_clipboard "user clip"
xdotool key ctrl+a
wait_for "the editor's selection" 10 eval '[[ $(xclip -o -selection primary 2>/dev/null) == "$original" ]]'

# A slow answer keeps the progress window up long enough to see who has the focus meanwhile.
next_reply '{"delay_ms":1500}'
xdotool key alt+j
wait_for "the progress window" 10 window_shown "$PROGRESS_WINDOW"
shot 03-progress-over-editor
assert_eq "the editor keeps the focus under the progress window" "$editor" "$(active_window)"
wait_for "the in-place status" 30 status_starts_with "已用"
assert_eq "status after the polish" "已用 DeepSeek / V4 Flash 原位替换：$in_chars 字符 -> $out_chars 字符。" \
  "$(status_line)"
wait_for "the rewrite in the editor" 10 eval '[[ $(editor_text) == "$rewrite" ]]'
wait_for "the progress window to go" 10 window_hidden "$PROGRESS_WINDOW"
shot 04-replaced-in-place
assert_eq "the user's clipboard is back" "user clip" "$(clipboard)"
check "the result window stayed hidden" window_hidden "$RESULT_WINDOW"
assert_eq "one request reached the provider" 1 "$(request_count)"
assert_eq "request line" "POST api.deepseek.com /chat/completions" \
  "$(request 1 '[r.method, r.host, r.path].join(" ")')"
assert_eq "request headers" '["Bearer sk-e2e-deepseek","application/json",null,null]' \
  "$(request 1 'JSON.stringify([r.headers.authorization, r.headers["content-type"], r.headers["x-api-key"] ?? null, r.headers["anthropic-version"] ?? null])')"
expected_body=$(node "$E2E_DIR/json_tool.mjs" chat-body deepseek-v4-flash "$prompt_file" "$WORK/selection.txt")
assert_eq "the request body, byte for byte" "$expected_body" "$(request 1 'r.body')"

step "the provider refuses the key: the error is shown and the clipboard comes back"
xdotool key ctrl+a
wait_for "the editor's selection" 10 eval '[[ $(xclip -o -selection primary 2>/dev/null) == "$rewrite" ]]'
next_reply '{"status":401,"body":"{\"error\":{\"message\":\"Authentication Fails, your api key is invalid\"}}"}'
xdotool key alt+j
wait_for "the error status" 30 status_starts_with "AI 请求失败"
shot 05-provider-refused
assert_eq "status after a 401" "AI 请求失败：HTTP 401 Unauthorized。Authentication Fails, your api key is invalid" \
  "$(status_line)"
assert_eq "the user's clipboard is back after the failure" "user clip" "$(clipboard)"
assert_eq "the editor's text is untouched" "$rewrite" "$(editor_text)"
wait_for "the progress window to go after the failure" 10 window_hidden "$PROGRESS_WINDOW"
assert_eq "two requests so far" 2 "$(request_count)"

step "nothing selected: the page says so and the clipboard comes back"
activate "$editor"
xdotool key ctrl+End
xdotool key alt+j
wait_for "the no-selection status" 20 status_is "没有读取到选中文字。请先框选文本，再按快捷键。"
assert_eq "the user's clipboard is back without a selection" "user clip" "$(clipboard)"
assert_eq "no request without a selection" 2 "$(request_count)"
wait_for "the progress window to go" 10 window_hidden "$PROGRESS_WINDOW"

step "the user switches to another application while the provider works"
start_background "$READER" "E2E Elsewhere" "Another application the user turned to."
elsewhere_shown() { window_shown "E2E Elsewhere"; }
wait_for "the other application's window" 30 elsewhere_shown
elsewhere=$(window_id "E2E Elsewhere")
activate "$editor"
xdotool key ctrl+a
wait_for "the editor's selection" 10 eval '[[ $(xclip -o -selection primary 2>/dev/null) == "$rewrite" ]]'
next_reply '{"delay_ms":4000}'
# The second press comes while the first run is still going and must be dropped.
xdotool key alt+j
wait_for "the request to reach the provider" 20 requests_reach 3
xdotool key alt+j
activate "$elsewhere"
wait_for "the result window" 30 window_shown "$RESULT_WINDOW"
second="Polished: $rewrite"
printf '%s' "$second" >"$WORK/second.txt"
out2=$(chars_of "$WORK/second.txt")
result_text() { field "$RESULT_WINDOW" entry "优化后的文字" 5; }
wait_for "the rewrite in the result window" 10 eval '[[ $(result_text) == "$second" ]]'
wait_for "the popup status" 10 status_starts_with "已用"
shot 06-popup-after-focus-change
assert_eq "status after a popup delivery" \
  "已用 DeepSeek / V4 Flash 优化，并在结果窗口展示：$out_chars 字符 -> $out2 字符。" "$(status_line)"
assert_eq "the result window has the focus" "$(window_id "$RESULT_WINDOW")" "$(active_window)"
assert_eq "the user's clipboard is back after a popup" "user clip" "$(clipboard)"
assert_eq "nothing was pasted into the editor" "$rewrite" "$(editor_text)"
assert_eq "a press during a run started no second request" 3 "$(request_count)"
escape_hides_result "after a popup"

step "the text service answers from the command line with the synced settings"
printf '  service text  ' >"$WORK/service.txt"
assert_eq "tessivo-polish prints the rewrite" "Polished: service text" \
  "$(timeout 120 "$POLISH_TOOL" <"$WORK/service.txt")"
assert_eq "four requests so far" 4 "$(request_count)"
assert_eq "the text service's request" "POST api.deepseek.com /chat/completions Bearer $KEY" \
  "$(request 4 '[r.method, r.host, r.path, r.headers.authorization].join(" ")')"
expected_body=$(node "$E2E_DIR/json_tool.mjs" chat-body deepseek-v4-flash "$prompt_file" "$WORK/service.txt")
assert_eq "the text service's body, byte for byte" "$expected_body" "$(request 4 'r.body')"
