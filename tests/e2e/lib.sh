# Helpers shared by the end-to-end scripts. Sourced, not run; the scripts run inside
# scripts/headless-session --provider-sandbox, which exports the desktop's environment.
#
# The scripts act only as a person would: keys, clicks and typing through xdotool, the clipboard
# through xclip. What a person reads on the screen is read back over the accessibility bus
# (tessivo_e2e_atspi), and screenshots are kept for a human to look at.
#
# A failed assert_eq or check is reported and counted, and the script goes on; a wait_for that
# runs out of time ends the script, since every later step depends on what it waited for.
#
# By hand, from the source tree, after scripts/build:
#   TESSIVO_BUILD_DIR=$PWD/build TESSIVO_SOURCE_DIR=$PWD \
#     scripts/headless-session --provider-sandbox tests/e2e/first_use.sh

set -euo pipefail

: "${TESSIVO_BUILD_DIR:?set by ctest or by hand}"
: "${TESSIVO_SOURCE_DIR:?set by ctest or by hand}"
: "${TESSIVO_SANDBOX_DIR:?run inside scripts/headless-session --provider-sandbox}"
: "${TESSIVO_SESSION_DIR:?run inside scripts/headless-session --provider-sandbox}"
TESSIVO_BINARY=${TESSIVO_BINARY:-$TESSIVO_BUILD_DIR/tessivo}

E2E_DIR=$TESSIVO_SOURCE_DIR/tests/e2e
E2E_NAME=$(basename "$0" .sh)
ATSPI=$TESSIVO_BUILD_DIR/tests/e2e/tessivo_e2e_atspi
READER=$TESSIVO_BUILD_DIR/tests/e2e/tessivo_e2e_reader
POLISH_TOOL=$TESSIVO_BUILD_DIR/tessivo-polish
SETTINGS_FILE=$XDG_CONFIG_HOME/com.corvane.tessivo/polish-settings.json
REQUESTS=$TESSIVO_SANDBOX_DIR/requests.jsonl
SETTINGS_WINDOW=Tessivo
RESULT_WINDOW="Tessivo - 优化结果"
PROGRESS_WINDOW="Tessivo正在更改中"

# Screenshots outlive the session (its directory is removed): they go to the build tree.
SHOTS=${TESSIVO_E2E_SHOTS:-$TESSIVO_BUILD_DIR/e2e-shots}/$E2E_NAME
rm -rf -- "$SHOTS"
mkdir -p -- "$SHOTS"
WORK=$TESSIVO_SESSION_DIR/e2e
mkdir -p -- "$WORK"

failures=0
started_pids=()
tessivo_pid=
started_at=${EPOCHREALTIME/[.,]/}

now_us() { echo "${EPOCHREALTIME/[.,]/}"; }

step() {
  local elapsed=$((($(now_us) - started_at) / 100000))
  printf '[%3d.%ds] %s\n' $((elapsed / 10)) $((elapsed % 10)) "$*"
}

shot() {
  import -window root "$SHOTS/$1.png" 2>/dev/null || true
}

fail() {
  failures=$((failures + 1))
  printf 'FAIL: %s\n' "$*" >&2
  shot "failure-$failures"
  printf '      screenshot: %s\n' "$SHOTS/failure-$failures.png" >&2
}

# assert_eq DESCRIPTION EXPECTED ACTUAL
assert_eq() {
  if [[ $2 != "$3" ]]; then
    fail "$1"$'\n'"      expected: [$2]"$'\n'"      actual:   [$3]"
  fi
}

# check DESCRIPTION COMMAND…: the command must succeed.
check() {
  local description=$1
  shift
  "$@" >/dev/null 2>&1 || fail "$description"
}

# eventually SECONDS COMMAND…: polls the command until it succeeds; fails at the deadline.
eventually() {
  local deadline=$(($(now_us) + $1 * 1000000))
  shift
  until "$@" >/dev/null 2>&1; do
    (($(now_us) <= deadline)) || return 1
    sleep 0.15
  done
}

