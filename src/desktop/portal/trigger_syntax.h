#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tessivo::portal {

// The page's accelerator ("Alt+KeyJ", "Control+Shift+ArrowUp") in the two notations desktops
// take: the shortcut syntax of the GlobalShortcuts portal's preferred_trigger ("ALT+j",
// "CTRL+SHIFT+Up") and the GTK accelerator syntax of GNOME's keybinding settings ("<Alt>j",
// "<Control><Shift>Up"). Keys are named by their keysym, so both match the same physical key
// the X grab would. What the X grab refuses (Control+C, Shift with a letter) is refused here
// too; the error is the parser's or that refusal's finished text.
Result<std::string> portal_trigger_from_accelerator(std::string_view accelerator);
Result<std::string> gnome_binding_from_accelerator(std::string_view accelerator);

}  // namespace tessivo::portal
