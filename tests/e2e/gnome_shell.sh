#!/usr/bin/env bash
# The whole product on a real GNOME Shell 43 (headless, Wayland, XWayland), run as a normal user
# as people run it: Alt+J is the custom keybinding the README tells the user to add, which
# gsd-media-keys runs; the selection is read over the accessibility bus; the paste goes through
# the real desktop portal, whose dialog "Remote desktop" is answered over the accessibility bus
# as a person using a screen reader would. Keys come from a remote-desktop keyboard on the
# shell itself (tests/e2e/gnome_keys.py), so the shell's own key handling sees them as typed.
#
#   gnome_shell.sh round    one allowed paste in a Wayland-native mousepad, a second press in
#                           the same run, and one refused paste (the result window)
#   gnome_shell.sh terminal a native Wayland terminal (foot) must get no key: Control+C would
#                           stop the program running in it
#   gnome_shell.sh editors  the allowed first paste in a Wayland-native GTK 4 editor (GNOME Text
#                           Editor) and in Firefox on Wayland (scripts/setup-apps installs them)
#   gnome_shell.sh twenty   twenty first pastes in a row, each right after the user allowed
#                           remote input in the portal's dialog: none may be lost, and one the
#                           editor did not take must open the result window
#
# By hand, from the source tree, after scripts/build and scripts/setup-desktops:
#   TESSIVO_BUILD_DIR=$PWD/build TESSIVO_SOURCE_DIR=$PWD \
#     scripts/headless-session --gnome --provider-sandbox tests/e2e/gnome_shell.sh round
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

mode=${1:-round}
KEYS_TOOL=$E2E_DIR/gnome_keys.py
DIALOG_TOOL=$E2E_DIR/portal_dialog.py
DIALOG="Remote desktop"
KEY=sk-e2e-gnome-shell

# --- the keyboard and the screen --------------------------------------------------------------

coproc GNOME_KEYS { exec /usr/bin/python3 "$KEYS_TOOL" 2>&1; }
started_pids+=("$GNOME_KEYS_PID")
read -r -t 30 -u "${GNOME_KEYS[0]}" reply && [[ $reply == ready ]] ||
  { echo "the shell's keyboard did not start: ${reply-}" >&2; exit 1; }
# keys chord ctrl+a | keys type text | keys shot FILE: one command, answered within 20 s.
keys() {
  local answer
  printf '%s\n' "$*" >&"${GNOME_KEYS[1]}"
  read -r -t 20 -u "${GNOME_KEYS[0]}" answer || { echo "keys $*: no answer" >&2; return 1; }
  [[ $answer == ok ]] || { echo "keys $*: $answer" >&2; return 1; }
}
# The whole screen, as the shell draws it (an X screenshot would show XWayland's windows only).
shot() { keys shot "$SHOTS/$1.png" || true; }

dialog() { /usr/bin/python3 "$DIALOG_TOOL" "$@"; }
dialog_shown() { dialog wait "$DIALOG" 0; }
dialog_gone() { ! dialog wait "$DIALOG" 0; }

# --- the desktop's settings, as the README tells the user to set them -------------------------

binding_path=/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tessivo/
gsettings set org.gnome.settings-daemon.plugins.media-keys custom-keybindings "['$binding_path']"
gsettings set "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:$binding_path" name 'Tessivo'
gsettings set "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:$binding_path" \
  command "$TESSIVO_BINARY --polish-selection"
gsettings set "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:$binding_path" binding '<Alt>j'
# The editor is closed with unsaved text between the rounds; it must not offer to restore it.
gsettings set org.xfce.mousepad.preferences.file session-restore never
printf '%s' "$KEY" | secret-tool store --label="DeepSeek" service com.corvane.tessivo account api-key-deepseek

# --- Tessivo ---------------------------------------------------------------------------------

