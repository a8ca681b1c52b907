#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tessivo::portal {

// A GNOME custom keybinding as the desktop's keyboard settings list it.
struct GnomeKeybinding {
  std::string name;
  std::string command;
  std::string binding;  // GTK accelerator syntax, "<Alt>j"

  bool operator==(const GnomeKeybinding&) const = default;
};

// GNOME before the GlobalShortcuts portal runs a command for a custom keybinding. Tessivo keeps
// one entry of its own, at a fixed path in the media-keys settings, running
// `tessivo --polish-selection`: the page shows the entry first, then adds it, updates it when
// the shortcut changes and removes it on request. Entries of the user's own are never touched.
//
// Whether GNOME's keybinding settings are installed here.
bool gnome_keybindings_available();

// The entry for the page's accelerator ("Alt+KeyJ") and the program at `program`; nothing is
// written.
Result<GnomeKeybinding> plan_gnome_keybinding(std::string_view accelerator,
                                              std::string_view program);

// Adds Tessivo's entry, or rewrites it when it exists.
Status apply_gnome_keybinding(const GnomeKeybinding& keybinding);
// Removes Tessivo's entry; removing what is not there succeeds.
Status remove_gnome_keybinding();
// Tessivo's entry as it stands, if any.
std::optional<GnomeKeybinding> current_gnome_keybinding();

}  // namespace tessivo::portal
