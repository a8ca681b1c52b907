#pragma once

#include <memory>

#include "desktop/desktop.h"
#include "desktop/session_plan.h"
#include "framework/trigger.h"

namespace tessivo {

namespace wayland_desktop {
class WlrSeat;
}
namespace portal {
class PortalServices;
}

// The session as planned at start-up, with the Wayland connection the probe opened (kept for the
// wlroots desktop; null where there is none).
struct PlannedSession {
  SessionPlan plan;
  std::shared_ptr<wayland_desktop::WlrSeat> seat;
};

// Probes the session (a Wayland connection of our own when the environment names a display, the
// portals on the session bus) and plans it. Main thread, once the display is open.
PlannedSession plan_current_session(const SessionEnvironment& environment);

// The plan's trigger source and the portal's services that feed it: in an X11 session the X key
// grab and no portal; in a Wayland session no key of our own, the presses of the portal's
// shortcut, and the portal's services (null without a session bus). Main thread.
struct SessionTrigger {
  std::unique_ptr<framework::TriggerSource> source;
  std::shared_ptr<portal::PortalServices> portal;
};
SessionTrigger make_session_trigger(const SessionPlan& plan,
                                    framework::TriggerSource::Listener listener);

// The plan's desktop: the wlroots backend on the probe's connection, the X11 backend with the
// portal's keyboard under GNOME and KDE (XTest when the portal cannot be reached), the X11
// backend otherwise. Takes the session's Wayland connection. Main thread, GTK initialised.
std::shared_ptr<Desktop> make_session_desktop(PlannedSession& session,
                                              std::shared_ptr<portal::PortalServices> portal);

}  // namespace tessivo
