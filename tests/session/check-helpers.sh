# Small assertion and polling helpers for the session's shell tests. Sourced, not run.
# A failed check is reported and counted; the test exits non-zero at the end if any failed.

failures=0

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# check DESCRIPTION COMMAND…: the command must succeed.
check() {
  local description=$1
  shift
  "$@" || fail "$description"
}

# check_equal DESCRIPTION EXPECTED ACTUAL
check_equal() {
  [[ $2 == "$3" ]] || fail "$1: expected [$2], got [$3]"
}

# poll TIMEOUT_SECONDS COMMAND…: succeeds as soon as the command does, fails at the deadline.
poll() {
  local deadline=$((${EPOCHREALTIME/[.,]/} + $1 * 1000000))
  shift
  until "$@" >/dev/null 2>&1; do
    ((${EPOCHREALTIME/[.,]/} < deadline)) || return 1
    sleep 0.1
  done
}

finish_checks() {
  if ((failures)); then
    printf '%d check(s) failed\n' "$failures" >&2
    exit 1
  fi
  echo "all checks passed"
}
