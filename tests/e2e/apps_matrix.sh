#!/usr/bin/env bash
# Where people write: one row per real program, started as its user starts it. In each row the
# whole text is selected, Alt+J pressed, and the row checks the road the rewrite took (in place
# or the result window), the program's text afterwards, and that the user's clipboard came back.
#
# Usage: apps_matrix.sh ROW…   or   apps_matrix.sh quick | slow | all
#   quick: mousepad, chromium-textarea, chromium-readonly, xterm, readonly, replace-button
#   slow:  the rows whose programs are heavy or installed by scripts/setup-apps, and Chromium's
#          application windows (what Electron applications publish)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

QUICK=(mousepad chromium-textarea chromium-readonly xterm readonly replace-button)
SLOW=(gtk4-editor chromium-contenteditable chromium-forced chromium-app-textarea
  chromium-app-readonly firefox-textarea qt-editor writer vte)
case ${1:-quick} in
  quick) rows=("${QUICK[@]}") ;;
  slow) rows=("${SLOW[@]}") ;;
  all) rows=("${QUICK[@]}" "${SLOW[@]}") ;;
  *) rows=("$@") ;;
esac

printf '%s' sk-e2e-matrix |
  secret-tool store --label="Tessivo matrix key" service com.corvane.tessivo account api-key-deepseek
start_tessivo

# --- what every row shares ---------------------------------------------------------------------

# The page says "working" from the key press until the run ends, so once the request has reached
# the provider, a status that starts with 已用 belongs to this run.
last_status=
finished_status() { status_starts_with 已用; }

primary_is() { [[ $(xclip -o -selection primary 2>/dev/null) == "$1" ]]; }
# A triple-clicked paragraph may carry its line break.
primary_starts_with() { [[ $(xclip -o -selection primary 2>/dev/null) == "$1"* ]]; }

# program_window PID: the first visible window of a process or of its children.
program_window() {
  local pid id
  for pid in "$1" $(pgrep -P "$1" 2>/dev/null); do
    id=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1 || true)
    if [[ -n $id ]]; then
      echo "$id"
      return 0
    fi
  done
  return 1
}
titled_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
has_window() { [[ -n $("$@") ]]; }

# press_shortcut ROW: Alt+J with the user's own clipboard in place, then the run's status.
press_shortcut() {
  set_clipboard "user clip of $1"
  local requests_before
  requests_before=$(request_count)
  xdotool key alt+j
  wait_for "$1: the request" 30 requests_reach "$((requests_before + 1))"
  wait_for "$1: the run's status" 60 finished_status
  last_status=$(status_line || true)
}

# The road the last run took, from the page's status line.
road() {
  case $last_status in
    *原位替换*) echo in-place ;;
    *结果窗口*) echo result-window ;;
    *) echo "other: $last_status" ;;
  esac
}

result_text() { field "$RESULT_WINDOW" entry "优化后的文字" 5; }

# The program's whole text, through its own copy command (the user's clipboard is checked
# before this).
text_by_copy() {
  xdotool key --delay 60 ctrl+a ctrl+c
  sleep 0.4
  clipboard
}

# check_row ROW ROAD EXPECTED_TEXT: road and clipboard, then the text by copying.
check_row() {
  local row=$1 expected_road=$2 expected=$3 rewrite=${4-}
  assert_eq "$row: road" "$expected_road" "$(road)"
  if [[ $expected_road == result-window ]]; then
    wait_for "$row: the result window" 20 window_shown "$RESULT_WINDOW"
    assert_eq "$row: the rewrite in the result window" "$rewrite" "$(result_text)"
    escape_hides_result "$row"
  else
    check "$row: the result window stayed hidden" window_hidden "$RESULT_WINDOW"
  fi
  assert_eq "$row: the user's clipboard is back" "user clip of $row" "$(clipboard)"
  if [[ -n $expected ]]; then
    activate "$window"
    local text
    text=$(text_by_copy)
    # Some programs end a copied paragraph with a line break.
    assert_eq "$row: the text afterwards" "$expected" "${text%$'\n'}"
  fi
  results+=("$row: $(road); text ${text_state:-checked}")
  shot "$row"
}

results=()

