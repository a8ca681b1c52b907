#pragma once

#include <memory>

#include "desktop/desktop.h"
#include "desktop/session_probe.h"

namespace tessivo {

// The session probed and the desktop backend chosen from it.
struct SessionDesktop {
  SessionProbe probe;
  std::shared_ptr<Desktop> desktop;
};

// Probes the session (a Wayland connection of our own when there is a compositor, the portals
// on the session bus) and makes the backend the probe chose: the wlroots backend where the
// compositor offers data-control and a virtual keyboard, the X11 backend otherwise. Main thread,
// after GTK is initialised.
SessionDesktop make_session_desktop();

}  // namespace tessivo
