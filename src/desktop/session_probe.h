#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessivo {

// What the session offers, asked once at start: the Wayland globals that matter to us and the
// desktop portals with their versions.
struct SessionFacts {
  bool data_control_wlr = false;
  std::uint32_t data_control_wlr_version = 0;
  bool data_control_ext = false;
  bool virtual_keyboard = false;
  bool primary_selection = false;
  struct Portal {
    std::string interface;
    std::uint32_t version = 0;
  };
  std::vector<Portal> portals;
};

// One global the compositor advertised.
struct AdvertisedGlobal {
  std::string interface;
  std::uint32_t version = 0;
};

// The facts for the globals of a Wayland connection (none without one), and the portals on the
// session bus, asked with a bound of half a second.
SessionFacts probe_session_facts(const std::vector<AdvertisedGlobal>& globals);

}  // namespace tessivo
