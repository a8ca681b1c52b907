# shellcheck shell=bash
# Helpers for tests inside `scripts/headless-session --wayland sway`. Sourced, not run; expects
# TESSIVO_BUILD_DIR. A test drives the session only as a person would: keys through a virtual
# keyboard (tessivo_wl_keys, started once and kept plugged in), the clipboard through
# wl-copy/wl-paste, the window layout through swaymsg, screenshots through grim.

WL_KEYS_BINARY=$TESSIVO_BUILD_DIR/tests/wayland/tessivo_wl_keys

# Plugs the test's keyboard in; every later `keys` command goes through it.
keys_start() {
  coproc WL_KEYS { exec "$WL_KEYS_BINARY" 2>&1; }
  local reply
  read -r -t 20 -u "${WL_KEYS[0]}" reply && [[ $reply == ready ]] ||
    { echo "the virtual keyboard did not start: $reply" >&2; return 1; }
}

# keys chord ctrl+a | keys type text: one command, answered within 10 s.
keys() {
  local reply
  printf '%s\n' "$*" >&"${WL_KEYS[1]}"
  read -r -t 10 -u "${WL_KEYS[0]}" reply || { echo "keys $*: no answer" >&2; return 1; }
  [[ $reply == ok ]] || { echo "keys $*: $reply" >&2; return 1; }
}

# The app id (Wayland) or X class (XWayland) and the name of the focused window, tab-separated.
focused_window() {
  swaymsg -t get_tree -r | node -e '
    let tree = JSON.parse(require("fs").readFileSync(0, "utf8"));
    const walk = (n) => n.focused ? n :
      [...(n.nodes || []), ...(n.floating_nodes || [])].map(walk).find(Boolean);
    const f = walk(tree);
    if (f && (f.type === "con" || f.type === "floating_con"))
      console.log([f.app_id || (f.window_properties || {}).class || "", f.name || ""].join("\t"));'
}

focused_app_is() { [[ $(focused_window | cut -f1) == "$1" ]]; }
focused_name_is() { [[ $(focused_window | cut -f2) == "$1" ]]; }
