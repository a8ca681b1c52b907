#!/usr/bin/env bash
# A user with a model server on their own machine: no key, the custom provider pointed at the
# loopback provider's plain-http port, the model list read from the server, a polish in place in
# a text editor, an address the program refuses (in the page, for the shortcut and for the text
# service), and the text service after a restart.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

LOCAL_URL=http://127.0.0.1:8080/v1
REFUSED_URL=http://203.0.113.5/v1
REFUSED_TEXT="已拒绝这个地址：http 只能用于本机或局域网地址（如 127.0.0.1、192.168.x.x），其他地址请使用 https，以免文字在网络上以明文传输。"
prompt_file=$(default_prompt_file)

# type_into NAME TEXT: replaces the text of the page's entry named NAME, as a person would.
entry_focused() { [[ $(field "$SETTINGS_WINDOW" entry "$1" 6) == *focused* ]]; }
entry_holds() { [[ $(field "$SETTINGS_WINDOW" entry "$1" 5) == "$2" ]]; }
type_into() {
  click_control "$SETTINGS_WINDOW" entry "$1"
  wait_for "the entry $1 to take the focus" 10 entry_focused "$1"
  xdotool key ctrl+a BackSpace
  type_text "$2"
  wait_for "the entry $1 to hold $2" 10 entry_holds "$1" "$2"
}

step "a fresh account without any key: choose the custom provider"
start_tessivo
check "no key is stored for the custom provider" test -z "$(saved_key custom)"
click_control "$SETTINGS_WINDOW" toggle-button "自定义 本机、局域网或其他兼容服务"
wait_for "the custom fields" 10 field "$SETTINGS_WINDOW" entry "Base URL" 5
type_into "Base URL" "$LOCAL_URL"
wait_for "the address hint" 10 page_has_text "$SETTINGS_WINDOW" "本机与局域网地址可用 http，其他地址请使用 https。"

step "read the model list from the server and pick one"
click_control "$SETTINGS_WINDOW" push-button "读取模型"
wait_for "the listed models" 15 status_is "已读取 2 个模型，点击即可选用。"
assert_eq "the list request" "GET 127.0.0.1:8080 /v1/models no-authorization" \
  "$(request 0 '[r.method, r.host, r.path, r.headers.authorization ?? "no-authorization"].join(" ")')"
click_control "$SETTINGS_WINDOW" toggle-button "sandbox-large"
wait_for "the chosen model in the model field" 10 entry_holds "模型 ID" sandbox-large
shot 01-custom-provider
wait_for "the settings file to hold the custom record" 10 eval '[[ $(node "$E2E_DIR/json_tool.mjs" get "$SETTINGS_FILE" "JSON.stringify([v.providerId, v.protocol, v.baseUrl, v.model, v.timeoutSeconds])") == "[\"custom\",\"openai-chat\",\"$LOCAL_URL\",\"sandbox-large\",90]" ]]'

step "polish a selection in a text editor over plain http, with no key"
original='Tidy this local sentence.'
printf '%s' "$original" >"$WORK/selection.txt"
open_document "$original"
select_all_in_editor
before=$(request_count)
xdotool key alt+j
wait_for "the in-place status" 30 status_starts_with "已用"
assert_eq "status after the polish" "已用 自定义 / sandbox-large 原位替换：25 字符 -> 35 字符。" "$(status_line)"
wait_for "the rewrite in the editor" 10 eval '[[ $(editor_text) == "Polished: $original" ]]'
shot 02-replaced-in-place
assert_eq "one request for the polish" $((before + 1)) "$(request_count)"
assert_eq "the polish request" "POST 127.0.0.1:8080 /v1/chat/completions no-authorization" \
  "$(request 0 '[r.method, r.host, r.path, r.headers.authorization ?? "no-authorization"].join(" ")')"
expected_body=$(node "$E2E_DIR/json_tool.mjs" chat-body sandbox-large "$prompt_file" "$WORK/selection.txt")
assert_eq "the request body, byte for byte" "$expected_body" "$(request 0 'r.body')"

step "plain http to a public address is refused and sends nothing"
type_into "Base URL" "$REFUSED_URL"
wait_for "the page to say why" 10 page_has_text "$SETTINGS_WINDOW" "$REFUSED_TEXT"
shot 03-refused-address
before=$(request_count)
select_all_in_editor
xdotool key alt+j
wait_for "the refusal in the status line" 30 status_is "$REFUSED_TEXT"
assert_eq "the editor's text is untouched" "Polished: $original" "$(editor_text)"
click_control "$SETTINGS_WINDOW" push-button "读取模型"
wait_for "the refusal for the model list" 15 status_is "$REFUSED_TEXT"
printf '  from the command line  ' >"$WORK/service.txt"
assert_eq "tessivo-polish prints the refusal" "$REFUSED_TEXT" \
  "$(timeout 120 "$POLISH_TOOL" <"$WORK/service.txt" 2>&1 >/dev/null)"
assert_eq "nothing was sent for a refused address" "$before" "$(request_count)"

step "back to the local server, quit and start again: the text service answers with no key"
type_into "Base URL" "$LOCAL_URL"
wait_for "the settings file to name the local server again" 10 \
  eval '[[ $(node "$E2E_DIR/json_tool.mjs" get "$SETTINGS_FILE" v.baseUrl) == "$LOCAL_URL" ]]'
quit_tessivo
start_tessivo
check "the custom provider is still chosen" field "$SETTINGS_WINDOW" entry "Base URL" 5
assert_eq "the base URL after the restart" "$LOCAL_URL" "$(field "$SETTINGS_WINDOW" entry "Base URL" 5)"
assert_eq "the model after the restart" "sandbox-large" "$(field "$SETTINGS_WINDOW" entry "模型 ID" 5)"
shot 04-after-restart
before=$(request_count)
assert_eq "tessivo-polish prints the rewrite" "Polished: from the command line" \
  "$(timeout 120 "$POLISH_TOOL" <"$WORK/service.txt")"
assert_eq "one request for the text service" $((before + 1)) "$(request_count)"
assert_eq "the text service's request" "POST 127.0.0.1:8080 /v1/chat/completions no-authorization" \
  "$(request 0 '[r.method, r.host, r.path, r.headers.authorization ?? "no-authorization"].join(" ")')"
expected_body=$(node "$E2E_DIR/json_tool.mjs" chat-body sandbox-large "$prompt_file" "$WORK/service.txt")
assert_eq "the text service's body, byte for byte" "$expected_body" "$(request 0 'r.body')"

