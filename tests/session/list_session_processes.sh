#!/usr/bin/env bash
# Writes the processes of the current headless session to FILE, one "pid start-time name" line
# each, with the session directory on the first line. The session marks every process it starts
# with TESSIVO_SESSION_DIR in its environment; the start time tells a later check whether a
# process id still names the same process.
set -euo pipefail
out=$1
{
  echo "$TESSIVO_SESSION_DIR"
  for environ in $(grep -lsxzF "TESSIVO_SESSION_DIR=$TESSIVO_SESSION_DIR" /proc/[0-9]*/environ); do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    { read -r stat <"/proc/$pid/stat"; } 2>/dev/null || continue
    comm=${stat#*(}
    comm=${comm%)*}
    read -ra fields <<<"${stat##*) }"
    [[ ${fields[0]} == Z ]] && continue
    echo "$pid ${fields[19]} ${comm// /_}"
  done
} >"$out.tmp"
mv "$out.tmp" "$out"
