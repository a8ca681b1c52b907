#!/usr/bin/env bash
# GNOME's Wayland session as mutter runs it headless: a Wayland-native mousepad, Tessivo on
# XWayland, and the desktop portal played by tessivo_fake_portal, which passes the keys it is
# given on to mutter's own remote-desktop interface as the real portal does. The shortcut comes
# from the portal's Activated signal, the selection is read over the accessibility bus, the
# paste goes through the portal's keyboard, and the clipboard crosses between Wayland and X
# through XWayland.
#
# By hand, from the source tree, after building tessivo, the e2e tools and tessivo_fake_portal:
#   TESSIVO_BUILD_DIR=$PWD/build TESSIVO_SOURCE_DIR=$PWD \
#     scripts/headless-mutter --provider-sandbox tests/e2e/mutter_portal.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

FAKE_PORTAL=$TESSIVO_BUILD_DIR/tests/portal/tessivo_fake_portal
KEY=sk-e2e-mutter-deepseek
original="hello wayland world"

test_portal() {
  gdbus call --session --dest com.corvane.tessivo.TestPortal \
    --object-path /com/corvane/tessivo/TestPortal --method "com.corvane.tessivo.TestPortal.$1" \
    "${@:2}"
}
portal_up() { test_portal State >/dev/null 2>&1; }
# (prompts, keys, bound trigger) as gdbus prints it: (1, 8, 'ALT+j')
portal_state() { test_portal State; }
page_paragraph() {
  accessibles | awk -F'\t' -v w="$SETTINGS_WINDOW" -v t="$1" '
    $1 == w && $3 == "paragraph" && $5 == t { found = 1; exit } END { exit !found }'
}
editor_text() { app_text mousepad; }
primary() { xclip -o -selection primary 2>/dev/null; }
desktop_row() {
  accessibles | awk -F'\t' -v w="$SETTINGS_WINDOW" -v t="$1" '
    $1 == w && index($0, t) { print $5; found = 1; exit } END { exit !found }'
}

step "the portal, a key for DeepSeek and the user's clipboard"
start_background "$FAKE_PORTAL"
wait_for "the fake portal" 20 portal_up
printf '%s' "$KEY" | secret-tool store --label="DeepSeek" service com.corvane.tessivo \
  account api-key-deepseek
set_clipboard "user clip"
# The editor is stopped with unsaved text between the steps; it must not offer to restore it.
gsettings set org.xfce.mousepad.preferences.file session-restore never

# Starts Tessivo and waits until its page has bound the shortcut through the portal.
start_on_portal() {
  "$TESSIVO_BINARY" >>"$WORK/tessivo.log" 2>&1 &
  tessivo_pid=$!
  started_pids+=("$tessivo_pid")
  wait_for "the settings window" 60 window_shown "$SETTINGS_WINDOW"
  wait_for "the portal binding" 60 page_paragraph "已请桌面绑定 Alt + J"
}
# Ends Tessivo as the session's end would (SIGTERM quits it cleanly) and forgets its id.
stop_tessivo() {
  kill -TERM "$tessivo_pid"
  wait_for "Tessivo to quit" 30 process_ended "$tessivo_pid"
  wait "$tessivo_pid" 2>/dev/null || true
  local kept=() pid
  for pid in "${started_pids[@]}"; do
    [[ $pid == "$tessivo_pid" ]] || kept+=("$pid")
  done
  started_pids=("${kept[@]}")
}
select_all_in_editor() {
  # shellcheck disable=SC2034  # read by the eval below
  expected_selection=$1
  test_portal Press Control_L+a >/dev/null
  wait_for "the selection, bridged to X as the primary selection" 10 \
    eval '[[ $(primary) == "$expected_selection"* ]]'
}

step "Tessivo binds its shortcut through the portal, not with an X grab"
start_on_portal
wait_for "the desktop view to show the assigned key" 20 desktop_row "桌面已分配按键：ALT+j"
assert_eq "what the portal was asked for" "(0, 0, 'ALT+j')" "$(portal_state)"
check "the paste row offers to allow remote input" desktop_row "还没有允许远程输入"

# Opens TEXT in a Wayland-native mousepad. A new window takes the keyboard focus, which is the
# only way to hand it to a Wayland window from outside, so the editor opens after Tessivo.
open_editor() {
  if [[ -n ${editor_pid-} ]]; then
    kill -TERM "$editor_pid"
    wait_for "mousepad to close" 20 process_ended "$editor_pid"
  fi
  # shellcheck disable=SC2034  # read by the eval below
  editor_note=$1
  printf '%s\n' "$1" >"$WORK/note.txt"
  GDK_BACKEND=wayland start_background mousepad "$WORK/note.txt"
  editor_pid=$last_pid
  wait_for "mousepad on the accessibility bus" 30 eval '[[ $(editor_text) == "$editor_note"* ]]'
}

# The focused text's first selection over the accessibility bus, "start end".
editor_selection() {
  accessibles mousepad | awk -F'\t' '$3 == "text" && $6 ~ /focused/ { print $8; found = 1; exit }
    END { exit !found }'
}

step "select all in a Wayland-native mousepad"
open_editor "$original"
select_all_in_editor "$original"
# What a capture through accessibility reads, with no clipboard and no key press: the focused
# text and its selection, in characters.
wait_for "the selection on the accessibility bus" 10 \
  eval '[[ $(editor_selection) == "0 ${#original}" || $(editor_selection) == "0 $((${#original} + 1))" ]]'

