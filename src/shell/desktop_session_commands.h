#pragma once

#include <vector>

#include "framework/app.h"

namespace tessivo {

// Commands of the settings page's "本桌面" view: the state of the current session and the
// actions that fix what does not work there (GNOME's keybinding, consent for remote input, the
// portal's shortcut). Activations of the portal's shortcut reach the page as the event
// "portal-shortcut" with {"state": "Pressed" | "Released"}.
std::vector<framework::Command> desktop_session_commands();

// The label of the window whose page runs the shortcut's flow, and the event it listens to.
inline constexpr char kShortcutPage[] = "main";
inline constexpr char kPortalShortcutEvent[] = "portal-shortcut";

}  // namespace tessivo
