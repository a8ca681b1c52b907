# shellcheck shell=bash
# Helpers of scripts/headless-session for KWin's Wayland session (Plasma 5.27). Sourced, not
# run; runs as the session user (see session-user.sh), after root has hidden /run/systemd and
# started the private system bus.
#
# KWin runs from a plain copy of its binary: the installed one carries a file capability that
# this machine cannot grant, so executing it fails. kglobalaccel lives inside KWin on Plasma 5.27
# Wayland. The portal's KDE backend and the portal come after KWin, before any other client.
#
# KWin has no virtual-keyboard protocol; it offers its fake-input protocol (and its screenshot
# interface) only to a program whose executable is the Exec= of a desktop entry that lists it,
# and reads those entries when it starts. So the entry for the tests' keyboard and camera
# (tessivo_e2e_kde_keys in the build tree) is written before KWin starts.

readonly KDE_TIMEOUT_MS=60000

desktop_kde_keys_binary() {
  echo "${TESSIVO_BUILD_DIR:-$here/build}/tests/e2e/tessivo_e2e_kde_keys"
}

desktop_kde_write_keyboard_entry() {
  local dir=$1
  mkdir -p "$XDG_DATA_HOME/applications" || return 1
  cat >"$XDG_DATA_HOME/applications/tessivo-e2e-kde-keys.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Tessivo test keyboard
Exec=$(desktop_kde_keys_binary)
NoDisplay=true
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2
ENTRY
}

desktop_kde_xwayland() {
  local socket auth
  socket=$(compgen -G "/tmp/.X11-unix/X*" | head -n 1) || return 1
  [[ -n $socket ]] || return 1
  auth=$(compgen -G "$XDG_RUNTIME_DIR/xauth_*" | head -n 1) || auth=
  export DISPLAY=:${socket##*/X}
  [[ -n $auth ]] && export XAUTHORITY=$auth
  xdpyinfo >/dev/null 2>&1
}

desktop_kde_start_kwin() {
  local dir=$1 log=$1/logs/kwin.log
  cp /usr/bin/kwin_wayland "$dir/kwin_wayland" || return 1
  QT_QPA_PLATFORM=wayland setsid "$dir/kwin_wayland" --virtual --xwayland --width 1280 \
    --height 800 --socket wayland-0 --no-lockscreen </dev/null >"$log" 2>&1 &
  started_pids+=($!)
  local kwin_pid=$!
  session_wait_until "KWin's Wayland socket" $KDE_TIMEOUT_MS $kwin_pid \
    test -S "$XDG_RUNTIME_DIR/wayland-0" || { desktop_show_log "$log"; return 1; }
  export WAYLAND_DISPLAY=wayland-0
  session_wait_until "KWin's global shortcuts" $KDE_TIMEOUT_MS $kwin_pid \
    desktop_name_has_owner org.kde.kglobalaccel || { desktop_show_log "$log"; return 1; }
  session_wait_until "XWayland" $KDE_TIMEOUT_MS $kwin_pid desktop_kde_xwayland ||
    { desktop_show_log "$log"; return 1; }
}

desktop_start_kde() {
  local dir=$1
  export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE XDG_SESSION_DESKTOP=KDE
  export DESKTOP_SESSION=plasmawayland KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
  export XDG_DATA_DIRS=$DESKTOPS_HIDDEN:/usr/local/share:/usr/share
  export XDG_DESKTOP_PORTAL_DIR=$DESKTOPS_HIDDEN/portals/kde
  if [[ ! -f $XDG_DESKTOP_PORTAL_DIR/kde.portal ]] || [[ ! -x /usr/bin/kwin_wayland ]]; then
    session_say "KWin or its portal is not installed: run scripts/setup-desktops"
    return 1
  fi
  desktop_start_session_bus "$dir" || return 1
  dbus-update-activation-environment XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP XDG_DATA_DIRS \
    XDG_DESKTOP_PORTAL_DIR DBUS_SYSTEM_BUS_ADDRESS KDE_FULL_SESSION KDE_SESSION_VERSION \
    USER LOGNAME PATH >>"$dir/logs/dbus.log" 2>&1
  desktop_start_accessibility_bus "$dir" || return 1
  desktop_launch_keyring "$dir"
  desktop_await_keyring "$dir" || return 1
  desktop_kde_write_keyboard_entry "$dir" || return 1
  desktop_kde_start_kwin "$dir" || return 1
  dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XAUTHORITY >>"$dir/logs/dbus.log" 2>&1
  desktop_start_service "$dir" portal-kde org.freedesktop.impl.portal.desktop.kde \
    env QT_QPA_PLATFORM=wayland /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde || return 1
  desktop_start_service "$dir" portal org.freedesktop.portal.Desktop \
    /usr/libexec/xdg-desktop-portal || return 1
}
