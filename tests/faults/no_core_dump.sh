#!/usr/bin/env bash
# API keys pass through Tessivo's memory, so a crash must not write it into a core file. A
# program that does not opt out (sleep) is the control: where even it leaves no core file here,
# the check cannot see anything and says so.
set -uo pipefail
: "${TESSIVO_BINARY:?}"
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
cd "$work" || exit 1
ulimit -c unlimited

crash_and_count() {
  local pid=$1
  kill -SEGV "$pid"
  wait "$pid" 2>/dev/null
  local count
  count=$(find . -maxdepth 1 -name 'core*' | wc -l)
  rm -f core*
  echo "$count"
}

sleep 60 &
if [[ $(crash_and_count $!) == 0 ]]; then
  echo "no_core_dump: this machine writes no core files into the working folder; nothing to check"
  exit 0
fi

TESSIVO_NO_DIALOG=1 "$TESSIVO_BINARY" >"$work/tessivo.log" 2>&1 &
tessivo=$!
for ((i = 0; i < 120; i++)); do
  xdotool search --onlyvisible --name '^Tessivo$' >/dev/null 2>&1 && break
  sleep 0.5
done
if ! kill -0 "$tessivo" 2>/dev/null; then
  echo "FAIL: Tessivo did not start"
  cat "$work/tessivo.log"
  exit 1
fi
cores=$(crash_and_count "$tessivo")
if [[ $cores != 0 ]]; then
  echo "FAIL: a crash of Tessivo left $cores core file(s)"
  exit 1
fi
echo "no_core_dump: a crash of Tessivo leaves no core file"
