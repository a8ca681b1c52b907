# shellcheck shell=bash
# Helpers of scripts/headless-session for KWin's Wayland session. Sourced, not run.
desktop_start_kde() {
  session_say "--kde is not ready yet"
  return 1
}