# wait_for DESCRIPTION SECONDS COMMAND…: as eventually, but at the deadline the script ends with
# a screenshot and what the accessibility bus shows.
wait_for() {
  local description=$1
  shift
  if ! eventually "$@"; then
    fail "timed out after ${1}s waiting for: $description"
    "$ATSPI" tessivo >"$SHOTS/accessibles-at-failure.txt" 2>&1 || true
    exit 1
  fi
}

# Runs when the script ends, however it ends: stops what it started (by process id) and sums up.
finish() {
  local status=$?
  local pid
  for pid in "${started_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${started_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  if ((status == 0 && failures)); then
    status=1
  fi
  if ((status)); then
    if [[ -f $WORK/tessivo.log ]]; then
      printf -- '--- tessivo output ---\n' >&2
      tail -n 40 "$WORK/tessivo.log" >&2 || true
    fi
    printf '%s: FAILED (%d failed check(s)); screenshots in %s\n' "$E2E_NAME" "$failures" "$SHOTS" >&2
  else
    step "$E2E_NAME: all checks passed; screenshots in $SHOTS"
  fi
  exit "$status"
}
trap finish EXIT

# start_background COMMAND…: starts a program and remembers its process id in $last_pid.
start_background() {
  "$@" >>"$WORK/programs.log" 2>&1 &
  last_pid=$!
  started_pids+=("$last_pid")
}

# Whether a process we started has ended (a zombie counts as ended).
process_ended() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 0
  [[ -z $state || $state == Z ]]
}

process_running() { ! process_ended "$1"; }

# forget_started PID: a process we started has ended and was reaped. Its number may be handed to
# another process, which the clean-up must not stop, so it leaves the list.
forget_started() {
  local kept=() pid
  for pid in "${started_pids[@]}"; do
    [[ $pid == "$1" ]] || kept+=("$pid")
  done
  started_pids=("${kept[@]}")
}

# --- windows -------------------------------------------------------------------------------

# The visible window whose title is exactly TITLE.
window_id() {
  local id
  for id in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    if [[ $(xdotool getwindowname "$id" 2>/dev/null) == "$1" ]]; then
      echo "$id"
      return 0
    fi
  done
  return 1
}

window_shown() { window_id "$1" >/dev/null; }
window_hidden() { ! window_id "$1" >/dev/null; }
active_window() { xdotool getactivewindow 2>/dev/null; }
is_active() { [[ $(active_window) == "$1" ]]; }

# activate WINDOW_ID: gives a window the focus as a click on its frame would.
activate() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
  wait_for "window $1 to become active" 10 is_active "$1"
}

# --- what the screen shows, over the accessibility bus ---------------------------------------

# Every accessible of an application: window, depth, role, name, text, states, "x y w h" and
# the first text selection, "start end".
# The readers below stop at the first match, which can end the dump by SIGPIPE while it still
# writes; that is no failure (under pipefail it would count as one), so its status is left out:
# whether the reader found what it wanted decides.
accessibles() { "$ATSPI" "${1:-tessivo}" 2>/dev/null || true; }

# field WINDOW ROLE NAME COLUMN [APPLICATION]: a column (5 text, 6 states, 7 extents) of the
# first accessible of that window with that role and name.
field() {
  accessibles "${5:-tessivo}" |
    awk -F'\t' -v w="$1" -v r="$2" -v n="$3" -v c="$4" \
      '$1 == w && $3 == r && $4 == n { print $c; found = 1; exit } END { exit !found }'
}

# The settings page's status line: the paragraph that follows the selection-test field.
status_line() {
  accessibles | awk -F'\t' -v w="$SETTINGS_WINDOW" '
    $1 == w && $3 == "entry" && $4 == "选区测试文本" { after = 1; next }
    after && $3 == "paragraph" { print $5; found = 1; exit }
    END { exit !found }'
}

