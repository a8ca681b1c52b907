#!/usr/bin/env bash
# API keys pass through Tessivo's memory, so a crash must not write them into a core file. Tessivo
# sets its core size limit to zero and stays dumpable (the desktop portal refuses a caller whose
# /proc/<pid>/root it cannot open). A program that does not opt out (sleep) is the control: where
# even it leaves no core file here, the crash itself shows nothing, but the limit is still checked.
set -uo pipefail
: "${TESSIVO_BINARY:?}"
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
cd "$work" || exit 1
ulimit -c unlimited

crash_and_count() {
  # Called in a command substitution, whose shell would otherwise run the EXIT trap when it ends
  # (bash does so after a waited-for child died of a signal) and remove the working folder.
  trap - EXIT
  local pid=$1
  kill -SEGV "$pid"
  wait "$pid" 2>/dev/null
  local count
  count=$(find . -maxdepth 1 -name 'core*' | wc -l)
  rm -f core*
  echo "$count"
}

sleep 60 &
control_writes_cores=1
if [[ $(crash_and_count $!) == 0 ]]; then
  echo "no_core_dump: this machine writes no core files into the working folder; only the limit is checked"
  control_writes_cores=0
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
# The limit must read zero although the shell allowed unlimited cores, and the process must stay
# dumpable: a non-dumpable process's /proc entries belong to root rather than to its user (run as
# root, both read root, and only the limit tells).
core_limit=$(awk '/^Max core file size/ {print $5, $6}' "/proc/$tessivo/limits")
if [[ $core_limit != "0 0" ]]; then
  echo "FAIL: Tessivo's core file size limit is '$core_limit', not zero"
  kill "$tessivo"
  exit 1
fi
owner=$(stat -c %u "/proc/$tessivo/root")
if [[ $owner != "$(id -u)" ]]; then
  echo "FAIL: Tessivo's /proc entries belong to uid $owner, not to its user: the process is not dumpable"
  kill "$tessivo"
  exit 1
fi
if [[ $control_writes_cores == 0 ]]; then
  kill "$tessivo"
  wait "$tessivo" 2>/dev/null
  echo "no_core_dump: Tessivo's core limit is zero and it stays dumpable"
  exit 0
fi
cores=$(crash_and_count "$tessivo")
if [[ $cores != 0 ]]; then
  echo "FAIL: a crash of Tessivo left $cores core file(s)"
  exit 1
fi
echo "no_core_dump: a crash of Tessivo leaves no core file"
