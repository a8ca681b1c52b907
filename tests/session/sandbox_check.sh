#!/usr/bin/env bash
# Runs inside scripts/headless-session --provider-sandbox: the catalog's real HTTPS URLs reach
# the loopback provider with the system's certificate checks, every request is recorded, and
# reply.json steers the answers as tests/sandbox/README.md says.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/check-helpers.sh"

box=${TESSIVO_SANDBOX_DIR:?not inside the provider sandbox}
work=$TESSIVO_SESSION_DIR/sandbox-check
mkdir -p "$work"

# post URL BODY [CURL OPTION…]: prints the status; the body lands in $work/answer.
post() {
  local url=$1 body=$2
  shift 2
  curl -sS --max-time 60 -o "$work/answer" -w '%{http_code}' \
    -H 'Content-Type: application/json' --data-binary "$body" "$@" "$url"
}
answer() { cat "$work/answer"; }
log_lines() { if [[ -f $box/requests.jsonl ]]; then wc -l <"$box/requests.jsonl"; else echo 0; fi; }
last_logged() { tail -n 1 "$box/requests.jsonl"; }
set_reply() {
  printf '%s' "$1" >"$box/reply.tmp" && mv "$box/reply.tmp" "$box/reply.json"
}
chat_body='{"model":"deepseek-chat","messages":[{"role":"system","content":"tidy"},{"role":"user","content":" hi "}]}'
deepseek=https://api.deepseek.com/chat/completions

# The first answer, in full: other tests parse exactly this shape.
check_equal "chat answer status" 200 "$(post "$deepseek" "$chat_body" -H 'X-Probe: One')"
check_equal "chat answer" \
  '{"id":"chatcmpl-sandbox-1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":"Polished: hi"},"finish_reason":"stop"}]}' \
  "$(answer)"

# It was recorded before the answer came back, with the host, lower-case header names and the
# raw body.
check_equal "log lines after one request" 1 "$(log_lines)"
line=$(last_logged)
for expected in '"host":"api.deepseek.com","method":"POST","path":"/chat/completions"' \
  '"x-probe":"One"' '"content-type":"application/json"' \
  "\"body\":\"{\\\"model\\\":\\\"deepseek-chat\\\",\\\"messages\\\":[{\\\"role\\\":\\\"system\\\""; do
  [[ $line == *"$expected"* ]] || fail "the logged request lacks $expected: $line"
done

# Every catalog host resolves to the sandbox and passes certificate checks against the system
# store; the messages endpoint answers from the last user message, content parts included.
mapfile -t hosts < <(sed -n 's/^ *"[^"]*" *: *"\([^"]*\)".*/\1/p' "$here/../../config/provider-hosts.json")
check "the catalog lists hosts" test "${#hosts[@]}" -ge 6
messages_body='{"model":"m","max_tokens":64,"messages":[{"role":"user","content":"old"},{"role":"assistant","content":"x"},{"role":"user","content":[{"type":"text","text":"\u3000 new\n"}]}]}'
for host in "${hosts[@]}"; do
  status=$(post "https://$host/v1/messages" "$messages_body")
  check_equal "$host: status" 200 "$status"
  [[ $(answer) == '{"id":"msg_sandbox_'*'","type":"message","role":"assistant","content":[{"type":"text","text":"Polished: new"}],'* ]] ||
    fail "$host: messages answer: $(answer)"
  [[ $(last_logged) == '{"host":"'"$host"'","method":"POST","path":"/v1/messages",'* ]] ||
    fail "$host: not recorded: $(last_logged)"
done