# select_all_in ROW WINDOW ORIGINAL [X Y]: focus, click into the field when a point is given,
# select everything and wait until the program has published the selection (ORIGINAL empty:
# for a program that does not publish it).
select_all_in() {
  local row=$1 x=${4-} y=${5-}
  window=$2
  activate "$window"
  if [[ -n $x ]]; then
    xdotool mousemove --window "$window" --sync "$x" "$y" click 1
    sleep 0.3
  fi
  xdotool key ctrl+a
  if [[ -n $3 ]]; then
    wait_for "$row: the selection" 20 primary_is "$3"
  else
    # Qt publishes a keyboard selection as PRIMARY only once the mouse selects: nothing to wait
    # for but the program's own pace.
    sleep 1
  fi
}

stop_program() {
  kill "$1" 2>/dev/null || true
  local child
  for child in $(pgrep -P "$1" 2>/dev/null); do kill "$child" 2>/dev/null || true; done
}

# A local page with a text area and an editable block, as a mail or chat page has.
PAGE=$WORK/page.html
cat >"$PAGE" <<'EOF'
<!doctype html><html><head><meta charset="utf-8"><title>E2E Page</title>
<style>textarea, div { font: 16px sans-serif; width: 600px; margin: 8px; }</style></head>
<body><textarea id="draft" rows="3">textarea words to polish</textarea>
<div id="note" contenteditable="true" style="border: 1px solid #888; min-height: 60px">editable words to polish</div>
</body></html>
EOF
# A page of text only, as a news page or a manual is: nothing on it takes a paste.
STATIC_PAGE=$WORK/static.html
cat >"$STATIC_PAGE" <<'EOF'
<!doctype html><html><head><meta charset="utf-8"><title>E2E Static</title>
<style>p { font: 16px sans-serif; width: 600px; margin: 8px; }</style></head>
<body><p id="article">page words to translate</p></body></html>
EOF
CHROMIUM_FLAGS=(--no-sandbox --no-first-run --disable-background-networking --disable-component-update
  --disable-sync --password-store=basic --window-position=0,0 --window-size=900,600)

# --- the rows --------------------------------------------------------------------------------

row_mousepad() {
  local original="mousepad words to polish"
  printf '%s' "$original" >"$WORK/mousepad.txt"
  start_background env GSETTINGS_BACKEND=memory mousepad "$WORK/mousepad.txt"
  local pid=$last_pid
  wait_for "mousepad's window" 30 has_window program_window "$pid"
  select_all_in mousepad "$(program_window "$pid")" "$original"
  press_shortcut mousepad
  check_row mousepad in-place "Polished: $original"
  stop_program "$pid"
}

row_gtk4-editor() {
  local original="gtk4 editor words to polish"
  printf '%s' "$original" >"$WORK/gtk4.txt"
  start_background env GSETTINGS_BACKEND=memory gnome-text-editor --standalone "$WORK/gtk4.txt"
  local pid=$last_pid
  wait_for "the GTK 4 editor's window" 40 has_window program_window "$pid"
  sleep 1
  select_all_in gtk4-editor "$(program_window "$pid")" "$original" 300 150
  press_shortcut gtk4-editor
  check_row gtk4-editor in-place "Polished: $original"
  stop_program "$pid"
}

qt_editor_window() { titled_window "qt.txt"; }
row_qt-editor() {
  local original="qt editor words to polish"
  printf '%s' "$original" >"$WORK/qt.txt"
  start_background featherpad "$WORK/qt.txt"
  local pid=$last_pid
  wait_for "the Qt editor's window" 40 has_window program_window "$pid"
  sleep 1
  select_all_in qt-editor "$(program_window "$pid")" "" 200 120
  press_shortcut qt-editor
  check_row qt-editor in-place "Polished: $original"
  stop_program "$pid"
}

# chromium_row ROW FIELD_X FIELD_Y ORIGINAL EXTRA_FLAG…: a field of the page, pasted in place.
# CHROMIUM_URL_FLAG=--app= opens the page in an application window instead of a browser tab.
chromium_row() {
  local row=$1 x=$2 y=$3 original=$4
  shift 4
  start_background chromium "${CHROMIUM_FLAGS[@]}" --user-data-dir="$WORK/chromium-$row" "$@" \
    "${CHROMIUM_URL_FLAG-}file://$PAGE"
  local pid=$last_pid
  page_window() { titled_window "E2E Page"; }
  wait_for "$row: the browser's window" 60 has_window page_window
  sleep 2
  select_all_in "$row" "$(page_window)" "$original" "$x" "$y"
  press_shortcut "$row"
  check_row "$row" in-place "Polished: $original"
  stop_program "$pid"
  wait_for "$row: the browser to end" 20 eval '! has_window page_window'
}

