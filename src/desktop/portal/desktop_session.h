#pragma once

#include <string>

namespace tessivo::portal {

// The kind of session Tessivo runs in, from what the login manager put in the environment:
// "wayland", "x11" or "" when it cannot tell, and the desktop's first name in
// XDG_CURRENT_DESKTOP ("GNOME", "KDE", "sway").
struct SessionKind {
  std::string type;
  std::string desktop;

  bool wayland() const { return type == "wayland"; }
  bool gnome() const { return desktop == "GNOME"; }
};

SessionKind current_session();

}  // namespace tessivo::portal
