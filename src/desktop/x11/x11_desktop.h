#pragma once

#include <memory>

#include "desktop/desktop.h"

namespace tessivo {

// The desktop of an X11 session: AT-SPI for the focus, XTest for key presses, GTK for the
// CLIPBOARD and PRIMARY selections. Create it on the main thread after GTK is initialised; it
// starts its focus listener at once.
std::shared_ptr<Desktop> make_x11_desktop();

// Hands the text Tessivo last put on the clipboard to the session's clipboard manager, so that
// it outlives the process. Call on the main thread when the application shuts down.
void store_clipboard_for_exit();

}  // namespace tessivo