start_on_gnome() {
  "$TESSIVO_BINARY" >>"$WORK/tessivo.log" 2>&1 &
  tessivo_pid=$!
  started_pids+=("$tessivo_pid")
  wait_for "the settings window" 60 window_shown "$SETTINGS_WINDOW"
  wait_for "the settings page" 60 status_line
}
stop_tessivo() {
  kill -TERM "$tessivo_pid" 2>/dev/null || true
  wait_for "Tessivo to quit" 30 process_ended "$tessivo_pid"
  wait "$tessivo_pid" 2>/dev/null || true
  forget_started "$tessivo_pid"
}

# --- a Wayland-native editor -----------------------------------------------------------------

editor_pid=
# open_editor TEXT: a fresh Wayland-native mousepad showing TEXT, with the keyboard focus (a new
# window takes it, the only way to hand it to a Wayland window from outside).
open_editor() {
  close_editor
  # shellcheck disable=SC2034  # read by the eval below
  editor_note=$1
  printf '%s' "$1" >"$WORK/note.txt"
  GDK_BACKEND=wayland start_background mousepad --disable-server "$WORK/note.txt"
  editor_pid=$last_pid
  wait_for "mousepad on the accessibility bus" 30 eval '[[ $(app_text mousepad) == "$editor_note" ]]'
}
close_editor() {
  [[ -n $editor_pid ]] || return 0
  kill -TERM "$editor_pid" 2>/dev/null || true
  wait_for "mousepad to close" 20 process_ended "$editor_pid"
  wait "$editor_pid" 2>/dev/null || true
  forget_started "$editor_pid"
  editor_pid=
}
# The focused text's first selection over the accessibility bus, "start end".
editor_selection() {
  accessibles mousepad | awk -F'\t' '$3 == "text" && $6 ~ /focused/ { print $8; found = 1; exit }
    END { exit !found }'
}
# A new window shows as focused on the accessibility bus only once a key reached the seat, so
# the selection is read back after the key; a key that came before the window had the keyboard
# focus is pressed once more, as a person would.
select_all() {
  # shellcheck disable=SC2034  # read by the eval below
  local length=${#1}
  keys chord ctrl+a
  if ! eventually 5 eval '[[ $(editor_selection) == "0 $length" ]]'; then
    keys chord ctrl+a
    wait_for "the whole text selected" 10 eval '[[ $(editor_selection) == "0 $length" ]]'
  fi
}
editor_holds() { [[ $(app_text mousepad) == "$1" ]]; }

result_text() { field "$RESULT_WINDOW" entry "优化后的文字" 5; }

# allowed_round N TEXT: Tessivo just started; Alt+J in the editor, the dialog allowed, the
# rewrite in place (or, when the editor did not take it, in the result window), the user's
# clipboard back. Sets round_outcome to "in-place", "result-window" or "lost".
allowed_round() {
  local n=$1 text=$2 before
  before=$(request_count)
  open_editor "$text"
  select_all "$text"
  keys chord alt+j
  wait_for "the portal's dialog ($n)" 40 dialog_shown
  ((n > 1)) || shot 01-consent-dialog
  dialog answer "$DIALOG" Share "Allow remote interaction" >>"$SHOTS/dialog.log" 2>&1 ||
    { dialog dump "$DIALOG" >>"$SHOTS/dialog.log" 2>&1; fail "answering the dialog ($n)"; exit 1; }
  wait_for "the dialog to close ($n)" 20 dialog_gone
  # A rewrite that is neither in the editor nor in the result window is lost; the round says
  # what the editor holds instead, and the next round goes on.
  if ! eventually 40 eval 'editor_holds "Polished: $text" || window_shown "$RESULT_WINDOW"'; then
    round_outcome=lost
    fail "round $n: the rewrite is lost; mousepad holds [$(app_text mousepad)]; status [$(status_line)]"
    return 0
  fi
  wait_for "the user's clipboard back ($n)" 10 clipboard_is "user clip"
  assert_eq "one request ($n)" $((before + 1)) "$(request_count)"
  if editor_holds "Polished: $text"; then
    round_outcome=in-place
  else
    assert_eq "the untaken rewrite in the result window ($n)" "Polished: $text" "$(result_text)"
    check "mousepad kept its text ($n)" editor_holds "$text"
    round_outcome=result-window
  fi
}

set_clipboard "user clip"

case $mode in
  round)
    step "Tessivo starts in GNOME Shell as a normal user; Alt+J is the custom keybinding"
    start_on_gnome
    check "the session line names the portal backend" grep -q "backend x11+portal" "$WORK/tessivo.log"
    shot 00-settings

    step "allowed: the dialog answered Share, the rewrite in a Wayland-native mousepad"
    original="hello gnome shell world"
    allowed_round 1 "$original"
    shot 02-after-consent
    # The first paste after the grant races the dialog's closing; one the editor did not take
    # must show in the result window, never vanish (allowed_round fails a lost one).
    check "the rewrite in place or in the result window" \
      eval '[[ $round_outcome == in-place || $round_outcome == result-window ]]'
    wait_for "the status line" 20 status_starts_with "已用"
    [[ $round_outcome != result-window ]] || escape_hides_result "the first paste"

    step "a second press in the same run: no dialog, in place again"
    second="second line for gnome"
    open_editor "$second"
    select_all "$second"
    keys chord alt+j
    wait_for "the second rewrite" 40 editor_holds "Polished: $second"
    check "no second dialog" dialog_gone
    wait_for "the user's clipboard back again" 10 clipboard_is "user clip"

    step "refused: Cancel in the dialog; nothing pressed, the result window with the reason"
    stop_tessivo
    start_on_gnome
    set_clipboard "user clip 2"
    open_editor "$original"
    select_all "$original"
    keys chord alt+j
    wait_for "the portal's dialog again (asked once per start)" 40 dialog_shown
    dialog answer "$DIALOG" Cancel >>"$SHOTS/dialog.log" 2>&1 || fail "pressing Cancel"
    wait_for "the result window" 40 window_shown "$RESULT_WINDOW"
    wait_for "the rewrite in the result window" 10 eval '[[ $(result_text) == "Polished: $original" ]]'
    shot 03-refused-result-window
    wait_for "the reason on the status line" 20 eval '[[ $(status_line) == *远程输入* ]]'
    check "mousepad's text is untouched" editor_holds "$original"
    assert_eq "the user's clipboard" "user clip 2" "$(clipboard)"
    escape_hides_result "the refused paste"

    ;;

  terminal)
    step "a native Wayland terminal: no key reaches it, its program lives on"
    start_on_gnome
    start_background foot --title "E2E Terminal" sh -c 'echo $$ >"$1"; exec sleep 300' sh "$WORK/terminal.pid"
    wait_for "the terminal's program" 20 test -s "$WORK/terminal.pid"
    program=$(cat "$WORK/terminal.pid")
    sleep 1
    keys chord alt+j
    # Whatever Tessivo makes of a terminal it reads nothing from, it must not ask the desktop
    # for a keyboard to press Control+C into it.
    sleep 5
    if dialog_shown; then
      shot 04-terminal-dialog
      dialog answer "$DIALOG" Share "Allow remote interaction" >>"$SHOTS/dialog.log" 2>&1 || true
      sleep 3
      fail "the terminal's Alt+J asked for remote input"
    fi
    shot 04-terminal
    check "the terminal's program is still running" process_running "$program"
    assert_eq "the program is still sleep" sleep "$(cat "/proc/$program/comm" 2>/dev/null)"
    assert_eq "the user's clipboard is untouched" "user clip" "$(clipboard)"
    ;;

  editors)
    # The focused text field of an application, over the accessibility bus.
    focused_text() {
      accessibles "$1" | awk -F'\t' '($3 == "text" || $3 == "entry") && $6 ~ /focused/ {
        print $5; found = 1; exit } END { exit !found }'
    }
    focused_selection() {
      accessibles "$1" | awk -F'\t' '($3 == "text" || $3 == "entry") && $6 ~ /focused/ {
        print $8; found = 1; exit } END { exit !found }'
    }
    # app_round ROW APPLICATION TEXT COMMAND…: a fresh Tessivo, the program started showing TEXT
    # in a focused field, Alt+J, the dialog allowed, the rewrite in place.
    app_round() {
      # shellcheck disable=SC2034  # app is read by the evals below
      local row=$1 app=$2 text=$3 before
      shift 3
      step "$row: Alt+J, the dialog allowed, the rewrite in place"
      start_on_gnome
      before=$(request_count)
      start_background "$@"
      local pid=$last_pid
      # shellcheck disable=SC2034  # read by the evals below
      local length=${#text}
      wait_for "$row on the accessibility bus" 90 eval '[[ $(accessibles "$app") == *"$text"* ]]'
      sleep 1
      keys chord ctrl+a
      if ! eventually 5 eval '[[ $(focused_selection "$app") == "0 $length" ]]'; then
        keys chord ctrl+a
        wait_for "$row: the whole text selected" 10 eval '[[ $(focused_selection "$app") == "0 $length" ]]'
      fi
      keys chord alt+j
      wait_for "$row: the portal's dialog" 40 dialog_shown
      dialog answer "$DIALOG" Share "Allow remote interaction" >>"$SHOTS/dialog.log" 2>&1 ||
        fail "$row: answering the dialog"
      wait_for "$row: the rewrite in place" 40 eval '[[ $(focused_text "$app") == "Polished: $text" ]]'
      # The accessibility bus reports the new text before the editor has drawn it.
      sleep 1
      shot "$row"
      assert_eq "$row: one request" $((before + 1)) "$(request_count)"
      wait_for "$row: the user's clipboard back" 10 clipboard_is "user clip"
      kill -TERM "$pid" 2>/dev/null || true
      wait_for "$row to close" 30 process_ended "$pid"
      forget_started "$pid"
      stop_tessivo
    }
    printf '%s' "gtk four words to polish" >"$WORK/gtk4.txt"
    app_round gtk4-editor gnome-text-editor "gtk four words to polish" \
      env GDK_BACKEND=wayland gnome-text-editor --standalone "$WORK/gtk4.txt"
    profile=$WORK/firefox-profile
    mkdir -p "$profile"
    # A fresh profile opens welcome and notice tabs over the page; a user closes them once.
    printf 'user_pref("%s", %s);\n' browser.aboutwelcome.enabled false \
      datareporting.policy.dataSubmissionPolicyBypassNotification true \
      browser.startup.homepage_override.mstone '"ignore"' startup.homepage_welcome_url '""' \
      browser.shell.checkDefaultBrowser false >"$profile/user.js"
    printf '%s' '<!doctype html><title>E2E Page</title><textarea autofocus>firefox words to polish</textarea>' \
      >"$WORK/page.html"
    app_round firefox-textarea Firefox "firefox words to polish" \
      env MOZ_ENABLE_WAYLAND=1 firefox-esr --no-remote --profile "$profile" "file://$WORK/page.html"
    ;;

  twenty)
    step "twenty first pastes, each right after the user allowed remote input"
    in_place=0
    in_window=0
    lost=0
    for n in $(seq 1 20); do
      start_on_gnome
      allowed_round "$n" "line number $n for gnome shell"
      case $round_outcome in
        in-place) in_place=$((in_place + 1)) ;;
        result-window)
          in_window=$((in_window + 1))
          shot "lost-$n"
          escape_hides_result "round $n"
          ;;
        lost)
          lost=$((lost + 1))
          shot "lost-$n"
          ;;
      esac
      stop_tessivo
    done
    step "twenty rounds: $in_place in place, $in_window in the result window, $lost lost"
    assert_eq "no rewrite lost" 0 "$lost"
    assert_eq "every rewrite in place" 20 "$in_place"
    ;;

  *)
    echo "usage: gnome_shell.sh round|terminal|editors|twenty" >&2
    exit 2
    ;;
esac