status_is() { [[ $(status_line) == "$1" ]]; }
status_starts_with() { [[ $(status_line) == "$1"* ]]; }

# The settings page's text that names the registered shortcut (the line under the status).
registration_text() {
  accessibles | awk -F'\t' -v w="$SETTINGS_WINDOW" '
    $1 == w && $3 == "paragraph" && $5 ~ /^(已监听|已请桌面绑定|快捷键注册失败|正在注册快捷键)|由桌面的快捷键设置启动/ { print $5; found = 1; exit }
    END { exit !found }'
}
registration_is() { [[ $(registration_text) == "$1" ]]; }

# The key badge at the right of the settings page's top bar, as a screen reader finds it.
key_badge() {
  accessibles | awk -F'\t' -v w="$SETTINGS_WINDOW" '
    $1 == w && $3 == "status-bar" { print $5; found = 1; exit } END { exit !found }'
}
key_badge_is() { [[ $(key_badge) == "$1" ]]; }

page_has_text() {
  accessibles | awk -F'\t' -v w="$1" -v t="$2" '$1 == w && index($5, t) { found = 1 } END { exit !found }'
}

# The text of the editable text area of an application other than Tessivo.
app_text() {
  accessibles "$1" | awk -F'\t' '$3 == "text" { print $5; found = 1; exit } END { exit !found }'
}

# --- the pointer and the keyboard ------------------------------------------------------------

click_at() {
  xdotool mousemove --sync "$1" "$2" click 1
}

SCREEN_HEIGHT=$(xwininfo -root | awk '/Height:/ { print $2 }')

# click_control WINDOW ROLE NAME: scrolls the page with the mouse wheel until the control is in
# view, then clicks its middle, as a person would.
click_control() {
  local window=$1 role=$2 name=$3 lines frame box
  local deadline=$(($(now_us) + 40 * 1000000))
  while true; do
    lines=$(accessibles) || lines=
    frame=$(awk -F'\t' -v w="$window" '$1 == w && $3 == "frame" { print $7; exit }' <<<"$lines")
    box=$(awk -F'\t' -v w="$window" -v r="$role" -v n="$name" \
      '$1 == w && $3 == r && $4 == n { print $7; exit }' <<<"$lines")
    if [[ -n $frame && -n $box ]]; then
      local fx fy fw fh x y w h
      read -r fx fy fw fh <<<"$frame"
      read -r x y w h <<<"$box"
      # The page starts under the window's title bar and ends at the frame or the screen.
      local top=$((fy + 30)) bottom=$((fy + fh - 5))
      ((bottom <= SCREEN_HEIGHT - 2)) || bottom=$((SCREEN_HEIGHT - 2))
      if ((y >= top && y + h <= bottom && w > 0)); then
        click_at $((x + w / 2)) $((y + h / 2))
        return 0
      fi
      # Wheel over the page's left margin, where no inner field takes the scroll; one notch
      # moves the page by about 50 pixels.
      local distance=$((y < top ? top - y : y + h - bottom)) button=5
      ((y >= top)) || button=4
      local notches=$((distance / 50 + 1))
      ((notches <= 10)) || notches=10
      xdotool mousemove --sync $((fx + 12)) $((fy + fh / 2)) click --repeat "$notches" --delay 30 "$button"
    fi
    if (($(now_us) > deadline)); then
      fail "cannot bring into view: $window / $role / $name"
      exit 1
    fi
    sleep 0.3
  done
}

# Escape in the result window must hide it. When it does not, that is reported, and a second
# press (which does) brings the desktop back to the state the next step expects.
escape_hides_result() {
  xdotool key Escape
  if ! eventually 5 window_hidden "$RESULT_WINDOW"; then
    fail "$1: one Escape did not hide the result window"
    xdotool key Escape
    wait_for "a second Escape to hide the result window" 10 window_hidden "$RESULT_WINDOW"
  fi
}

