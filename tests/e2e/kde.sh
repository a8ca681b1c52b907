#!/usr/bin/env bash
# The whole product on KWin 5.27's Wayland session (headless, with XWayland and the desktop
# portal's KDE backend), run as a normal user as people run it. Alt+J is the binding Tessivo asks
# the GlobalShortcuts portal for; keys come from KWin's fake-input protocol
# (tessivo_e2e_kde_keys), the only way to type into a headless KWin.
#
#   kde.sh round    the portal binding fires the flow in a Wayland-native mousepad; the rewrite
#                   lands in place, or, where the editor never fetched what Tessivo pasted, opens
#                   in the result window and the status says so (never a rewrite reported as
#                   replaced and found nowhere); the user's clipboard comes back
#   kde.sh clipboard  the same with the user's clipboard filled by a Wayland program, as on a
#                   KDE desktop: the user's clipboard must not be pasted over the selection
#
# By hand, from the source tree, after scripts/build and scripts/setup-desktops:
#   TESSIVO_BUILD_DIR=$PWD/build TESSIVO_SOURCE_DIR=$PWD \
#     scripts/headless-session --kde --provider-sandbox tests/e2e/kde.sh round
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

mode=${1:-round}
KEYS_BINARY=$TESSIVO_BUILD_DIR/tests/e2e/tessivo_e2e_kde_keys
KEY=sk-e2e-kde

coproc KDE_KEYS { exec "$KEYS_BINARY" 2>&1; }
started_pids+=("$KDE_KEYS_PID")
read -r -t 20 -u "${KDE_KEYS[0]}" reply && [[ $reply == ready ]] ||
  { echo "KWin's fake input did not start: ${reply-}" >&2; exit 1; }
keys() {
  local answer
  printf '%s\n' "$*" >&"${KDE_KEYS[1]}"
  read -r -t 10 -u "${KDE_KEYS[0]}" answer || { echo "keys $*: no answer" >&2; return 1; }
  [[ $answer == ok ]] || { echo "keys $*: $answer" >&2; return 1; }
}
# The whole screen through KWin's screenshot interface (an X screenshot shows XWayland only).
shot() { keys shot "$SHOTS/$1.png" || true; }

printf '%s' "$KEY" | secret-tool store --label="DeepSeek" service com.corvane.tessivo account api-key-deepseek
gsettings set org.xfce.mousepad.preferences.file session-restore never
set_clipboard "user clip"

editor_focused() {
  accessibles mousepad | awk -F'\t' '$3 == "text" && $6 ~ /focused/ { found = 1 } END { exit !found }'
}
editor_selection() {
  accessibles mousepad | awk -F'\t' '$3 == "text" && $6 ~ /focused/ { print $8; found = 1; exit }
    END { exit !found }'
}
editor_holds() { [[ $(app_text mousepad) == "$1" ]]; }
result_text() { field "$RESULT_WINDOW" entry "优化后的文字" 5; }

case $mode in
  round)
    step "Tessivo starts in KWin as a normal user and asks the portal for Alt+J"
    "$TESSIVO_BINARY" >>"$WORK/tessivo.log" 2>&1 &
    tessivo_pid=$!
    started_pids+=("$tessivo_pid")
    wait_for "the settings window" 60 window_shown "$SETTINGS_WINDOW"
    wait_for "the settings page" 60 status_line
    check "the session line names data-control with the portal's keys" grep -q "backend data-control+portal" "$WORK/tessivo.log"
    shot 00-settings

    step "a Wayland-native mousepad, its text selected with the keyboard"
    original="hello kde plasma world"
    printf '%s' "$original" >"$WORK/note.txt"
    GDK_BACKEND=wayland start_background mousepad --disable-server "$WORK/note.txt"
    wait_for "mousepad on the accessibility bus" 30 editor_holds "$original"
    keys chord ctrl+a
    wait_for "mousepad's text to have the focus" 20 editor_focused
    wait_for "the whole text selected" 10 eval '[[ $(editor_selection) == "0 ${#original}" ]]'

    step "Alt+J: the portal's binding fires the flow with the selection"
    keys chord alt+j
    wait_for "a request to the provider" 40 requests_reach 1
    assert_eq "the selection went to the provider" "$(node -e 'console.log(JSON.stringify(process.argv[1]))' "$original")" \
      "$(request 1 'JSON.stringify(b.messages[1].content)')"

    step "the rewrite in place, or in the result window with a status that says so"
    wait_for "the rewrite in place or in the result window" 40 \
      eval 'editor_holds "Polished: $original" || window_shown "$RESULT_WINDOW"'
    # The status line comes with the end of the flow, after the result window opens.
    wait_for "the status line" 20 eval '[[ $(status_line) == 已用* ]]'
    shot 01-after-alt-j
    if editor_holds "Polished: $original"; then
      step "KDE: in place; status: $(status_line)"
      check "the status says replaced" eval '[[ $(status_line) == *原位替换* ]]'
    else
      step "KDE: the result window; status: $(status_line)"
      assert_eq "the rewrite in the result window" "Polished: $original" "$(result_text)"
      check "mousepad kept its text" editor_holds "$original"
      check "the status does not claim a replacement" eval '[[ $(status_line) != *原位替换* ]]'
    fi
    wait_for "the user's clipboard back" 10 clipboard_is "user clip"
    ;;
  clipboard)
    # What a KDE user has: a clipboard that a Wayland program filled. While a Wayland-native
    # window has the focus, KWin 5.27 does not pass on to it what an XWayland program (Tessivo's
    # windows) puts on the clipboard, so a Control+V there pastes the user's own clipboard over
    # the selection unless Tessivo writes the clipboard the Wayland way.
    step "the user copied a line in a Wayland-native mousepad, then selects everything"
    "$TESSIVO_BINARY" >>"$WORK/tessivo.log" 2>&1 &
    tessivo_pid=$!
    started_pids+=("$tessivo_pid")
    wait_for "the settings page" 60 status_line
    note=$'keep this line\nhello kde plasma world'
    # The accessibility dump writes a line break as \n.
    shown=${note//$'\n'/\\n}
    printf '%s' "$note" >"$WORK/note.txt"
    GDK_BACKEND=wayland start_background mousepad --disable-server "$WORK/note.txt"
    wait_for "mousepad on the accessibility bus" 30 editor_holds "$shown"
    keys chord ctrl+home
    keys chord shift+end
    keys chord ctrl+c
    keys chord ctrl+a
    wait_for "the whole text selected" 10 eval '[[ $(editor_selection) == "0 ${#note}" ]]'
    keys chord alt+j
    wait_for "a request to the provider" 40 requests_reach 1
    wait_for "the flow to end" 40 eval '[[ $(status_line) == 已用* ]]'
    shot 02-wayland-clipboard
    step "KDE with a Wayland clipboard: mousepad holds [$(app_text mousepad)]; status: $(status_line)"
    check "the user's clipboard was not pasted over the selection" \
      eval '[[ $(app_text mousepad) != "keep this line" ]]'
    check "the rewrite is in place or in the result window" \
      eval 'editor_holds "Polished: $shown" || [[ $(result_text) == "Polished: $shown" ]]'
    ;;
  *)
    echo "usage: kde.sh round|clipboard" >&2
    exit 2
    ;;
esac
