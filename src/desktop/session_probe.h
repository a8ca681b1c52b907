#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tessivo {

// What the session offers, found once at start: the kind of session, the compositor, the
// Wayland globals that matter to us and the desktop portals with their versions.
struct SessionFacts {
  std::string session_type;  // "x11", "wayland" or "unknown"
  std::string compositor;    // "sway", "hyprland", "gnome", "kde", "wlroots", "other" or ""
  bool x11_display = false;  // an X server is reachable ($DISPLAY; XWayland in a Wayland session)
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

// What Tessivo uses in that session, each piece chosen on its own.
struct SessionChoice {
  std::string backend;  // "x11", "x11+portal" (GNOME, KDE) or "wlroots"
  // "x11-key-grab", "desktop-portal" (GlobalShortcuts or the desktop's keybinding) or
  // "compositor-binding" (the compositor's configuration runs the command)
  std::string trigger;
  std::string capture;  // "clipboard" or "accessibility, then clipboard"
  // What does not work in this session and why, for the log and the settings page; empty when
  // everything does.
  std::vector<std::string> limits;
};

struct SessionProbe {
  SessionFacts facts;
  SessionChoice choice;
};

// The choice for a set of facts.
SessionChoice choose_session_backend(const SessionFacts& facts);

// The compositor family from the session's environment ($XDG_CURRENT_DESKTOP, $SWAYSOCK …) and,
// failing that, from the globals it advertises.
std::string compositor_family(const char* current_desktop, bool has_swaysock, bool has_hyprland,
                              bool data_control_wlr);

// True when the environment names a Wayland session ($WAYLAND_DISPLAY, $XDG_SESSION_TYPE).
bool wayland_session_from_environment();

// Reads the environment and asks the portal service on the session bus (bounded by half a
// second). `globals` are the interface names and versions the compositor advertised, when a
// Wayland connection exists.
struct AdvertisedGlobal {
  std::string interface;
  std::uint32_t version = 0;
};
SessionFacts probe_session_facts(const std::vector<AdvertisedGlobal>* globals);

nlohmann::json to_json(const SessionProbe& probe);
// One line for the log: "session wayland (sway): backend wlroots, trigger compositor-binding, …".
std::string describe(const SessionProbe& probe);

}  // namespace tessivo
