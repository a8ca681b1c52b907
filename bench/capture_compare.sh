#!/usr/bin/env bash
# Capture of a selection over the accessibility bus against the clipboard protocol, in an X11
# session and in a headless sway session: mousepad holds one sentence, all of it selected, and
# tessivo_bench_capture reads it RUNS times each way. Usage: bench/capture_compare.sh [BUILD] [RUNS]
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$here/build}")
runs=${2:-20}
cmake --build "$build" --target tessivo_bench_capture tessivo_wl_keys >/dev/null || exit 1
export TESSIVO_BUILD_DIR=$build

# Runs inside one session: the editor, the selection, the measurement.
inside() {
  local kind=$1 runs=$2 text="The quick brown fox jumps over the lazy dog."
  printf %s "$text" >"$TESSIVO_SESSION_DIR/capture.txt"
  GSETTINGS_BACKEND=memory mousepad --disable-server "$TESSIVO_SESSION_DIR/capture.txt" >/dev/null 2>&1 &
  local editor=$!
  if [[ $kind == sway ]]; then
    # shellcheck source=../tests/wayland/wayland-helpers.sh
    source "$TESSIVO_SOURCE_DIR/tests/wayland/wayland-helpers.sh"
    keys_start || return 1
    local deadline=$((SECONDS + 20))
    until focused_app_is mousepad; do ((SECONDS < deadline)) || return 1; sleep 0.1; done
    sleep 1
    keys chord ctrl+a || return 1
  else
    local deadline=$((SECONDS + 20)) window=
    until window=$(xdotool search --onlyvisible --pid "$editor" 2>/dev/null | head -n 1) && [[ -n $window ]]; do
      ((SECONDS < deadline)) || return 1
      sleep 0.1
    done
    xdotool windowactivate --sync "$window" && sleep 1 && xdotool key ctrl+a
  fi
  "$TESSIVO_BUILD_DIR/tessivo_bench_capture" "$runs" "$text"
  local status=$?
  kill "$editor"
  return $status
}
export -f inside
export TESSIVO_SOURCE_DIR=$here

status=0
for kind in x11 sway; do
  printf '\n== %s ==\n' "$kind"
  session=("$here/scripts/headless-session")
  [[ $kind == sway ]] && session+=(--wayland sway)
  timeout 300 "${session[@]}" bash -c 'inside "$@"' _ "$kind" "$runs" || status=1
done
exit $status
