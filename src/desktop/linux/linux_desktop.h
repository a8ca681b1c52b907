#pragma once

#include <memory>

#include "desktop/desktop.h"

namespace tessivo {

// The desktop of an X11 session: AT-SPI for the focus, XTest for key presses, GTK for the
// CLIPBOARD and PRIMARY selections. Create it on the main thread after GTK is initialised; it
// starts its focus listener at once.
std::shared_ptr<Desktop> make_linux_desktop();

}  // namespace tessivo
