#pragma once

#include <memory>

#include "desktop/key_sender.h"
#include "desktop/portal/portal_services.h"

namespace tessivo::portal {

// The keys of a GNOME or KDE Wayland session. Tessivo's windows, the clipboard and the
// accessibility queries go through XWayland and the accessibility bus exactly as in an X11
// session (the compositor bridges the clipboard both ways), but simulated keys must reach
// Wayland applications, which XTest cannot: Control+C and Control+V go through the
// RemoteDesktop portal's keyboard instead. Without the user's consent the key press fails with
// a text that says how to allow it.
std::shared_ptr<KeySender> make_portal_key_sender(std::shared_ptr<PortalServices> portal);

}  // namespace tessivo::portal
