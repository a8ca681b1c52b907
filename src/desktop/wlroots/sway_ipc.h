#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessivo::wayland_desktop {

// The window that has the focus as sway sees it: its Wayland app id, or for an XWayland window
// its X class and instance.
struct SwayFocusedWindow {
  std::string app_id;
  std::string x_class;
  std::string x_instance;
  int pid = 0;
};

// Asks sway (over $SWAYSOCK) for its tree and answers the focused window; none when sway does
// not answer within half a second or nothing has the focus.
std::optional<SwayFocusedWindow> sway_focused_window();

// The same search in a tree sway printed (the reply of GET_TREE).
std::optional<SwayFocusedWindow> focused_window_in_tree(std::string_view tree_json);

}  // namespace tessivo::wayland_desktop
