#include "desktop/session_plan.h"

#include <glib.h>

#include <string_view>

#include "common/handles.h"

namespace tessivo {
namespace {

// Whether the desktop's names mention a family, in any case ("ubuntu:GNOME" names gnome).
bool names(const std::string& current_desktop, std::string_view family) {
  GCharPtr lower(g_ascii_strdown(current_desktop.c_str(), -1));
  return std::string_view(lower.get()).find(family) != std::string_view::npos;
}

// XDG_CURRENT_DESKTOP lists names from the most specific ("ubuntu:GNOME"); the first one that is
// a family we know is the one shown, else the first name.
std::string desktop_name_of(const std::string& current_desktop) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= current_desktop.size() && !current_desktop.empty()) {
    const std::size_t colon = current_desktop.find(':', start);
    const std::size_t end = colon == std::string::npos ? current_desktop.size() : colon;
    parts.push_back(current_desktop.substr(start, end - start));
    start = end + 1;
  }
  for (const auto& part : parts) {
    for (const char* known : {"GNOME", "KDE", "sway", "Hyprland", "wlroots"}) {
      if (g_ascii_strcasecmp(part.c_str(), known) == 0) return known;
    }
  }
  return parts.empty() ? "" : parts.front();
}

}  // namespace

SessionType session_type_of(const SessionEnvironment& environment) {
  if (!environment.wayland_display.empty()) return SessionType::kWayland;
  if (environment.session_type == "wayland") return SessionType::kWayland;
  if (environment.session_type == "x11") return SessionType::kX11;
  return environment.x11_display.empty() ? SessionType::kUnknown : SessionType::kX11;
}

Compositor compositor_family(const SessionEnvironment& environment, bool data_control_wlr) {
  const std::string& desktop = environment.current_desktop;
  if (environment.hyprland || names(desktop, "hyprland")) return Compositor::kHyprland;
  if (environment.sway_socket || names(desktop, "sway")) return Compositor::kSway;
  if (names(desktop, "gnome")) return Compositor::kGnome;
  if (names(desktop, "kde")) return Compositor::kKde;
  // River, labwc, Wayfire and the other wlroots compositors announce themselves by name only,
  // but all of them offer wlroots' data-control.
  if (data_control_wlr) return Compositor::kWlroots;
  return desktop.empty() ? Compositor::kNone : Compositor::kOther;
}

SessionPlan plan_session(const SessionEnvironment& environment, const SessionFacts& facts) {
  SessionPlan plan;
  plan.session = session_type_of(environment);
  plan.desktop_name = desktop_name_of(environment.current_desktop);
  plan.desktop_names = environment.current_desktop;
  plan.x11_display = !environment.x11_display.empty();
  plan.facts = facts;
  if (!plan.wayland()) return plan;

  plan.compositor = compositor_family(environment, facts.data_control_wlr);
  plan.trigger = TriggerRoad::kCompositorBinding;
  if (facts.data_control_wlr && facts.virtual_keyboard) {
    plan.backend = DesktopBackend::kWlroots;
    plan.capture = CaptureRoad::kAccessibilityThenClipboard;
    plan.paste = PasteRoad::kVirtualKeyboard;
    plan.clipboard = ClipboardRoad::kDataControl;
    if (!facts.primary_selection) {
      plan.limits.push_back("no primary selection: terminals cannot be read");
    }
    return plan;
  }
  if (plan.compositor == Compositor::kKde && facts.data_control_wlr) {
    // KWin offers data-control but no virtual keyboard, and what an XWayland program puts on
    // the clipboard does not reach the Wayland application that has the focus: the clipboard
    // goes through data-control, the keys through the portal's RemoteDesktop keyboard.
    plan.backend = DesktopBackend::kDataControlWithPortalKeys;
    plan.trigger = TriggerRoad::kDesktopPortal;
    plan.capture = CaptureRoad::kAccessibilityThenClipboard;
    plan.paste = PasteRoad::kRemoteDesktop;
    plan.clipboard = ClipboardRoad::kDataControl;
    plan.limits.push_back(
        "simulated keys need the user's consent to remote input; without it the rewrite goes to "
        "the result window");
    return plan;
  }
  if (plan.compositor == Compositor::kGnome || plan.compositor == Compositor::kKde) {
    // GNOME and KDE give Wayland applications keys only through the desktop portal: the
    // shortcut through GlobalShortcuts (or GNOME's own keybindings running the command) and
    // the copy and paste through the RemoteDesktop keyboard, on the user's consent. The
    // clipboard and Tessivo's windows stay on XWayland, which the compositor bridges.
    plan.backend = DesktopBackend::kX11WithPortalKeys;
    plan.trigger = TriggerRoad::kDesktopPortal;
    plan.capture = CaptureRoad::kAccessibilityThenClipboard;
    plan.paste = PasteRoad::kRemoteDesktop;
    plan.limits.push_back(
        "simulated keys need the user's consent to remote input; without it the rewrite goes to "
        "the result window");
    return plan;
  }
  // Through XWayland the key presses land only while an X11 window has the focus, and the
  // clipboard is what the compositor bridges.
  plan.limits.push_back(
      "this compositor offers neither data-control nor a virtual keyboard: only X11 "
      "(XWayland) applications can be rewritten");
  if (!plan.x11_display) plan.limits.push_back("no X server: nothing can be rewritten");
  return plan;
}