# chromium_static_row ROW Y: text of a page (its paragraph at height Y in the window) that takes no paste. Chromium as users start it
# publishes nothing on the accessibility bus, so only the missing clipboard fetch after
# Control+V tells Tessivo the paste went nowhere: the rewrite opens in the result window and the
# status says the paste could not be confirmed.
chromium_static_row() {
  local row=$1 y=$2 original="page words to translate"
  start_background chromium "${CHROMIUM_FLAGS[@]}" --user-data-dir="$WORK/chromium-$row" \
    "${CHROMIUM_URL_FLAG-}file://$STATIC_PAGE"
  local pid=$last_pid
  static_window() { titled_window "E2E Static"; }
  wait_for "$row: the browser's window" 60 has_window static_window
  sleep 2
  window=$(static_window)
  activate "$window"
  # A triple click selects the paragraph, as a reader selects it.
  xdotool mousemove --window "$window" --sync 60 "$y" click --repeat 3 --delay 80 1
  wait_for "$row: the selection" 20 primary_starts_with "$original"
  press_shortcut "$row"
  text_state="unchanged (page text)" check_row "$row" result-window "" "Polished: $original"
  case $last_status in
    *无法确认优化结果已粘贴到原文处*) ;;
    *) fail "$row: the status does not say the paste was not confirmed: $last_status" ;;
  esac
  stop_program "$pid"
  wait_for "$row: the browser to end" 20 eval '! has_window static_window'
}

# The page starts under the browser's bar that warns of --no-sandbox (needed as root).
row_chromium-textarea() { chromium_row chromium-textarea 100 180 "textarea words to polish"; }
row_chromium-contenteditable() { chromium_row chromium-contenteditable 100 250 "editable words to polish"; }
row_chromium-forced() {
  chromium_row chromium-forced 100 180 "textarea words to polish" --force-renderer-accessibility
}
row_chromium-readonly() { chromium_static_row chromium-readonly 180; }
# An application window has no tab strip or tool bar above the page, only the warning bar.
row_chromium-app-textarea() {
  CHROMIUM_URL_FLAG=--app= chromium_row chromium-app-textarea 100 100 "textarea words to polish"
}
row_chromium-app-readonly() {
  CHROMIUM_URL_FLAG=--app= chromium_static_row chromium-app-readonly 100
}

row_firefox-textarea() {
  local original="textarea words to polish" profile=$WORK/firefox-profile
  mkdir -p "$profile"
  # A fresh profile opens welcome and notice tabs over the page; a user closes them once.
  cat >"$profile/user.js" <<'EOF'
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionPolicyBypassNotification", true);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("startup.homepage_welcome_url", "");
user_pref("browser.shell.checkDefaultBrowser", false);
EOF
  start_background env MOZ_ENABLE_WAYLAND=0 firefox-esr --no-remote --profile "$profile" "file://$PAGE"
  local pid=$last_pid
  page_window() { titled_window "E2E Page"; }
  wait_for "firefox's window" 90 has_window page_window
  sleep 3
  select_all_in firefox-textarea "$(page_window)" "$original" 100 110
  press_shortcut firefox-textarea
  check_row firefox-textarea in-place "Polished: $original"
  stop_program "$pid"
}

row_writer() {
  local original="writer words to polish"
  printf '%s' "$original" >"$WORK/writer.txt"
  start_background libreoffice --writer --norestore --nologo \
    "-env:UserInstallation=file://$WORK/libreoffice" "$WORK/writer.txt"
  local pid=$last_pid
  writer_window() { titled_window "writer.txt"; }
  wait_for "Writer's window" 120 has_window writer_window
  sleep 3
  # A first start greets with a tip; a user closes it.
  local tip
  tip=$(titled_window "Tip of the Day" || true) && [[ -n $tip ]] && { activate "$tip"; xdotool key Escape; sleep 1; }
  select_all_in writer "$(writer_window)" "$original"
  press_shortcut writer
  check_row writer in-place "Polished: $original"
  stop_program "$pid"
}