step "the shortcut: the selection read over accessibility, pasted through the portal, in place"
test_portal Activate >/dev/null
wait_for "the rewrite in mousepad" 40 eval '[[ $(editor_text) == "Polished: $original"* ]]'
wait_for "the status line" 20 status_starts_with "已用"
assert_eq "one request" 1 "$(request_count)"
# The selection came over the accessibility bus, so only the paste presses keys.
assert_eq "consent asked once; Control+V pressed and released" \
  "(1, 4, 'ALT+j')" "$(portal_state)"
wait_for "the user's clipboard back" 10 clipboard_is "user clip"
check "the consent is kept for the next start" \
  test -s "$XDG_CONFIG_HOME/com.corvane.tessivo/remote-desktop-token"
assert_eq "the token file is the user's alone" 600 \
  "$(stat -c %a "$XDG_CONFIG_HOME/com.corvane.tessivo/remote-desktop-token")"

step "a later start restores the consent without asking; the command line fires the shortcut"
second="second wayland line"
stop_tessivo
start_on_portal
open_editor "$second"
select_all_in_editor "$second"
# What GNOME's custom keybinding runs where the desktop has no shortcut portal.
"$TESSIVO_BINARY" --polish-selection >>"$WORK/tessivo.log" 2>&1
wait_for "the second rewrite in mousepad" 40 eval '[[ $(editor_text) == "Polished: $second"* ]]'
# The text shows once Control+V is down; the releases follow a moment later.
portal_state_is() { [[ $(portal_state) == "$1" ]]; }
eventually 5 portal_state_is "(1, 8, 'ALT+j')" || true
assert_eq "no second consent dialog; four more key events" \
  "(1, 8, 'ALT+j')" "$(portal_state)"
wait_for "the user's clipboard back again" 10 clipboard_is "user clip"

step "consent refused: no key reaches mousepad, the rewrite is shown, and the page says why"
stop_tessivo
rm -f -- "$XDG_CONFIG_HOME/com.corvane.tessivo/remote-desktop-token"
test_portal SetConsent 2 >/dev/null
start_on_portal
set_clipboard "user clip 2"
open_editor "$original"
before=$(editor_text)
select_all_in_editor "$original"
test_portal Activate >/dev/null
wait_for "the result window" 40 window_shown "$RESULT_WINDOW"
check "the rewrite in the result window" \
  eval '[[ $(field "$RESULT_WINDOW" entry "优化后的文字" 5) == "Polished: $original"* ]]'
wait_for "the reason on the status line" 20 eval '[[ $(status_line) == *没有得到远程输入授权* ]]'
# The settings window may be hidden (--background): the result window itself says why and the
# one step that allows the paste, with what this portal version (2) promises about asking.
result_says() {
  accessibles | awk -F'\t' -v w="$RESULT_WINDOW" -v t="$1" '
    $1 == w && index($0, t) { found = 1; exit } END { exit !found }'
}
wait_for "the reason in the result window" 10 result_says "没有得到远程输入授权"
check "the step that allows it, asked once on version 2" \
  result_says "再按一次快捷键，在桌面询问时选择“允许”，之后桌面只会询问一次。"
assert_eq "mousepad's text is untouched" "$before" "$(editor_text)"
assert_eq "one more request" 3 "$(request_count)"
assert_eq "the dialog was shown once more and no key went through" \
  "(2, 8, 'ALT+j')" "$(portal_state)"
assert_eq "the user's clipboard" "user clip 2" "$(clipboard)"

step "a Wayland-native terminal: no key goes to it, its selection is read from PRIMARY"
# foot publishes nothing on the accessibility bus and has no X window: nothing tells it from an
# editor but that nothing names it, and so it is taken for a terminal. The portal would let keys
# through now, so a key sent to it would show in the portal's count.
test_portal SetConsent 0 >/dev/null
# The refusal's result window holds the focus; the terminal must get it as it would in use.
activate "$(window_id "$RESULT_WINDOW")"
escape_hides_result "the refusal's result window"
kill -TERM "$editor_pid"
wait_for "mousepad to close" 20 process_ended "$editor_pid"
line="foot words to polish"
start_background foot --title "E2E foot" sh -c "printf '%s\n' '$line'; exec sleep 300"
foot_pid=$last_pid
sleep 2
# The user's selection in the terminal, as its PRIMARY (bridged to X by XWayland).
printf '%s' "$line" | xclip -selection primary
wait_for "the terminal's selection as PRIMARY" 10 eval '[[ $(primary) == "$line" ]]'
# What Tessivo goes by: mutter names no active X window while a Wayland-native one has the focus.
check "no active X window while the terminal has the focus" \
  eval '[[ $(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null) == *"# 0x0" ]]'
state_before=$(portal_state)
requests_before=$(request_count)
test_portal Activate >/dev/null
wait_for "the terminal's request" 30 requests_reach $((requests_before + 1))
wait_for "the result window" 40 window_shown "$RESULT_WINDOW"
check "the rewrite of the terminal's selection in the result window" \
  eval '[[ $(field "$RESULT_WINDOW" entry "优化后的文字" 5) == "Polished: $line"* ]]'
assert_eq "no consent dialog and no key for the terminal" "$state_before" "$(portal_state)"
kill -TERM "$foot_pid" 2>/dev/null || true