type_text() {
  xdotool type --delay 25 -- "$1"
}

# --- Tessivo ---------------------------------------------------------------------------------

# Starts the program and waits until its settings page is loaded and has registered the shortcut.
start_tessivo() {
  "$TESSIVO_BINARY" >>"$WORK/tessivo.log" 2>&1 &
  tessivo_pid=$!
  started_pids+=("$tessivo_pid")
  wait_for "the settings window" 60 window_shown "$SETTINGS_WINDOW"
  wait_for "the settings page to register its shortcut" 60 status_line_and_registration
}
# In an X11 session the page grabs its key; in a Wayland session the desktop's own key
# settings run it, which the page says instead (a script sets REGISTERED_TEXT for that).
status_line_and_registration() {
  status_line >/dev/null && [[ $(registration_text) == "${REGISTERED_TEXT:-已监听}"* ]]
}

# Quits the program as its user does, with Control+Q in its settings window.
quit_tessivo() {
  activate "$(window_id "$SETTINGS_WINDOW")"
  xdotool key ctrl+q
  wait_for "Tessivo to quit" 30 process_ended "$tessivo_pid"
  wait "$tessivo_pid" 2>/dev/null || true
  forget_started "$tessivo_pid"
}

# --- a document in a text editor ------------------------------------------------------------

# open_document TEXT: writes TEXT to $WORK/doc.txt, opens it in mousepad and waits until the
# editor shows it. Sets $mousepad_pid and $editor (the editor's window).
open_document() {
  printf '%s' "$1" >"$WORK/doc.txt"
  start_background env GSETTINGS_BACKEND=memory mousepad "$WORK/doc.txt"
  mousepad_pid=$last_pid
  wait_for "the editor's window" 30 editor_shown
  editor=$(xdotool search --onlyvisible --pid "$mousepad_pid" | head -1)
  wait_for "the editor to show the document" 20 editor_shows "$1"
}
editor_shown() { xdotool search --onlyvisible --pid "$mousepad_pid" >/dev/null 2>&1; }
editor_text() { app_text mousepad; }
editor_shows() { [[ $(editor_text) == "$1" ]]; }

# select_all_in_editor: the editor in front with its whole text selected.
select_all_in_editor() {
  activate "$editor"
  xdotool key ctrl+a
  wait_for "the editor's selection" 10 eval '[[ $(xclip -o -selection primary 2>/dev/null) == "$(editor_text)" ]]'
}

# --- the clipboard ---------------------------------------------------------------------------

set_clipboard() { printf '%s' "$1" | xclip -selection clipboard; }
clipboard() { xclip -o -selection clipboard 2>/dev/null; }
clipboard_is() { [[ $(clipboard) == "$1" ]]; }

# --- the provider sandbox --------------------------------------------------------------------

request_count() {
  if [[ -f $REQUESTS ]]; then wc -l <"$REQUESTS"; else echo 0; fi
}
requests_reach() { (($(request_count) >= $1)); }

# request N EXPR: EXPR of request N of the log (r: the request, b: its body parsed).
request() { node "$E2E_DIR/json_tool.mjs" request "$REQUESTS" "$1" "$2"; }

# next_reply JSON: how the loopback provider answers the next request (written atomically).
next_reply() {
  printf '%s' "$1" >"$TESSIVO_SANDBOX_DIR/reply.tmp"
  mv "$TESSIVO_SANDBOX_DIR/reply.tmp" "$TESSIVO_SANDBOX_DIR/reply.json"
}

default_prompt_file() {
  node "$E2E_DIR/json_tool.mjs" prompt >"$WORK/default-prompt.txt"
  echo "$WORK/default-prompt.txt"
}

chars_of() { node "$E2E_DIR/json_tool.mjs" chars "$1"; }

saved_key() { secret-tool lookup service com.corvane.tessivo account "api-key-$1" 2>/dev/null; }
