#!/usr/bin/env bash
# Runs inside scripts/headless-session --wayland sway: the compositor, its XWayland, the buses and
# the keyring are up and the session's own, and a person's keys, clipboard and screenshots reach
# a Wayland application.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../session/check-helpers.sh"
source "$here/wayland-helpers.sh"

check_equal "session type" wayland "${XDG_SESSION_TYPE:-}"
check "the compositor's socket is in the session's runtime directory" \
  test -S "$XDG_RUNTIME_DIR/${WAYLAND_DISPLAY:-none}"
[[ ${SWAYSOCK:-} == "$XDG_RUNTIME_DIR"/* ]] || fail "SWAYSOCK=${SWAYSOCK:-} is not the session's"
check_equal "output" "1280x800" \
  "$(swaymsg -t get_outputs -r | node -e '
    const o = JSON.parse(require("fs").readFileSync(0, "utf8"))[0];
    console.log(`${o.current_mode.width}x${o.current_mode.height}`)')"
x_answers() { xdpyinfo >/dev/null 2>&1; }
check "XWayland answers on $DISPLAY" x_answers
check_equal "accessibility enabled" "(<true>,)" \
  "$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Get org.a11y.Status IsEnabled)"
printf %s sk-wayland | secret-tool store --label=check service com.corvane.tessivo account api-key-kimi
check_equal "secret lookup" sk-wayland "$(secret-tool lookup service com.corvane.tessivo account api-key-kimi)"

# The clipboard holds several targets at once, as a browser's copy of an image does.
head -c 3000 /dev/urandom >"$TESSIVO_SESSION_DIR/blob.bin"
wl-copy --type image/png <"$TESSIVO_SESSION_DIR/blob.bin"
check_equal "image on the clipboard" image/png "$(wl-paste --list-types)"
check "the image comes back byte for byte" cmp -s "$TESSIVO_SESSION_DIR/blob.bin" <(wl-paste --type image/png)

# A person types into a Wayland-native editor and copies with Control+C.
check "the virtual keyboard starts" keys_start
mousepad --disable-server >"$TESSIVO_SESSION_DIR/mousepad.log" 2>&1 &
editor=$!
poll 30 focused_app_is mousepad || fail "mousepad never had the focus: [$(focused_window)]"
check "typing" keys type "hello from a virtual keyboard"
check "select all" keys chord ctrl+a
check "copy" keys chord ctrl+c
copied() { [[ $(wl-paste --no-newline) == "hello from a virtual keyboard" ]]; }
poll 10 copied || fail "copied text: [$(wl-paste --no-newline 2>&1)]"
check_equal "mousepad is a Wayland client, not an XWayland one" xdg_shell \
  "$(swaymsg -t get_tree -r | grep -o '"shell": "[a-z_]*"' | head -n 1 | cut -d'"' -f4)"

grim "$TESSIVO_SESSION_DIR/screen.png"
check_equal "screenshot" "PNG 1280x800" \
  "$(identify -format '%m %wx%h' "$TESSIVO_SESSION_DIR/screen.png" 2>/dev/null)"
kill "$editor"
finish_checks
