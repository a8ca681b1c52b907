# shellcheck shell=bash
# Helpers of scripts/headless-session for a real GNOME Shell session. Sourced, not run; runs as
# the session user (see session-user.sh), after root has hidden /run/systemd and started the
# private system bus.
#
# The order matters: the settings before anything reads them; the keyring and the accessibility
# bus before the shell; the shell, with its overview closed (its search entry would take every
# key); then the media-keys daemon for custom keybindings, and the portal's GNOME backend and
# the portal itself before any GTK program would have the bus start them.

# Where scripts/setup-desktops keeps the portal's D-Bus services and the GNOME backend, out of
# every other session's sight.
readonly DESKTOPS_HIDDEN=/usr/share/headless-desktops
readonly GNOME_SHELL_TIMEOUT_MS=60000
shell_pid=

desktop_gnome_settings() {
  local log=$1/logs/gsettings.log
  {
    gsettings set org.gnome.desktop.session idle-delay 0 &&
      gsettings set org.gnome.desktop.screensaver lock-enabled false &&
      gsettings set org.gnome.desktop.interface enable-animations false &&
      gsettings set org.gnome.desktop.interface toolkit-accessibility true &&
      gsettings set org.gnome.desktop.a11y.applications screen-reader-enabled false &&
      gsettings set org.gnome.shell welcome-dialog-last-shown-version '999'
  } >>"$log" 2>&1 || { session_say "could not write GNOME's settings"; desktop_show_log "$log"; return 1; }
}

desktop_gnome_wayland_socket() {
  local socket
  for socket in "$XDG_RUNTIME_DIR"/wayland-*; do
    [[ -S $socket && $socket != *.lock ]] && { basename "$socket"; return 0; }
  done
  return 1
}

desktop_gnome_overview_closed() {
  [[ $(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive 2>/dev/null) \
    == "(<false>,)" ]]
}

# The shell opens the overview once its start-up animation ends, which may come after the bus
# first answers; the overview counts as closed when it still reads closed a while later.
desktop_gnome_close_overview() {
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' \
    >/dev/null 2>&1
  desktop_gnome_overview_closed || return 1
  sleep 1.5
  desktop_gnome_overview_closed
}

# XWayland's display: the only X socket in this session's private /tmp/.X11-unix, and the cookie
# the shell keeps in the runtime folder.
desktop_gnome_xwayland() {
  local socket auth
  socket=$(compgen -G "/tmp/.X11-unix/X*" | head -n 1) || return 1
  [[ -n $socket ]] || return 1
  auth=$(compgen -G "$XDG_RUNTIME_DIR/.mutter-Xwaylandauth.*" | head -n 1) || return 1
  export DISPLAY=:${socket##*/X} XAUTHORITY=$auth
  xdpyinfo >/dev/null 2>&1
}

desktop_gnome_start_shell() {
  local dir=$1 log=$1/logs/gnome-shell.log
  setsid gnome-shell --headless --wayland --virtual-monitor 1280x800 --sm-disable \
    </dev/null >>"$log" 2>&1 &
  started_pids+=($!)
  shell_pid=$!
  session_wait_until "GNOME Shell's Wayland socket" $GNOME_SHELL_TIMEOUT_MS $shell_pid \
    desktop_gnome_wayland_socket || { desktop_show_log "$log"; return 1; }
  WAYLAND_DISPLAY=$(desktop_gnome_wayland_socket)
  export WAYLAND_DISPLAY
  session_wait_until "GNOME Shell on the bus" $GNOME_SHELL_TIMEOUT_MS $shell_pid \
    desktop_gnome_overview_closed_or_known || { desktop_show_log "$log"; return 1; }
  session_wait_until "the overview to close" $DESKTOP_READY_TIMEOUT_MS $shell_pid \
    desktop_gnome_close_overview || { desktop_show_log "$log"; return 1; }
  session_wait_until "XWayland" $GNOME_SHELL_TIMEOUT_MS $shell_pid desktop_gnome_xwayland ||
    { desktop_show_log "$log"; return 1; }
}

# The shell answers on the bus once its interface is up, whatever the overview shows.
desktop_gnome_overview_closed_or_known() {
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive >/dev/null 2>&1
}

# start_service NAME BUS_NAME PROGRAM…: starts a session service and waits for its bus name.
desktop_start_service() {
  local dir=$1 name=$2 bus_name=$3 log=$1/logs/$2.log
  shift 3
  setsid "$@" </dev/null >"$log" 2>&1 &
  started_pids+=($!)
  session_wait_until "$name" $DESKTOP_READY_TIMEOUT_MS $! desktop_name_has_owner "$bus_name" ||
    { desktop_show_log "$log"; return 1; }
}

desktop_start_gnome() {
  local dir=$1
  export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome
  export DESKTOP_SESSION=gnome
  export XDG_DATA_DIRS=$DESKTOPS_HIDDEN:/usr/local/share:/usr/share
  export XDG_DESKTOP_PORTAL_DIR=$DESKTOPS_HIDDEN/portals/gnome
  if [[ ! -f $XDG_DESKTOP_PORTAL_DIR/gnome.portal ]] || ! command -v gnome-shell >/dev/null; then
    session_say "GNOME Shell or its portal is not installed: run scripts/setup-desktops"
    return 1
  fi
  desktop_start_session_bus "$dir" || return 1
  dbus-update-activation-environment XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP XDG_DATA_DIRS \
    XDG_DESKTOP_PORTAL_DIR DBUS_SYSTEM_BUS_ADDRESS USER LOGNAME PATH >>"$dir/logs/dbus.log" 2>&1
  desktop_gnome_settings "$dir" || return 1
  desktop_start_accessibility_bus "$dir" || return 1
  desktop_launch_keyring "$dir"
  desktop_await_keyring "$dir" || return 1
  # Now and then the shell hangs at start (spawning an input-method daemon in a forked child);
  # a second start, after the first is stopped, comes up.
  if ! desktop_gnome_start_shell "$dir"; then
    session_say "GNOME Shell did not come up; starting it once more"
    local first=("$shell_pid") pid comm
    for pid in $(session_member_pids "$dir"); do
      read -r comm <"/proc/$pid/comm" 2>/dev/null && [[ $comm == Xwayland ]] && first+=("$pid")
    done
    session_signal KILL "${first[@]}"
    session_wait_until "the first shell to end" $DESKTOP_READY_TIMEOUT_MS 0 session_all_gone "${first[@]}"
    # A killed shell leaves its sockets behind; the next one must not find them.
    rm -f -- "$XDG_RUNTIME_DIR"/wayland-* /tmp/.X11-unix/X* 2>/dev/null
    desktop_gnome_start_shell "$dir" || return 1
  fi
  dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XAUTHORITY >>"$dir/logs/dbus.log" 2>&1
  desktop_start_service "$dir" gsd-media-keys org.gnome.SettingsDaemon.MediaKeys \
    /usr/libexec/gsd-media-keys || return 1
  desktop_start_service "$dir" portal-gnome org.freedesktop.impl.portal.desktop.gnome \
    /usr/libexec/xdg-desktop-portal-gnome || return 1
  desktop_start_service "$dir" portal org.freedesktop.portal.Desktop \
    /usr/libexec/xdg-desktop-portal || return 1
}
