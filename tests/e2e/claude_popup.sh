#!/usr/bin/env bash
# Claude chosen with clicks in the settings page; selections where nothing can be pasted back: a
# read-only text view and a terminal running a program. Both rewrites go to the result window,
# which copies and closes as its user expects.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

KEY=sk-ant-e2e-claude
prompt_file=$(default_prompt_file)

step "choose Claude and Opus 4.8 in the settings page"
start_tessivo
click_control "$SETTINGS_WINDOW" toggle-button "Claude 表达自然，语气把握细腻"
model_row_shown() { field "$SETTINGS_WINDOW" toggle-button "Opus 4.8 高质量，高成本" 6 >/dev/null; }
wait_for "Claude's models in the list" 10 model_row_shown
click_control "$SETTINGS_WINDOW" toggle-button "Opus 4.8 高质量，高成本"
description() {
  accessibles | awk -F'\t' -v w="$SETTINGS_WINDOW" '
    $1 == w && $3 == "description-value" { printf "%s%s", sep, $5; sep = " | " }'
}
wait_for "the description list to name the model" 10 \
  eval '[[ $(description) == *claude-opus-4-8* ]]'
assert_eq "the description list" "https://api.anthropic.com/v1 | claude-opus-4-8 | Anthropic Messages" \
  "$(description)"
check "the Opus row is the pressed one" \
  eval '[[ $(field "$SETTINGS_WINDOW" toggle-button "Opus 4.8 高质量，高成本" 6) == *pressed* ]]'
synced_model() { node "$E2E_DIR/json_tool.mjs" get "$SETTINGS_FILE" 'v.model'; }
wait_for "the settings file to follow the choice" 10 eval '[[ $(synced_model) == claude-opus-4-8 ]]'
assert_eq "the settings file holds the Claude record" \
  '["claude","anthropic-messages","https://api.anthropic.com/v1","claude-opus-4-8",true]' \
  "$(node "$E2E_DIR/json_tool.mjs" get "$SETTINGS_FILE" \
    'JSON.stringify([v.providerId, v.protocol, v.baseUrl, v.model, v.systemPrompt === prompt])')"

step "no key saved for Claude yet: the page asks for one and nothing is sent"
original=$'A read-only line, selected\nover two lines.'
start_background "$READER" "E2E Reader" "$original"
reader_shown() { window_shown "E2E Reader"; }
wait_for "the read-only view" 30 reader_shown
reader=$(window_id "E2E Reader")
activate "$reader"
xdotool key ctrl+a
wait_for "the view's selection" 10 eval '[[ $(xclip -o -selection primary 2>/dev/null) == "$original" ]]'
set_clipboard "user clip"
xdotool key alt+j
wait_for "the missing-key status" 20 status_is "请先在 App 设置中保存 API Key。"
assert_eq "the clipboard is untouched" "user clip" "$(clipboard)"
assert_eq "no request without a key" 0 "$(request_count)"

step "save the Anthropic key"
key_field_focused() { [[ $(field "$SETTINGS_WINDOW" password-text "Anthropic API Key" 6) == *focused* ]]; }
key_field_filled() {
  [[ $(field "$SETTINGS_WINDOW" password-text "Anthropic API Key" 5) == "$(printf '•%.0s' $(seq ${#KEY}))" ]]
}
click_control "$SETTINGS_WINDOW" password-text "Anthropic API Key"
wait_for "the key field to take the keyboard focus" 10 key_field_focused
type_text "$KEY"
wait_for "the key field to hold ${#KEY} masked characters" 10 key_field_filled
click_control "$SETTINGS_WINDOW" push-button "保存"
wait_for "the saved-key status" 15 status_is "Claude API Key 已保存到本机系统凭据。"
assert_eq "the key in the secret service" "$KEY" "$(saved_key claude)"
check "no DeepSeek key appeared" test -z "$(saved_key deepseek)"
shot 01-claude-chosen

