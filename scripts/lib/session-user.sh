# shellcheck shell=bash
# Helpers of scripts/headless-session for running a desktop as a normal user. Sourced, not run.
#
# The Wayland desktops (sway, GNOME Shell, KWin) and every program in them run under an
# unprivileged account made for test sessions, as people run them: several faults show only
# there (the desktop portal refuses a caller whose /proc entries it cannot open, sway refuses to
# start as root). Root keeps only what needs it, in the session's own mount namespace: the
# private /tmp/.X11-unix, the tmpfs that hides the login manager, the private system bus and the
# provider sandbox.

readonly SESSION_USER=tessivo-desktop
# A plain PATH: setpriv keeps root's, which may name folders under /root that the user cannot read.
readonly SESSION_USER_PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

# Makes the account once per machine. Sessions start side by side, so the check and the creation
# happen under a lock.
session_user_ensure() {
  (
    flock 9
    id -u "$SESSION_USER" >/dev/null 2>&1 && exit 0
    useradd --system --user-group --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin --comment "Tessivo test desktops" "$SESSION_USER"
  ) 9>/run/lock/tessivo-session-user.lock || { session_say "could not make the user $SESSION_USER"; return 1; }
}

# Sets the array session_user_prefix to the words that run a command as the session user with
# the environment of this shell, except the identity: USER, LOGNAME, HOME (the session's) and a
# plain PATH. An array rather than a function, so that the caller can exec it.
session_user_command() {
  # shellcheck disable=SC2034  # read by the caller
  session_user_prefix=(env USER="$SESSION_USER" LOGNAME="$SESSION_USER" HOME="$HOME"
    PATH="$SESSION_USER_PATH" setpriv --reuid="$SESSION_USER" --regid="$SESSION_USER"
    --init-groups --)
}

# Hands the session's folder to the user: everything the desktop writes lives there, and only
# its owner may enter the runtime folder and the home.
session_user_take_folder() {
  local dir=$1
  chown -R "$SESSION_USER:$SESSION_USER" "$dir" && chmod 700 "$dir" "$dir/runtime" "$dir/home"
}

# The folder where the end-to-end scripts keep their screenshots must be writable by the user;
# it is test output, so it is handed over whole.
session_user_take_shots() {
  [[ -n ${TESSIVO_BUILD_DIR-} && -d $TESSIVO_BUILD_DIR ]] || return 0
  local shots=${TESSIVO_E2E_SHOTS:-$TESSIVO_BUILD_DIR/e2e-shots}
  mkdir -p "$shots" && chown -R "$SESSION_USER:$SESSION_USER" "$shots"
}

# X servers that XWayland starts want a world-writable /tmp/.X11-unix; the machine's may be
# stricter or missing, and is shared with other sessions.
session_private_x11_folder() {
  mkdir -p /tmp/.X11-unix 2>/dev/null
  mount -t tmpfs -o mode=1777,size=1m tmpfs /tmp/.X11-unix ||
    { session_say "could not mount a private /tmp/.X11-unix"; return 1; }
}

# GNOME Shell and KWin look for the login manager under /run/systemd; there is none on this
# machine, and an empty folder there makes them take their stand-in for it.
session_hide_login_manager() {
  mkdir -p /run/systemd 2>/dev/null
  mount -t tmpfs -o mode=755,size=1m tmpfs /run/systemd ||
    { session_say "could not hide /run/systemd"; return 1; }
}

session_system_bus_announced() {
  local address
  read -r address <"$1" 2>/dev/null && [[ -n $address ]]
}

# A system bus for this session alone that lets everyone in and allows everything: the shells ask
# it for the login manager, accounts, power and network, and take missing services in their
# stride, but not a missing bus. Exports DBUS_SYSTEM_BUS_ADDRESS.
session_start_system_bus() {
  local dir=$1 bus=$1/system-bus log=$1/logs/system-bus.log address
  mkdir -p "$bus" && chmod 755 "$bus" || return 1
  cat >"$bus/bus.conf" <<CONFIG
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$bus/socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONFIG
  (umask 000 && exec setsid dbus-daemon --config-file="$bus/bus.conf" --nofork --nopidfile \
    --print-address=3 3>"$bus/address" </dev/null >"$log" 2>&1) &
  started_pids+=($!)
  session_wait_until "the private system bus" $DESKTOP_READY_TIMEOUT_MS $! \
    session_system_bus_announced "$bus/address" || { desktop_show_log "$log"; return 1; }
  read -r address <"$bus/address"
  chmod 666 "$bus/socket"
  export DBUS_SYSTEM_BUS_ADDRESS=$address
}
