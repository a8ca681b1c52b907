#pragma once

#include <memory>
#include <string>

#include "desktop/desktop.h"
#include "desktop/key_sender.h"
#include "desktop/wlroots/wlr_seat.h"

namespace tessivo {

// The desktop of a wlroots compositor (sway and its kin): data-control for the clipboard and the
// primary selection, a virtual keyboard with our own keymap for Control+C and Control+V, the
// accessibility bus for the focus and for reading selections directly, and sway's view of the
// focused window to recognise terminals. `current_desktop` ($XDG_CURRENT_DESKTOP) picks the
// accessibility settings program. `keys`, when given, presses the keys in place of the seat's
// virtual keyboard (the portal's keyboard on a compositor that offers data-control but no virtual
// keyboard). Create it on the main thread after GTK is initialised.
std::shared_ptr<Desktop> make_wlroots_desktop(std::shared_ptr<wayland_desktop::WlrSeat> seat,
                                              std::string current_desktop = {},
                                              std::shared_ptr<KeySender> keys = nullptr);

}  // namespace tessivo
