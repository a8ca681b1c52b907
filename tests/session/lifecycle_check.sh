#!/usr/bin/env bash
# Runs scripts/headless-session from outside: it passes on the command's output and status, runs
# side by side with other sessions (with and without the provider sandbox), stops on a signal,
# and leaves no process and no directory behind.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/check-helpers.sh"
session=$here/../../scripts/headless-session
list=$here/list_session_processes.sh

# Job control gives every background session its own process group, as a shell at a terminal
# would, and keeps SIGINT deliverable to it.
set -m
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tessivo-lifecycle.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
hosts_before=$(sha256sum /etc/hosts /etc/ssl/certs/ca-certificates.crt)

process_ended() { [[ ! -e /proc/$1/stat ]] || [[ $(cut -d' ' -f3 <<<"$(sed 's/.*) //' "/proc/$1/stat")") == Z ]]; }

# finish_session PID: waits for a background session with a deadline; sets session_status.
# (Not in a command substitution: only this shell can wait for its children.)
finish_session() {
  if ! poll 240 process_ended "$1"; then
    fail "session $1 did not end within 240 s"
    kill -KILL "$1" 2>/dev/null
  fi
  wait "$1"
  session_status=$?
}

# check_left_nothing NAME [DAEMON…]: the processes listed in $scratch/NAME.pids are gone and the
# session directory is removed; the list holds the desktop's daemons (those of the X11 desktop
# unless named), so the scan itself worked.
check_left_nothing() {
  local name=$1 file=$scratch/$1.pids dir pid start comm stat fields names="" expected
  shift
  local daemons=("$@")
  ((${#daemons[@]})) || daemons=(Xvfb dbus-daemon at-spi-bus-laun gnome-keyring-d xfwm4)
  [[ -s $file ]] || { fail "$name: no process list"; return; }
  {
    read -r dir
    while read -r pid start comm; do
      names+=" $comm"
      { read -r stat <"/proc/$pid/stat"; } 2>/dev/null || continue
      read -ra fields <<<"${stat##*) }"
      [[ ${fields[0]} != Z && ${fields[19]} == "$start" ]] && fail "$name: $comm ($pid) still runs"
    done
  } <"$file"
  for expected in "${daemons[@]}"; do
    [[ $names == *" $expected"* ]] || fail "$name: $expected was not among the session's processes:$names"
  done
  check "$name: the session directory is removed" test ! -e "$dir"
}

# Three sessions at once: a plain one whose command leaves children behind and exits 7, and two
# sandboxes that each answer on their own port 443.
"$session" bash -c 'sleep 300 & setsid sleep 301 & "$1" "$2"; echo hello; exit 7' \
  _ "$list" "$scratch/plain.pids" >"$scratch/plain.out" 2>"$scratch/plain.err" &
plain=$!
for name in sandbox-a sandbox-b; do
  "$session" --provider-sandbox bash -c '
    curl -sS --max-time 60 https://api.deepseek.com/chat/completions \
      -d "{\"messages\":[{\"role\":\"user\",\"content\":\"$3\"}]}" && "$1" "$2"' \
    _ "$list" "$scratch/$name.pids" "$name" >"$scratch/$name.out" 2>"$scratch/$name.err" &
  eval "${name/-/_}=\$!"
done

# A Wayland session beside them, whose command leaves a Wayland client behind. It runs as the
# session's own unprivileged user, who writes its process list into a folder of its own.
chmod 0711 "$scratch"
install -d -m 0777 "$scratch/sway"
"$session" --wayland sway bash -c 'foot sleep 300 >/dev/null 2>&1 & "$1" "$2"' _ "$list" "$scratch/sway/sway.pids" \
  >"$scratch/sway.out" 2>"$scratch/sway.err" &
sway_session=$!

finish_session "$plain"
check_equal "plain: exit status" 7 "$session_status"
check_equal "plain: output" hello "$(cat "$scratch/plain.out")"
check_equal "plain: nothing on standard error" "" "$(cat "$scratch/plain.err")"
check_left_nothing plain
for name in sandbox-a sandbox-b; do
  pid_variable=${name/-/_}
  finish_session "${!pid_variable}"
  check_equal "$name: exit status" 0 "$session_status"
  [[ $(cat "$scratch/$name.out") == *"\"content\":\"Polished: $name\""* ]] ||
    fail "$name: answer $(cat "$scratch/$name.out") $(cat "$scratch/$name.err")"
  check_left_nothing "$name"
  grep -q ' tessivo_loopbac' "$scratch/$name.pids" || fail "$name: the loopback provider was not listed"
done
finish_session "$sway_session"
check_equal "sway: exit status" 0 "$session_status"
check_equal "sway: nothing on standard error" "" "$(cat "$scratch/sway.err")"
mv "$scratch/sway/sway.pids" "$scratch/sway.pids" 2>/dev/null || true
check_left_nothing sway sway Xwayland dbus-daemon at-spi-bus-laun gnome-keyring-d
check_equal "the machine's hosts file and CA bundle are untouched" "$hosts_before" \
  "$(sha256sum /etc/hosts /etc/ssl/certs/ca-certificates.crt)"

# Signals: SIGTERM to the session alone, and SIGINT to its whole process group as a Ctrl+C at a
# terminal sends it. The session passes the signal on, and its status is the command's.
signal_cases=("TERM single 143" "INT group 130")
for case in "${signal_cases[@]}"; do
  read -r signal target expected <<<"$case"
  name=signal-$signal
  "$session" bash -c '"$1" "$2" && exec sleep 300' _ "$list" "$scratch/$name.pids" \
    >/dev/null 2>"$scratch/$name.err" &
  pid=$!
  if poll 120 test -s "$scratch/$name.pids"; then
    if [[ $target == group ]]; then kill "-$signal" -- "-$pid"; else kill "-$signal" "$pid"; fi
  else
    fail "$name: the command did not start"
  fi
  finish_session "$pid"
  check_equal "$name: exit status" "$expected" "$session_status"
  check_left_nothing "$name"
done

finish_checks