# terminal_row ROW LINE Y COMMAND…: a terminal showing LINE (at height Y in its window) with a
# program running; the line is selected with a triple click, and the rewrite must go to the
# result window.
terminal_row() {
  local row=$1 line=$2 y=$3
  shift 3
  start_background "$@"
  local pid=$last_pid
  term_window() { titled_window "E2E $row"; }
  wait_for "$row: the terminal" 30 has_window term_window
  window=$(term_window || true)
  activate "$window"
  sleep 0.5
  xdotool mousemove --window "$window" --sync 40 "$y" click --repeat 3 --delay 120 1
  wait_for "$row: the terminal's selection" 10 \
    eval '[[ $(xclip -o -selection primary 2>/dev/null) == "$line"* ]]'
  press_shortcut "$row"
  text_state="not read (a terminal takes no keys)" check_row "$row" result-window "" "Polished: $line"
  stop_program "$pid"
}

row_xterm() {
  terminal_row xterm "xterm words to polish" 10 xterm -T "E2E xterm" -geometry 80x10 -e sh -c \
    'printf "xterm words to polish\n"; exec sleep 300'
}

row_vte() {
  # Under the menu bar.
  terminal_row vte "vte words to polish" 35 xfce4-terminal --disable-server --title "E2E vte" \
    --geometry 80x10 -x sh -c 'printf "vte words to polish\n"; exec sleep 300'
}

row_readonly() {
  local original="read-only words to polish"
  start_background "$READER" "E2E Reader" "$original"
  local pid=$last_pid
  reader_window() { titled_window "E2E Reader"; }
  wait_for "the read-only view" 30 has_window reader_window
  select_all_in readonly "$(reader_window)" "$original"
  press_shortcut readonly
  # A read-only view has nothing to compare afterwards but the view itself.
  text_state="unchanged (read-only)" check_row readonly result-window "" "Polished: $original"
  assert_eq "readonly: the view keeps its text" "$original" \
    "$(accessibles tessivo_e2e_reader | awk -F'\t' '$3 == "text" && !seen { print $5; seen = 1 }')"
  stop_program "$pid"
}

# The user turns to another program while the provider works, so the rewrite goes to the
# result window; its "替换原文" puts it back in the editor the text came from.
row_replace-button() {
  local original="words for the replace button"
  printf '%s' "$original" >"$WORK/replace.txt"
  start_background env GSETTINGS_BACKEND=memory mousepad "$WORK/replace.txt"
  local pid=$last_pid
  wait_for "mousepad's window" 30 has_window program_window "$pid"
  local editor
  editor=$(program_window "$pid" || true)
  start_background "$READER" "E2E Elsewhere" "Another program the user turned to."
  local other_pid=$last_pid
  elsewhere() { titled_window "E2E Elsewhere"; }
  wait_for "the other program" 30 has_window elsewhere
  select_all_in replace-button "$editor" "$original"
  next_reply '{"delay_ms":3000}'
  set_clipboard "user clip of replace-button"
  local requests_before
  requests_before=$(request_count)
  xdotool key alt+j
  wait_for "the request" 20 requests_reach "$((requests_before + 1))"
  activate "$(elsewhere)"
  wait_for "replace-button: the run's status" 60 finished_status
  last_status=$(status_line || true)
  assert_eq "replace-button: road" result-window "$(road)"
  wait_for "the result window" 20 window_shown "$RESULT_WINDOW"
  click_control "$RESULT_WINDOW" push-button "替换原文"
  wait_for "the result window to hide after the replacement" 20 window_hidden "$RESULT_WINDOW"
  wait_for "the editor to have the focus again" 10 is_active "$editor"
  assert_eq "replace-button: the user's clipboard is back" "user clip of replace-button" "$(clipboard)"
  window=$editor
  assert_eq "replace-button: the text afterwards" "Polished: $original" "$(text_by_copy)"
  results+=("replace-button: result-window, then 替换原文 pasted into the editor")
  shot replace-button
  stop_program "$pid"
  stop_program "$other_pid"
}

for row in "${rows[@]}"; do
  # Marks where each row begins in the program's log, for reading a failure.
  printf '=== %s\n' "$row" >>"$WORK/tessivo.log"
  step "row: $row"
  text_state=
  "row_$row"
done

cp "$WORK/tessivo.log" "$SHOTS/" 2>/dev/null || true
step "matrix:"
printf '  %s\n' "${results[@]}" >&2
