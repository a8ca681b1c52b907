#pragma once

#include <string>

namespace tessivo {

// What the login manager and the compositor put in the environment about the session, read once
// at start-up. Nothing else in Tessivo reads these variables to decide about the session: the
// session plan is made from this record and the probe.
struct SessionEnvironment {
  std::string session_type;     // $XDG_SESSION_TYPE
  std::string wayland_display;  // $WAYLAND_DISPLAY
  std::string x11_display;      // $DISPLAY
  std::string current_desktop;  // $XDG_CURRENT_DESKTOP, e.g. "ubuntu:GNOME"
  bool sway_socket = false;     // $SWAYSOCK is set
  bool hyprland = false;        // $HYPRLAND_INSTANCE_SIGNATURE is set
};

SessionEnvironment read_session_environment();

}  // namespace tessivo
