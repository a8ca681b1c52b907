#!/usr/bin/env bash
# The whole product in a Wayland session under sway: the shortcut is a sway key binding that runs
# the program's polish command, and everything is driven from outside as a person would (keys
# through a virtual keyboard, the clipboard through wl-paste, sway's own view of the focus). A
# Wayland-native editor gets the rewrite in place with the user's clipboard (text and an image)
# back; a read-only view and a terminal running a program get the result window, focused; the
# progress window never takes the focus.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$TESSIVO_SOURCE_DIR/tests/wayland/wayland-helpers.sh"
# No Wayland session grabs a key: sway's own binding runs the command.
REGISTERED_TEXT="Alt + J 由桌面的快捷键设置启动"

# What the sway binding runs. The polish command of the program itself, unless told otherwise.
TRIGGER=${TESSIVO_E2E_TRIGGER:-"$TESSIVO_BINARY --polish-selection"}
if [[ -z ${TESSIVO_E2E_TRIGGER:-} ]] && ! "$TESSIVO_BINARY" --help 2>&1 | grep -q -- --polish-selection; then
  echo "SKIP: this build has no --polish-selection for the compositor to run"
  exit 77
fi

KEY=sk-e2e-sway
printf %s "$KEY" | secret-tool store --label="DeepSeek" service com.corvane.tessivo account api-key-deepseek
keys_start || exit 1
swaymsg "bindsym Mod1+j exec $TRIGGER" >/dev/null

# Every change of sway's focus while the program runs, so that a focus taken by the progress
# window shows up even when it lasted a moment. Appended, so that emptying the log between steps
# leaves no gap.
focus_log=$WORK/focus.log
swaymsg -t subscribe -m '["window"]' -r 2>/dev/null |
  node -e '
    const rl = require("readline").createInterface({ input: process.stdin });
    rl.on("line", (l) => { try { const e = JSON.parse(l);
      if (e.change === "focus") console.log(e.container.name); } catch {} });' >>"$focus_log" &
started_pids+=($!)

shot_wayland() { grim "$SHOTS/$1.png" 2>/dev/null || true; }
wl_clipboard_text() { wl-paste --no-newline --type text/plain 2>/dev/null; }
editor_text() { app_text mousepad; }

step "start Tessivo: the log names the wlroots backend"
start_tessivo
check "the session line names the backend" grep -q "backend wlroots, trigger compositor-binding" "$WORK/tessivo.log"

step "a Wayland-native editor: rewritten in place, the user's clipboard back"
original="alpha bravo charlie, said the editor."
printf %s "$original" >"$WORK/editor.txt"
start_background env GSETTINGS_BACKEND=memory mousepad --disable-server "$WORK/editor.txt"
wait_for "mousepad to have the focus" 30 focused_app_is mousepad
wait_for "mousepad's text on the accessibility bus" 20 eval '[[ $(editor_text) == "$original" ]]'
head -c 2048 /dev/urandom >"$WORK/image.png"
printf %s "the user's own words" >"$WORK/clip.txt"
keys copy image/png "$WORK/image.png" "text/plain;charset=utf-8" "$WORK/clip.txt" "text/plain" "$WORK/clip.txt"
keys chord ctrl+a
: >"$focus_log"
keys chord alt+j
editor_holds() { [[ $(editor_text) == "$1" ]]; }
wait_for "the rewrite in the editor" 40 editor_holds "Polished: $original"
shot_wayland 01-editor-rewritten
assert_eq "one request" 1 "$(request_count)"
assert_eq "the selection went to the provider" "$(node -e 'console.log(JSON.stringify(process.argv[1]))' "$original")" \
  "$(request 1 'JSON.stringify(b.messages[1].content)')"
wait_for "the user's clipboard back" 10 eval '[[ $(wl_clipboard_text) == "the user'"'"'s own words" ]]'
check "the image is back on the clipboard, byte for byte" cmp -s "$WORK/image.png" <(wl-paste --type image/png)
assert_eq "the editor kept the focus throughout" "" "$(grep -v -x -F "$(focused_window | cut -f2)" "$focus_log")"
# The page hides its progress window once the run's answer reaches it, which comes after the
# clipboard is back.
check "the progress window is gone" eventually 5 window_hidden "$PROGRESS_WINDOW"

step "a read-only view: the result window, focused"
start_background "$READER" "E2E Reader" "a read-only line"
wait_for "the read-only view to have the focus" 30 focused_name_is "E2E Reader"
keys chord ctrl+a
: >"$focus_log"
keys chord alt+j
wait_for "the result window" 40 window_shown "$RESULT_WINDOW"
wait_for "the result window to have the focus" 10 focused_name_is "$RESULT_WINDOW"
shot_wayland 02-result-window
focused_centred() {
  swaymsg -t get_tree -r | node -e '
    const walk = (n) => n.focused ? n : [...(n.nodes || []), ...(n.floating_nodes || [])].map(walk).find(Boolean);
    const r = walk(JSON.parse(require("fs").readFileSync(0, "utf8"))).rect;
    process.exit(Math.abs(r.x + r.width / 2 - 640) <= 20 && Math.abs(r.y + r.height / 2 - 400) <= 40 ? 0 : 1);'
}
check "the result window floats in the middle of the screen" focused_centred
result_text() { field "$RESULT_WINDOW" entry "优化后的文字" 5; }
wait_for "the rewrite in the result window" 10 eval '[[ $(result_text) == "Polished: a read-only line" ]]'
assert_eq "the focus went from the view to the result window only" "$RESULT_WINDOW" "$(sort -u "$focus_log")"
assert_eq "two requests" 2 "$(request_count)"
keys chord Escape
wait_for "Escape to hide the result window" 10 window_hidden "$RESULT_WINDOW"

step "a terminal running a program: the result window, the program lives on"
start_background foot --title "E2E Terminal" sh -c 'echo $$ >"$1"; exec sleep 300' sh "$WORK/terminal.pid"
wait_for "the terminal to have the focus" 30 focused_app_is foot
wait_for "the terminal's program" 10 test -s "$WORK/terminal.pid"
program=$(cat "$WORK/terminal.pid")
# The headless compositor has no pointer to select with; the primary selection a mouse selection
# would set is set the way another program sets it.
wl-copy --primary "terminal words to polish"
keys copy "text/plain;charset=utf-8" "$WORK/clip.txt" "text/plain" "$WORK/clip.txt"
: >"$focus_log"
keys chord alt+j
wait_for "the result window for the terminal" 40 focused_name_is "$RESULT_WINDOW"
wait_for "the terminal's rewrite" 10 eval '[[ $(result_text) == "Polished: terminal words to polish" ]]'
shot_wayland 03-terminal-result
check "the terminal's program is still running" process_running "$program"
assert_eq "the program is still sleep" sleep "$(cat "/proc/$program/comm" 2>/dev/null)"
assert_eq "the user's clipboard is untouched" "the user's own words" "$(wl_clipboard_text)"
assert_eq "the focus went from the terminal to the result window only" "$RESULT_WINDOW" "$(sort -u "$focus_log")"
assert_eq "three requests" 3 "$(request_count)"
