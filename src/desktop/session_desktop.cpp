#include "desktop/session_desktop.h"

#include <cstdlib>

#include "desktop/x11/x11_desktop.h"
#include "desktop/wlroots/wlr_seat.h"
#include "desktop/wlroots/wlroots_desktop.h"

namespace tessivo {

SessionDesktop make_session_desktop() {
  std::shared_ptr<wayland_desktop::WlrSeat> seat;
  std::vector<AdvertisedGlobal> globals;
  const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
  if (wayland_display && *wayland_display) {
    if (auto connected = wayland_desktop::WlrSeat::connect()) {
      seat = std::move(connected).value();
      for (const auto& global : seat->globals()) globals.push_back({global.interface, global.version});
    }
  }
  SessionDesktop chosen;
  chosen.probe.facts = probe_session_facts(seat ? &globals : nullptr);
  chosen.probe.choice = choose_session_backend(chosen.probe.facts);
  if (chosen.probe.choice.backend == "wlroots" && seat) {
    chosen.desktop = make_wlroots_desktop(std::move(seat));
  } else {
    chosen.desktop = make_x11_desktop();
  }
  return chosen;
}

}  // namespace tessivo
