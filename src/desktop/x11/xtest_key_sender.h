#pragma once

#include <memory>

#include "desktop/key_sender.h"

namespace tessivo {

// Keys through the X server's XTest extension: they reach the X client with the focus. The X11
// backend's sender unless the session gives it another.
std::shared_ptr<KeySender> make_xtest_key_sender();

}  // namespace tessivo
