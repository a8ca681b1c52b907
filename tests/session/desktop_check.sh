#!/usr/bin/env bash
# Runs inside scripts/headless-session: the desktop that the other desktop tests rely on is up,
# throwaway, and exports accessibility.
set -uo pipefail
source "$(dirname "$0")/check-helpers.sh"

# The environment points into the session's own directory, never at the caller's desktop.
check "TESSIVO_SESSION_DIR is a directory" test -d "${TESSIVO_SESSION_DIR:-}"
for variable in HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR; do
  value=${!variable:-}
  [[ $value == "$TESSIVO_SESSION_DIR"/* && -d $value ]] ||
    fail "$variable=$value is not a directory inside the session"
done
check_equal "XDG_RUNTIME_DIR mode" 700 "$(stat -c %a "$XDG_RUNTIME_DIR")"
check "GTK_A11Y and NO_AT_BRIDGE are unset" test -z "${GTK_A11Y+x}${NO_AT_BRIDGE+x}"
[[ $DBUS_SESSION_BUS_ADDRESS == *"$TESSIVO_SESSION_DIR"* ]] ||
  fail "the session bus is not the session's own: $DBUS_SESSION_BUS_ADDRESS"

# X: the screen is the size the demos and screenshots expect, and a window manager runs.
check_equal "screen" "1280x800 pixels" \
  "$(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9x]* pixels\).*/\1/p')"
check_equal "depth" 24 "$(xdpyinfo | sed -n 's/^ *depth of root window: *\([0-9]*\) planes/\1/p')"
wm_window=$(xprop -root -notype _NET_SUPPORTING_WM_CHECK | grep -o '0x[0-9a-f]*')
check_equal "window manager" '"Xfwm4"' \
  "$(xprop -id "${wm_window:-0}" -notype _NET_WM_NAME 2>/dev/null | sed 's/^[^=]*= //')"

# The accessibility bus is on.
check_equal "accessibility enabled" "(<true>,)" \
  "$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Get org.a11y.Status IsEnabled)"

# The secret service is unlocked: an item stored the way the program stores keys is found again,
# and the keyring holding it lives in the session's data directory.
printf %s 'sk-session-check' |
  secret-tool store --label="session check" service com.corvane.tessivo account api-key-deepseek ||
  fail "secret-tool store failed"
check_equal "secret lookup" "sk-session-check" \
  "$(secret-tool lookup service com.corvane.tessivo account api-key-deepseek)"
keyring_in_data_home() { compgen -G "$XDG_DATA_HOME/keyrings/*.keyring" >/dev/null; }
check "the keyring is in the throwaway data directory" keyring_in_data_home

# A GTK program started here shows up on the accessibility bus, which is what the program's
# focus tracking depends on.
a11y_address=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.a11y.Bus.GetAddress)
a11y_address=${a11y_address#(\'}
a11y_address=${a11y_address%\',)}

accessible_application_names() {
  local children bus path
  children=$(gdbus call --address "$a11y_address" --dest org.a11y.atspi.Registry \
    --object-path /org/a11y/atspi/accessible/root --method org.a11y.atspi.Accessible.GetChildren) ||
    return 1
  while read -r bus path; do
    gdbus call --address "$a11y_address" --dest "$bus" --object-path "$path" \
      --method org.freedesktop.DBus.Properties.Get org.a11y.atspi.Accessible Name
  done < <(grep -oE "\('[^']+', (objectpath )?'[^']+'\)" <<<"$children" |
    sed -E "s/^\('([^']+)', (objectpath )?'([^']+)'\)$/\1 \3/")
}
has_accessible_mousepad() {
  [[ $(accessible_application_names) == *"'mousepad'"* ]]
}

mousepad >"$TESSIVO_SESSION_DIR/mousepad.log" 2>&1 &
mousepad_pid=$!
check "mousepad registers on the accessibility bus" poll 60 has_accessible_mousepad
kill "$mousepad_pid"
wait "$mousepad_pid" 2>/dev/null

finish_checks