step "polish a selection in a read-only view: the result window shows it"
printf '%s' "$original" >"$WORK/selection.txt"
rewrite="Polished: $original"
printf '%s' "$rewrite" >"$WORK/rewrite.txt"
in_chars=$(chars_of "$WORK/selection.txt")
out_chars=$(chars_of "$WORK/rewrite.txt")
activate "$reader"
xdotool key ctrl+a
wait_for "the view's selection" 10 eval '[[ $(xclip -o -selection primary 2>/dev/null) == "$original" ]]'
xdotool key alt+j
wait_for "the result window" 30 window_shown "$RESULT_WINDOW"
result_text() { field "$RESULT_WINDOW" entry "优化后的文字" 5; }
escaped_rewrite=${rewrite//$'\n'/\\n}
wait_for "the rewrite in the result window" 10 eval '[[ $(result_text) == "$escaped_rewrite" ]]'
wait_for "the popup status" 10 status_starts_with "已用"
shot 02-result-window
assert_eq "status after the popup" "已用 Claude / Opus 4.8 优化，并在结果窗口展示：$in_chars 字符 -> $out_chars 字符。" \
  "$(status_line)"
assert_eq "the result window has the focus" "$(window_id "$RESULT_WINDOW")" "$(active_window)"
assert_eq "the user's clipboard is back" "user clip" "$(clipboard)"
check "the progress window is gone" eventually 5 window_hidden "$PROGRESS_WINDOW"
assert_eq "one request" 1 "$(request_count)"
assert_eq "request line" "POST api.anthropic.com /v1/messages" \
  "$(request 1 '[r.method, r.host, r.path].join(" ")')"
assert_eq "messages headers" "[\"$KEY\",\"2023-06-01\",\"application/json\",null]" \
  "$(request 1 'JSON.stringify([r.headers["x-api-key"], r.headers["anthropic-version"], r.headers["content-type"], r.headers.authorization ?? null])')"
expected_body=$(node "$E2E_DIR/json_tool.mjs" messages-body claude-opus-4-8 "$prompt_file" "$WORK/selection.txt")
assert_eq "the messages body, byte for byte" "$expected_body" "$(request 1 'r.body')"

step "copy the result, then close the window with Escape"
click_control "$RESULT_WINDOW" push-button "复制结果"
wait_for "the copy button to say it copied" 10 eval 'field "$RESULT_WINDOW" push-button "已复制" 6'
assert_eq "the clipboard holds the rewrite" "$rewrite" "$(clipboard)"
shot 03-copied
escape_hides_result "with the copy button focused"

step "a terminal running a program: the selection is polished and the program lives on"
start_background xterm -T "E2E Terminal" -geometry 80x10 -e sh -c \
  'echo $$ >"$1"; printf "terminal words to polish\n"; exec sleep 300' sh "$WORK/terminal-program.pid"
terminal_shown() { window_shown "E2E Terminal"; }
wait_for "the terminal" 30 terminal_shown
wait_for "the terminal's program" 10 test -s "$WORK/terminal-program.pid"
program=$(cat "$WORK/terminal-program.pid")
terminal=$(window_id "E2E Terminal")
activate "$terminal"
set_clipboard "user clip again"
# A triple click selects the first line, as a person would with the mouse.
xdotool mousemove --window "$terminal" --sync 40 8 click --repeat 3 --delay 120 1
wait_for "the terminal's selection" 10 \
  eval '[[ $(xclip -o -selection primary 2>/dev/null) == "terminal words to polish"* ]]'
# Kept byte for byte: a line selection may end in a line break, which the provider must see.
xclip -o -selection primary >"$WORK/terminal-selection.txt"
terminal_rewrite="Polished: terminal words to polish"
xdotool key alt+j
wait_for "the result window for the terminal" 30 window_shown "$RESULT_WINDOW"
wait_for "the terminal's rewrite in the result window" 10 \
  eval '[[ $(result_text) == "$terminal_rewrite" ]]'
wait_for "the popup status" 10 status_starts_with "已用 Claude / Opus 4.8 优化，并在结果窗口展示：$(chars_of "$WORK/terminal-selection.txt") 字符"
shot 04-terminal-result
assert_eq "the result window has the focus over the terminal" "$(window_id "$RESULT_WINDOW")" "$(active_window)"
check "the terminal's program is still running" process_running "$program"
assert_eq "the program is still sleep" "sleep" "$(cat "/proc/$program/comm" 2>/dev/null)"
assert_eq "the user's clipboard is untouched" "user clip again" "$(clipboard)"
assert_eq "two requests" 2 "$(request_count)"
assert_eq "the terminal's text went to the provider as selected" \
  "$(node -e 'process.stdout.write(JSON.stringify(require("fs").readFileSync(process.argv[1], "utf8")))' "$WORK/terminal-selection.txt")" \
  "$(request 2 'JSON.stringify(b.messages[0].content)')"
escape_hides_result "the result window shown a second time"
