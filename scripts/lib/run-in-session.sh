#!/usr/bin/env bash
# Runs Tessivo inside the headless desktop that scripts/run started, and tells the user how to
# reach it there: a screenshot of the screen kept fresh while it runs, and the line that points
# tessivo-polish in another shell at this session's bus.
# Usage (from scripts/run, inside scripts/headless-session): run-in-session.sh BUILD_DIR
set -uo pipefail
build_dir=$1
screen=$build_dir/headless-screen.png
readonly REFRESH_SECONDS=2

# Tessivo takes over this process (exec below), so the session's signals reach it directly. The
# screenshots go on while that process lives; a stale picture is removed, also when the session
# stops everything it started.
app_pid=$$
(
  remove_picture() { rm -f -- "$screen" "$screen.part.png"; }
  trap 'remove_picture; exit 0' TERM
  while [[ -r /proc/$app_pid/stat && $(awk '{print $3}' "/proc/$app_pid/stat") != Z ]]; do
    # Written beside the picture and renamed over it, so a viewer never reads half an image.
    import -window root "$screen.part.png" 2>/dev/null && mv -f "$screen.part.png" "$screen"
    sleep "$REFRESH_SECONDS"
  done
  remove_picture
) &

cat <<EOF
run: the screen of the headless desktop is kept in
       $screen
     (refreshed every ${REFRESH_SECONDS} s while Tessivo runs; open it with any image viewer).
run: to hand text to Tessivo from another shell:
       printf '%s' 'some text' | DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS' $build_dir/tessivo-polish
EOF
exec "$build_dir/tessivo"