# reply.json: each case writes the file, makes one request and checks the status, the body and
# whether the file is still there afterwards.
reply_cases=(
  # control | expected status | expected body | file kept
  '{"status":429,"body":"{\"error\":{\"message\":\"slow down\"}}"}|429|{"error":{"message":"slow down"}}|no'
  '{"status":503}|503||no'
  '{"body":"not json at all","content_type":"text/plain"}|200|not json at all|no'
  '{"status":401,"body":"{}","keep":true}|401|{}|yes'
  '{"status":"429"}|500|*sandbox_error*|no'
  '[1,2]|500|*sandbox_error*|no'
)
for case in "${reply_cases[@]}"; do
  IFS='|' read -r control expected_status expected_body kept <<<"$case"
  set_reply "$control"
  status=$(post "$deepseek" "$chat_body")
  check_equal "$control: status" "$expected_status" "$status"
  # shellcheck disable=SC2053  # the expected body may be a pattern
  [[ $(answer) == $expected_body ]] || fail "$control: body [$(answer)]"
  if [[ $kept == yes ]]; then
    check "$control: reply.json kept" test -f "$box/reply.json"
    check_equal "$control: kept for the next request" 401 "$(post "$deepseek" "$chat_body")"
    rm -f "$box/reply.json"
  else
    check "$control: reply.json used up" test ! -e "$box/reply.json"
  fi
  check_equal "$control: then the default answer" 200 "$(post "$deepseek" "$chat_body")"
done

# A content type given in reply.json reaches the client.
set_reply '{"status":502,"body":"<html>bad gateway</html>","content_type":"text/html"}'
check_equal "content type" "text/html" \
  "$(curl -sS --max-time 60 -o /dev/null -w '%{content_type}' --data-binary "$chat_body" "$deepseek")"

# A one-shot reply is used by exactly one of two requests that arrive together.
set_reply '{"status":429,"body":"{}"}'
post "$deepseek" "$chat_body" >"$work/status-a" &
post "$deepseek" "$chat_body" -o "$work/answer-b" >"$work/status-b"
wait
check_equal "one-shot reply under concurrency" "200 429" \
  "$(printf '%s\n' "$(cat "$work/status-a")" "$(cat "$work/status-b")" | sort | xargs)"

# A delay alone keeps the default answer and is logged on arrival: the line is there while the
# client still waits.
set_reply '{"delay_ms":3000}'
lines_before=$(log_lines)
curl -sS --max-time 60 -o "$work/delayed" -w '%{http_code} %{time_total}' \
  --data-binary "$chat_body" "$deepseek" >"$work/delayed-status" &
curl_pid=$!
logged_one_more() { (($(log_lines) > lines_before)); }
check "a delayed request is logged" poll 30 logged_one_more
wait "$curl_pid"
read -r delayed_status delayed_seconds <"$work/delayed-status"
check_equal "delayed status" 200 "$delayed_status"
[[ $(cat "$work/delayed") == *'"content":"Polished: hi"'* ]] || fail "delayed body: $(cat "$work/delayed")"
[[ ${delayed_seconds%%.*} -ge 3 ]] || fail "the answer came after ${delayed_seconds}s, before the 3 s delay"

# Other endpoints and unreadable bodies answer like a provider would.
check_equal "unknown endpoint" 404 \
  "$(curl -sS --max-time 60 -o "$work/answer" -w '%{http_code}' https://api.openai.com/v1/embeddings)"
[[ $(answer) == *'"type":"not_found"'* ]] || fail "404 body: $(answer)"
check_equal "model list" 200 \
  "$(curl -sS --max-time 60 -o "$work/answer" -w '%{http_code}' https://api.openai.com/v1/models)"
[[ $(answer) == *'"id":"sandbox-small"'* ]] || fail "model list: $(answer)"
# The same provider over plain http, as a server on the user's own machine would be.
check_equal "plain http on port 8080" 200 "$(post http://127.0.0.1:8080/v1/chat/completions "$chat_body")"
check_equal "unreadable body" 400 "$(post "$deepseek" 'not json')"
check_equal "no user message" 400 "$(post "$deepseek" '{"messages":[{"role":"system","content":"x"}]}')"

# Nothing leaves the sandbox: other names do not resolve, other addresses are unreachable.
curl -sS --max-time 20 -o /dev/null https://example.com 2>/dev/null
check_equal "curl exit code for an outside name" 6 $?
curl -sS --max-time 20 -o /dev/null http://192.0.2.1/ 2>/dev/null
check_equal "curl exit code for an outside address" 7 $?
check_equal "network interfaces" "lo" "$(ip -o link show | awk -F': ' '{print $2}' | xargs)"

finish_checks
