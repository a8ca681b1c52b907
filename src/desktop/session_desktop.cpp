/*
 * Finds out what kind of session Tessivo runs in and builds the shortcut trigger and the desktop
 * backend to match. Planning comes first, as both later steps read the plan. The trigger comes
 * next, because make_session_desktop() can take the PortalServices created with it. The Wayland
 * seat opened for probing stays in PlannedSession until a backend takes it over.
 */
#include "desktop/session_desktop.h"

#include <utility>
#include <vector>

#include "common/handles.h"
#include "desktop/portal/portal_key_sender.h"
#include "desktop/portal/portal_services.h"
#include "desktop/portal/portal_shortcut_source.h"
#include "desktop/wlroots/wlr_seat.h"
#include "desktop/wlroots/wlroots_desktop.h"
#include "desktop/x11/x11_desktop.h"
#include "framework/x11_key_grab.h"

namespace tessivo {

PlannedSession plan_current_session(const SessionEnvironment& environment) {
  PlannedSession session;
  std::vector<AdvertisedGlobal> globals;
  // Outside Wayland, without a display name or when connecting fails, `globals` stays empty and no
  // seat is set; a plan is made all the same.
  if (session_type_of(environment) == SessionType::kWayland &&
      !environment.wayland_display.empty()) {
    if (auto connected = wayland_desktop::WlrSeat::connect()) {
      session.seat = std::move(connected).value();
      for (const auto& global : session.seat->globals()) {
        globals.push_back({global.interface, global.version});
      }
    }
  }
  session.plan = plan_session(environment, probe_session_facts(globals));
  return session;
}

SessionTrigger make_session_trigger(const SessionPlan& plan,
                                    framework::TriggerSource::Listener listener) {
  SessionTrigger trigger;
  // Under X11 the key grab is enough, so `portal` stays null.
  if (!plan.wayland()) {
    trigger.source = framework::X11KeyGrab::make(std::move(listener));
    return trigger;
  }
  // Built before the portal services, which need its activations(), and moved into the trigger
  // only after that call.
  auto source = std::make_unique<portal::PortalShortcutSource>(std::move(listener));
  // In a Wayland session the desktop portal gives what XWayland cannot: a global shortcut and
  // key presses that reach Wayland applications. Without a session bus it stays unused.
  GError* raw = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  // Adopted only so that it is freed; a missing bus is not reported.
  GErrorPtr error = adopt(raw);
  if (bus) {
    trigger.portal = std::make_shared<portal::PortalServices>(
        bus.get(), portal::RestoreTokenFile::in_config_folder(), source->activations());
  }
  trigger.source = std::move(source);
  return trigger;
}

std::shared_ptr<Desktop> make_session_desktop(PlannedSession& session,
                                              std::shared_ptr<portal::PortalServices> portal) {
  // A backend whose seat or portal is missing breaks out to the plain X11 desktop at the end.
  // Taking the wlroots path moves the seat out of `session`.
  switch (session.plan.backend) {
    case DesktopBackend::kWlroots:
      if (session.seat) {
        return make_wlroots_desktop(std::move(session.seat), session.plan.desktop_names);
      }
      break;
    case DesktopBackend::kDataControlWithPortalKeys:
      if (session.seat && portal) {
        return make_wlroots_desktop(std::move(session.seat), session.plan.desktop_names,
                                    portal::make_portal_key_sender(std::move(portal)));
      }
      break;
    case DesktopBackend::kX11WithPortalKeys:
      if (portal) {
        return make_x11_desktop(portal::make_portal_key_sender(std::move(portal)),
                                session.plan.desktop_names);
      }
      break;
    case DesktopBackend::kX11:
      break;
  }
  // The null argument means that no portal key sender is used.
  return make_x11_desktop(nullptr, session.plan.desktop_names);
}

}  // namespace tessivo
