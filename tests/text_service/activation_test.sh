#!/usr/bin/env bash
# A PolishText call while Tessivo is not running: the session bus starts the installed binary
# through the installed service file, and the call that started it gets the service's own
# answer, not an "unknown interface" refusal from the moments before the start-up hook ran.
# Runs inside a headless session; uses a bus of its own whose only service directory is the
# one `cmake --install` filled.
set -uo pipefail

: "${TESSIVO_BUILD_DIR:?}"
work=$(mktemp -d "${TMPDIR:-/tmp}/tessivo-activation.XXXXXX")
bus_pid=
app_pid=

fail() {
  echo "activation_test: $*" >&2
  exit 1
}

alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ ${stat:0:1} != Z && ${stat:0:1} != X ]]
}

stop() {
  local pid=$1
  [[ -n $pid ]] || return 0
  kill "$pid" 2>/dev/null
  for _ in $(seq 50); do
    alive "$pid" || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
}

cleanup() {
  stop "$app_pid"
  stop "$bus_pid"
  rm -rf "$work"
}
trap cleanup EXIT

cmake --install "$TESSIVO_BUILD_DIR" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$work/install.log")"
service_file=$work/prefix/share/dbus-1/services/com.corvane.tessivo.service
grep -qx "Exec=$work/prefix/bin/tessivo --background" "$service_file" ||
  fail "the service file does not name the installed binary: $(cat "$service_file")"

cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <servicedir>$work/prefix/share/dbus-1/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
# A fresh configuration directory: no settings file, so the service answers that the settings
# are missing, which only the running service itself can say.
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME"
{ read -r address && read -r bus_pid; } < <(
  dbus-daemon --config-file="$work/bus.conf" --fork --print-address=1 --print-pid=1)
[[ -n ${address:-} && -n ${bus_pid:-} ]] || fail "the private bus did not start"
export DBUS_SESSION_BUS_ADDRESS=$address

printf 'hello' | timeout 120 "$work/prefix/bin/tessivo-polish" >"$work/out" 2>"$work/err"
status=$?

app_pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.GetConnectionUnixProcessID string:com.corvane.tessivo 2>/dev/null |
  awk '/uint32/ {print $2}')

[[ $status -eq 1 ]] || fail "exit status $status, expected 1; stderr: $(cat "$work/err")"
[[ -z $(cat "$work/out") ]] || fail "unexpected output: $(cat "$work/out")"
expected='请先打开Tessivo并完成模型设置。'
[[ $(cat "$work/err") == "$expected" ]] ||
  fail "stderr was '$(cat "$work/err")', expected '$expected'"
[[ -n $app_pid ]] || fail "no Tessivo process owns the name after the call"
# Started by the bus, Tessivo stays in the background: its settings window is not shown.
if xdotool search --onlyvisible --name '^Tessivo$' >/dev/null 2>&1; then
  fail "the activated instance showed its settings window"
fi
echo "activation_test: the call started Tessivo (pid $app_pid) and got its answer"
