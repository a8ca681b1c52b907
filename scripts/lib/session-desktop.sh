# Helpers of scripts/headless-session that bring up the desktop. Sourced, not run.
# Each service runs in a session of its own (setsid) so that a Ctrl+C typed at an interactive
# command reaches only that command; the session script stops the services itself, in order,
# by process id. Their output goes to log files that are shown only when start-up fails.

# Time allowed for each service to become ready. Generous, because ctest runs sessions side by
# side on a small machine; a service that dies is noticed at once anyway.
readonly DESKTOP_READY_TIMEOUT_MS=20000

# Makes the throwaway home and XDG directories and exports the session's environment.
desktop_prepare_environment() {
  local dir=$1 sub
  for sub in home config data cache state runtime logs; do
    mkdir -p "$dir/$sub" || return 1
  done
  chmod 700 "$dir/runtime"

  export TESSIVO_SESSION_DIR=$dir
  export HOME=$dir/home
  export XDG_CONFIG_HOME=$dir/config
  export XDG_DATA_HOME=$dir/data
  export XDG_CACHE_HOME=$dir/cache
  export XDG_STATE_HOME=$dir/state
  export XDG_RUNTIME_DIR=$dir/runtime
  export XDG_SESSION_TYPE=x11
  # Whatever desktop the caller runs in is not ours: no outside display, bus, keyring or
  # accessibility bus may leak in, and GTK must export accessibility.
  unset DISPLAY WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS \
    SESSION_MANAGER GNOME_KEYRING_CONTROL SSH_AUTH_SOCK GTK_A11Y NO_AT_BRIDGE \
    XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION
}

# Shows the end of a service's log on standard error.
desktop_show_log() {
  local log=$1
  [[ -s $log ]] || return 0
  session_say "last lines of $(basename "$log"):"
  tail -n 20 "$log" | sed 's/^/    /' >&2
}

desktop_display_announced() {
  local number
  read -r number <"$1" && [[ $number =~ ^[0-9]+$ ]]
}

desktop_name_has_owner() {
  [[ $(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null) == "(true,)" ]]
}

desktop_a11y_enabled() {
  [[ $(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Get org.a11y.Status IsEnabled 2>/dev/null) \
    == "(<true>,)" ]]
}

desktop_enable_a11y() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' \
    >/dev/null 2>&1 && desktop_a11y_enabled
}

desktop_window_manager_running() {
  xprop -root -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id #'
}

# Starts the X server and exports DISPLAY.
desktop_start_x() {
  local dir=$1 log=$1/logs/xvfb.log number
  # -displayfd picks a free display number, so sessions can run side by side; -noreset keeps the
  # server from resetting while the first clients come and go during start-up.
  setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset \
    3>"$dir/display-number" >"$log" 2>&1 &
  started_pids+=($!)
  session_wait_until "Xvfb" $DESKTOP_READY_TIMEOUT_MS $! desktop_display_announced "$dir/display-number" ||
    { desktop_show_log "$log"; return 1; }
  read -r number <"$dir/display-number"
  export DISPLAY=:$number
  session_wait_until "X display $DISPLAY" $DESKTOP_READY_TIMEOUT_MS "${started_pids[-1]}" xdpyinfo ||
    { desktop_show_log "$log"; return 1; }
}

desktop_address_announced() {
  local address
  read -r address <"$1" && [[ -n $address ]]
}

# Starts the session bus and exports DBUS_SESSION_BUS_ADDRESS.
desktop_start_session_bus() {
  local dir=$1 log=$1/logs/dbus.log address
  # The bus stays a child of this script instead of forking away, so that every process of the
  # session descends from it: a test runner that kills the process tree on a time-out then
  # leaves nothing behind. The socket lives in the runtime directory and goes with the session.
  setsid dbus-daemon --session --nofork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
    --print-address=3 3>"$dir/bus-address" </dev/null >"$log" 2>&1 &
  started_pids+=($!)
  session_wait_until "the session bus" $DESKTOP_READY_TIMEOUT_MS $! \
    desktop_address_announced "$dir/bus-address" || { desktop_show_log "$log"; return 1; }
  read -r address <"$dir/bus-address"
  export DBUS_SESSION_BUS_ADDRESS=$address
  # Services the bus starts on demand must see the throwaway home, or they write into the real one.
  dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME \
    XDG_STATE_HOME XDG_RUNTIME_DIR XDG_SESSION_TYPE DISPLAY TESSIVO_SESSION_DIR >>"$log" 2>&1 ||
    { session_say "dbus-update-activation-environment failed"; desktop_show_log "$log"; return 1; }
}

desktop_start_accessibility_bus() {
  local log=$1/logs/at-spi.log
  setsid /usr/libexec/at-spi-bus-launcher --launch-immediately </dev/null >"$log" 2>&1 &
  started_pids+=($!)
  session_wait_until "the accessibility bus" $DESKTOP_READY_TIMEOUT_MS $! \
    desktop_name_has_owner org.a11y.Bus || { desktop_show_log "$log"; return 1; }
  session_wait_until "switching accessibility on" $DESKTOP_READY_TIMEOUT_MS "${started_pids[-1]}" \
    desktop_enable_a11y || { desktop_show_log "$log"; return 1; }
}

# The secret service and the window manager need nothing of each other, so they start together
# and are then awaited one after the other.
desktop_launch_keyring() {
  local log=$1/logs/keyring.log password
  # The password only unlocks this session's login keyring, which is deleted with the session;
  # it is never written anywhere.
  password=$(head -c 18 /dev/urandom | base64)
  printf %s "$password" |
    setsid gnome-keyring-daemon --foreground --unlock --components=secrets >"$log" 2>&1 &
  keyring_pid=$!
  started_pids+=($!)
}

desktop_await_keyring() {
  session_wait_until "the secret service" $DESKTOP_READY_TIMEOUT_MS "$keyring_pid" \
    desktop_name_has_owner org.freedesktop.secrets || { desktop_show_log "$1/logs/keyring.log"; return 1; }
}

desktop_launch_window_manager() {
  setsid xfwm4 --compositor=off --sm-client-disable </dev/null >"$1/logs/xfwm4.log" 2>&1 &
  window_manager_pid=$!
  started_pids+=($!)
}

desktop_await_window_manager() {
  session_wait_until "the window manager" $DESKTOP_READY_TIMEOUT_MS "$window_manager_pid" \
    desktop_window_manager_running || { desktop_show_log "$1/logs/xfwm4.log"; return 1; }
}

# Brings the whole desktop up, in the order each part needs the one before. The accessibility
# bus comes before any GTK program: a program that asks for it earlier would have the session
# bus start a second launcher.
desktop_start() {
  local dir=$1
  desktop_start_x "$dir" &&
    desktop_start_session_bus "$dir" &&
    desktop_start_accessibility_bus "$dir" || return 1
  desktop_launch_keyring "$dir"
  desktop_launch_window_manager "$dir"
  desktop_await_keyring "$dir" && desktop_await_window_manager "$dir"
}
