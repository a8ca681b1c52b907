#include "desktop/portal/desktop_session.h"

#include <glib.h>

namespace tessivo::portal {

SessionKind current_session() {
  SessionKind kind;
  const char* type = g_getenv("XDG_SESSION_TYPE");
  if (type && (g_str_equal(type, "wayland") || g_str_equal(type, "x11"))) {
    kind.type = type;
  } else if (g_getenv("WAYLAND_DISPLAY")) {
    // A compositor started by hand (or a test rig) may set no session type at all.
    kind.type = "wayland";
  } else if (g_getenv("DISPLAY")) {
    kind.type = "x11";
  }
  // XDG_CURRENT_DESKTOP lists names from the most specific ("ubuntu:GNOME"); the first one that
  // is a family we know decides.
  if (const char* desktops = g_getenv("XDG_CURRENT_DESKTOP")) {
    gchar** names = g_strsplit(desktops, ":", -1);
    for (gchar** name = names; *name && kind.desktop.empty(); ++name) {
      for (const char* known : {"GNOME", "KDE", "sway", "Hyprland", "wlroots"}) {
        if (g_ascii_strcasecmp(*name, known) == 0) kind.desktop = known;
      }
    }
    if (kind.desktop.empty() && names[0]) kind.desktop = names[0];
    g_strfreev(names);
  }
  return kind;
}

}  // namespace tessivo::portal