const char* name_of(SessionType type) {
  switch (type) {
    case SessionType::kX11: return "x11";
    case SessionType::kWayland: return "wayland";
    case SessionType::kUnknown: break;
  }
  return "unknown";
}

const char* name_of(Compositor compositor) {
  switch (compositor) {
    case Compositor::kSway: return "sway";
    case Compositor::kHyprland: return "hyprland";
    case Compositor::kGnome: return "gnome";
    case Compositor::kKde: return "kde";
    case Compositor::kWlroots: return "wlroots";
    case Compositor::kOther: return "other";
    case Compositor::kNone: break;
  }
  return "";
}

const char* name_of(DesktopBackend backend) {
  switch (backend) {
    case DesktopBackend::kX11WithPortalKeys: return "x11+portal";
    case DesktopBackend::kDataControlWithPortalKeys: return "data-control+portal";
    case DesktopBackend::kWlroots: return "wlroots";
    case DesktopBackend::kX11: break;
  }
  return "x11";
}

const char* name_of(TriggerRoad road) {
  switch (road) {
    case TriggerRoad::kDesktopPortal: return "desktop-portal";
    case TriggerRoad::kCompositorBinding: return "compositor-binding";
    case TriggerRoad::kX11KeyGrab: break;
  }
  return "x11-key-grab";
}

const char* name_of(CaptureRoad road) {
  return road == CaptureRoad::kClipboard ? "clipboard" : "accessibility, then clipboard";
}

const char* name_of(PasteRoad road) {
  switch (road) {
    case PasteRoad::kRemoteDesktop: return "remote-desktop";
    case PasteRoad::kVirtualKeyboard: return "virtual-keyboard";
    case PasteRoad::kXTest: break;
  }
  return "xtest";
}

const char* name_of(ClipboardRoad road) {
  return road == ClipboardRoad::kDataControl ? "data-control" : "x-selections";
}

nlohmann::json to_json(const SessionPlan& plan) {
  const auto& facts = plan.facts;
  nlohmann::json portals = nlohmann::json::array();
  for (const auto& portal : facts.portals) {
    portals.push_back({{"interface", portal.interface}, {"version", portal.version}});
  }
  return {
      {"sessionType", name_of(plan.session)},
      {"compositor", name_of(plan.compositor)},
      {"desktop", plan.desktop_name},
      {"x11Display", plan.x11_display},
      {"wayland",
       {{"dataControlWlr", facts.data_control_wlr},
        {"dataControlWlrVersion", facts.data_control_wlr_version},
        {"dataControlExt", facts.data_control_ext},
        {"virtualKeyboard", facts.virtual_keyboard},
        {"primarySelection", facts.primary_selection}}},
      {"portals", portals},
      {"backend", name_of(plan.backend)},
      {"trigger", name_of(plan.trigger)},
      {"capture", name_of(plan.capture)},
      {"paste", name_of(plan.paste)},
      {"clipboard", name_of(plan.clipboard)},
      {"limits", plan.limits},
  };
}

std::string describe(const SessionPlan& plan) {
  const auto& facts = plan.facts;
  std::string line = std::string("session ") + name_of(plan.session);
  if (plan.compositor != Compositor::kNone) {
    line += std::string(" (") + name_of(plan.compositor) + ")";
  }
  line += std::string(": backend ") + name_of(plan.backend) + ", trigger " + name_of(plan.trigger) +
          ", capture " + name_of(plan.capture) + "; paste " + name_of(plan.paste) +
          ", clipboard " + name_of(plan.clipboard);
  if (plan.wayland()) {
    line += "; data-control";
    if (facts.data_control_wlr) line += " zwlr v" + std::to_string(facts.data_control_wlr_version);
    if (facts.data_control_ext) line += " ext";
    if (!facts.data_control_wlr && !facts.data_control_ext) line += " none";
    line += facts.virtual_keyboard ? ", virtual keyboard" : ", no virtual keyboard";
  }
  line += "; portals " + std::to_string(facts.portals.size());
  for (const auto& limit : plan.limits) line += "; " + limit;
  return line;
}

}  // namespace tessivo
