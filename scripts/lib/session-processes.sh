# Helpers of scripts/headless-session for waiting on and stopping the processes of one session.
# Sourced, not run. Every process the session starts inherits the variable TESSIVO_SESSION_DIR
# with the session's own temporary directory as its value, so the processes of this session are
# exactly those whose initial environment holds that assignment. This also finds what daemons
# fork off and what CMD leaves running, which a list of our own children would miss.

# Prints a diagnostic to standard error.
session_say() {
  printf 'headless-session: %s\n' "$*" >&2
}

# The clock in milliseconds for deadlines, without starting a process.
session_now_ms() {
  local now=${EPOCHREALTIME/[.,]/}
  echo $((now / 1000))
}

# True while PID names a process that has not yet exited. A process that exited but was not
# reaped (its parent is PID 1 here, which does not reap) is a zombie and counts as gone.
session_alive() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [[ ${stat:0:1} != Z && ${stat:0:1} != X ]]
}

# wait_until DESCRIPTION TIMEOUT_MS PID COMMAND…: polls COMMAND until it succeeds. Fails when the
# deadline passes or when the process PID (0 for none) has ended, whichever comes first.
session_wait_until() {
  local description=$1 timeout_ms=$2 pid=$3
  shift 3
  local deadline=$(($(session_now_ms) + timeout_ms))
  while true; do
    if "$@" >/dev/null 2>&1; then
      return 0
    fi
    if [[ $pid != 0 ]] && ! session_alive "$pid"; then
      session_say "$description: the process ended before it was ready"
      return 1
    fi
    if (($(session_now_ms) > deadline)); then
      session_say "$description: not ready after $((timeout_ms / 1000)) s"
      return 1
    fi
    sleep 0.05
  done
}

# Prints the process ids whose initial environment holds TESSIVO_SESSION_DIR=DIR, except the
# calling shell. The scan itself runs without the variable so that it does not find itself.
# A caller other than root lists only its own processes: the part of a session that runs as the
# session user leaves root's processes (the provider, the system bus) to root's part.
# A shell that got the variable at its start passes it to the subshells it forks, so the subshell
# running this scan and the scan's own grep (a fork until it execs) are left out as well.
session_member_pids() {
  local dir=$1 file pid stat
  while IFS= read -r file; do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [[ $pid == "$$" || $pid == "$BASHPID" ]] && continue
    { read -r stat <"/proc/$pid/stat"; } 2>/dev/null || continue
    stat=${stat##*) }
    read -r _ stat _ <<<"$stat"
    [[ $stat == "$BASHPID" ]] && continue
    ((EUID == 0)) || [[ -O /proc/$pid ]] || continue
    session_alive "$pid" && echo "$pid"
  done < <(env -u TESSIVO_SESSION_DIR grep -lsxzF "TESSIVO_SESSION_DIR=$dir" /proc/[0-9]*/environ)
}

# Sends SIGNAL to each listed PID that is still alive.
session_signal() {
  local signal=$1 pid
  shift
  for pid in "$@"; do
    session_alive "$pid" && kill "-$signal" "$pid" 2>/dev/null
  done
  return 0
}

# True when none of the listed PIDs is alive any more.
session_all_gone() {
  local pid
  for pid in "$@"; do
    session_alive "$pid" && return 1
  done
  return 0
}

# Stops every process of the session DIR: SIGTERM, then SIGKILL for what is left after a grace
# period. Repeats the scan, because a dying parent may have started a child meanwhile.
session_stop_all() {
  local dir=$1 round pids
  for round in 1 2 3; do
    mapfile -t pids < <(session_member_pids "$dir")
    ((${#pids[@]})) || return 0
    session_signal TERM "${pids[@]}"
    if ! session_wait_until "stopping" 3000 0 session_all_gone "${pids[@]}" 2>/dev/null; then
      session_signal KILL "${pids[@]}"
      session_wait_until "killing" 3000 0 session_all_gone "${pids[@]}" 2>/dev/null
    fi
  done
  mapfile -t pids < <(session_member_pids "$dir")
  if ((${#pids[@]})); then
    session_say "processes still running after the session: ${pids[*]}"
    return 1
  fi
  return 0
}
