#pragma once

#include <vector>

#include "framework/app.h"

namespace tessivo {

// Commands of the settings page's "本桌面" view: the state of the current session and the
// actions that fix what does not work there (GNOME's keybinding, consent for remote input, the
// portal's shortcut). Activations of the portal's shortcut reach the page as any other press
// of its shortcut, through the session's trigger source.
std::vector<framework::Command> desktop_session_commands();

}  // namespace tessivo
