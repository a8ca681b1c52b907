# shellcheck shell=bash
# Helpers of scripts/headless-session for a Wayland session under sway. Sourced, not run.
# sway runs its headless backend (no GPU, no input devices, software rendering); XWayland runs
# from the start, because Tessivo's own windows are X11 clients there (see docs/architecture.md).
# The session bus, the accessibility bus and the keyring come first, so that sway and every
# program it starts see them.

# Prints the name of the compositor's socket once it and sway's IPC socket exist.
desktop_wayland_socket() {
  local socket
  compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" >/dev/null || return 1
  for socket in "$XDG_RUNTIME_DIR"/wayland-*; do
    [[ -S $socket ]] && { basename "$socket"; return 0; }
  done
  return 1
}

desktop_file_written() { [[ -s $1 ]]; }

desktop_write_sway_config() {
  local dir=$1
  # One output of the size the X11 session has, XWayland up before the first client asks, and
  # the session bus told where the compositor and its X server are. Nothing else: no bar, no
  # wallpaper, no key bindings but those a test adds through swaymsg.
  cat >"$dir/sway.conf" <<CONFIG
output HEADLESS-1 resolution 1280x800 position 0 0
xwayland enable
focus_follows_mouse no
exec sh -c 'dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY SWAYSOCK XDG_CURRENT_DESKTOP && printf %s "\$DISPLAY" >"$dir/xwayland-display"'
CONFIG
}

# Starts sway and exports WAYLAND_DISPLAY, SWAYSOCK and DISPLAY (its XWayland). sway refuses to
# run as root; scripts/headless-session runs it as the session user.
desktop_start_sway() {
  local dir=$1 log=$1/logs/sway.log
  desktop_write_sway_config "$dir"
  # Each session has its own runtime directory, so the socket name sway picks there is free.
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    setsid sway --config "$dir/sway.conf" </dev/null >"$log" 2>&1 &
  started_pids+=($!)
  session_wait_until "sway" $DESKTOP_READY_TIMEOUT_MS $! desktop_wayland_socket ||
    { desktop_show_log "$log"; return 1; }
  WAYLAND_DISPLAY=$(desktop_wayland_socket)
  export WAYLAND_DISPLAY
  SWAYSOCK=$(compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" | head -n 1)
  export SWAYSOCK
  session_wait_until "XWayland" $DESKTOP_READY_TIMEOUT_MS "${started_pids[-1]}" \
    desktop_file_written "$dir/xwayland-display" || { desktop_show_log "$log"; return 1; }
  DISPLAY=$(<"$dir/xwayland-display")
  export DISPLAY
  session_wait_until "X display $DISPLAY" $DESKTOP_READY_TIMEOUT_MS "${started_pids[-1]}" xdpyinfo ||
    { desktop_show_log "$log"; return 1; }
}

# The same services as the X11 desktop, with sway in place of the X server and window manager.
desktop_start_wayland() {
  local dir=$1
  export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway XDG_SESSION_DESKTOP=sway
  desktop_start_session_bus "$dir" &&
    desktop_start_accessibility_bus "$dir" || return 1
  desktop_launch_keyring "$dir"
  desktop_await_keyring "$dir" && desktop_start_sway "$dir"
}
