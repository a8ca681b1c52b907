#!/usr/bin/env bash
# The custom endpoint against a chat-completions server that nobody on this project wrote: the
# npm package @dwmkerr/mock-llm (installed by scripts/setup into tests/interop/node_modules),
# listening on loopback only. It checks the model list, a polish without a key (no
# authorization header arrives) and one with a key (sent as for every chat-completions provider).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
: "${TESSIVO_BUILD_DIR:?set by ctest}"
probe=$TESSIVO_BUILD_DIR/tests/interop/tessivo_custom_probe
server=$here/node_modules/@dwmkerr/mock-llm/dist/main.js
[[ -f $server ]] || { echo "mock-llm is not installed: run scripts/setup" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
cleanup() {
  local status=$?
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf -- "$work"
  exit "$status"
}
trap cleanup EXIT

# A free port on loopback, picked by the system.
port=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); });')
(cd "$work" && HOST=127.0.0.1 PORT=$port exec node "$server" --config "$here/mock-llm.yaml") >"$work/server.log" 2>&1 &
server_pid=$!
base=http://127.0.0.1:$port/v1

deadline=$((SECONDS + 60))
until grep -q "server running" "$work/server.log"; do
  if ((SECONDS > deadline)) || ! kill -0 "$server_pid" 2>/dev/null; then
    echo "mock-llm did not start:" >&2
    cat "$work/server.log" >&2
    exit 1
  fi
  sleep 0.2
done

failures=0
expect() {
  if [[ $2 != "$3" ]]; then
    printf 'FAIL: %s\n  expected: [%s]\n  actual:   [%s]\n' "$1" "$2" "$3" >&2
    failures=$((failures + 1))
  fi
}

expect "the listed models" $'mock-small\nmock-large' "$("$probe" models "$base" 2>&1)"
expect "a polish without a key sends no authorization header" "Echo: hello there auth=[null]" \
  "$("$probe" polish "$base" mock-small "hello there" 2>&1)"
expect "a polish with a key sends it as a bearer token" "Echo: hello there auth=[Bearer sk-interop]" \
  "$("$probe" polish "$base/" mock-small "hello there" sk-interop 2>&1)"
unknown=$("$probe" models "http://127.0.0.1:$port/nowhere" 2>&1 || true)
prefix="读取模型列表失败：HTTP 404 Not Found。"
expect "an unknown route is an error with the server's status" "$prefix" \
  "$([[ $unknown == "$prefix"* ]] && echo "$prefix" || echo "$unknown")"

if ((failures)); then
  echo "mock_llm_check: $failures failed" >&2
  exit 1
fi
echo "mock_llm_check: 4 passed, 0 failed"
