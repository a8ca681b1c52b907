#pragma once

#include <memory>
#include <string>

#include "desktop/desktop.h"
#include "desktop/key_sender.h"

namespace tessivo {

// The desktop of an X11 session, and of XWayland under GNOME and KDE: AT-SPI for the focus,
// `keys` for key presses (XTest when null), GTK for the CLIPBOARD and PRIMARY selections.
// `current_desktop` ($XDG_CURRENT_DESKTOP) picks the accessibility settings program. Create it
// on the main thread after GTK is initialised; it starts its focus listener at once.
std::shared_ptr<Desktop> make_x11_desktop(std::shared_ptr<KeySender> keys = nullptr,
                                          std::string current_desktop = {});

// Hands the text Tessivo last put on the clipboard to the session's clipboard manager, so that
// it outlives the process. Call on the main thread when the application shuts down.
void store_clipboard_for_exit();

}  // namespace tessivo
