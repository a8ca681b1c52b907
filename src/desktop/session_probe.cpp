#include "desktop/session_probe.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "common/handles.h"

namespace tessivo {
namespace {

constexpr int kPortalTimeoutMs = 500;
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool contains(const std::string& haystack, const char* needle) {
  return haystack.find(needle) != std::string::npos;
}

std::vector<SessionFacts::Portal> probe_portals() {
  std::vector<SessionFacts::Portal> portals;
  GError* raw_error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr error = adopt(raw_error);
  if (!bus) return portals;
  GVariantPtr xml(g_dbus_connection_call_sync(
      bus.get(), kPortalName, kPortalPath, "org.freedesktop.DBus.Introspectable", "Introspect",
      nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr, nullptr));
  if (!xml) return portals;
  const gchar* text = nullptr;
  g_variant_get(xml.get(), "(&s)", &text);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(text, nullptr);
  if (!node) return portals;
  for (GDBusInterfaceInfo** info = node->interfaces; info && *info; ++info) {
    const std::string name = (*info)->name;
    if (!name.starts_with("org.freedesktop.portal.")) continue;
    SessionFacts::Portal portal{name, 0};
    GVariantPtr version(g_dbus_connection_call_sync(
        bus.get(), kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", name.c_str(), "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr, nullptr));
    if (version) {
      GVariantPtr inner(g_variant_get_child_value(version.get(), 0));
      GVariantPtr value(g_variant_get_variant(inner.get()));
      if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) {
        portal.version = g_variant_get_uint32(value.get());
      }
    }
    portals.push_back(std::move(portal));
  }
  g_dbus_node_info_unref(node);
  return portals;
}

}  // namespace

std::string compositor_family(const char* current_desktop, bool has_swaysock, bool has_hyprland,
                              bool data_control_wlr) {
  const std::string desktop = lower(current_desktop ? current_desktop : "");
  if (has_hyprland || contains(desktop, "hyprland")) return "hyprland";
  if (has_swaysock || contains(desktop, "sway")) return "sway";
  if (contains(desktop, "gnome")) return "gnome";
  if (contains(desktop, "kde")) return "kde";
  // River, labwc, Wayfire and the other wlroots compositors announce themselves by name only,
  // but all of them offer wlroots' data-control.
  if (data_control_wlr) return "wlroots";
  return desktop.empty() ? "" : "other";
}

SessionChoice choose_session_backend(const SessionFacts& facts) {
  SessionChoice choice;
  const bool wayland = facts.session_type == "wayland";
  const bool wlroots_ready = facts.data_control_wlr && facts.virtual_keyboard;
  if (wayland && wlroots_ready) {
    choice.backend = "wlroots";
    choice.trigger = "compositor-binding";
    choice.capture = "accessibility, then clipboard";
    if (!facts.primary_selection) {
      choice.limits.push_back("no primary selection: terminals cannot be read");
    }
    return choice;
  }
  choice.backend = "x11";
  choice.trigger = "x11-key-grab";
  choice.capture = "clipboard";
  if (wayland && (facts.compositor == "gnome" || facts.compositor == "kde")) {
    // GNOME and KDE give Wayland applications keys only through the desktop portal: the
    // shortcut through GlobalShortcuts (or GNOME's own keybindings running the command) and
    // the copy and paste through the RemoteDesktop keyboard, on the user's consent. The
    // clipboard and Tessivo's windows stay on XWayland, which the compositor bridges.
    choice.backend = "x11+portal";
    choice.trigger = "desktop-portal";
    choice.capture = "accessibility, then clipboard";
    choice.limits.push_back(
        "simulated keys need the user's consent to remote input; without it the rewrite goes to "
        "the result window");
    return choice;
  }
  if (wayland) {
    choice.trigger = "compositor-binding";
    // Through XWayland the key grab fires and the key presses land only while an X11 window has
    // the focus, and the clipboard is what the compositor bridges.
    choice.limits.push_back(
        "this compositor offers neither data-control nor a virtual keyboard: only X11 "
        "(XWayland) applications can be rewritten");
    if (!facts.x11_display) choice.limits.push_back("no X server: nothing can be rewritten");
  }
  return choice;
}

bool wayland_session_from_environment() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
  return (wayland_display && *wayland_display) || (type && std::strcmp(type, "wayland") == 0);
}

SessionFacts probe_session_facts(const std::vector<AdvertisedGlobal>* globals) {
  SessionFacts facts;
  const char* display = std::getenv("DISPLAY");
  facts.x11_display = display && *display;
  if (globals || wayland_session_from_environment()) {
    facts.session_type = "wayland";
  } else if (facts.x11_display) {
    facts.session_type = "x11";
  } else {
    facts.session_type = "unknown";
  }
  if (globals) {
    for (const auto& global : *globals) {
      if (global.interface == "zwlr_data_control_manager_v1") {
        facts.data_control_wlr = true;
        facts.data_control_wlr_version = global.version;
        if (global.version >= 2) facts.primary_selection = true;
      } else if (global.interface == "ext_data_control_manager_v1") {
        facts.data_control_ext = true;
      } else if (global.interface == "zwp_virtual_keyboard_manager_v1") {
        facts.virtual_keyboard = true;
      }
    }
  }
  const char* swaysock = std::getenv("SWAYSOCK");
  const char* hyprland = std::getenv("HYPRLAND_INSTANCE_SIGNATURE");
  if (facts.session_type == "wayland") {
    facts.compositor = compositor_family(std::getenv("XDG_CURRENT_DESKTOP"), swaysock && *swaysock,
                                         hyprland && *hyprland, facts.data_control_wlr);
  }
  facts.portals = probe_portals();
  return facts;
}

nlohmann::json to_json(const SessionProbe& probe) {
  const auto& facts = probe.facts;
  nlohmann::json portals = nlohmann::json::array();
  for (const auto& portal : facts.portals) {
    portals.push_back({{"interface", portal.interface}, {"version", portal.version}});
  }
  return {
      {"sessionType", facts.session_type},
      {"compositor", facts.compositor},
      {"x11Display", facts.x11_display},
      {"wayland",
       {{"dataControlWlr", facts.data_control_wlr},
        {"dataControlWlrVersion", facts.data_control_wlr_version},
        {"dataControlExt", facts.data_control_ext},
        {"virtualKeyboard", facts.virtual_keyboard},
        {"primarySelection", facts.primary_selection}}},
      {"portals", portals},
      {"backend", probe.choice.backend},
      {"trigger", probe.choice.trigger},
      {"capture", probe.choice.capture},
      {"limits", probe.choice.limits},
  };
}

std::string describe(const SessionProbe& probe) {
  const auto& facts = probe.facts;
  std::string line = "session " + facts.session_type;
  if (!facts.compositor.empty()) line += " (" + facts.compositor + ")";
  line += ": backend " + probe.choice.backend + ", trigger " + probe.choice.trigger +
          ", capture " + probe.choice.capture;
  if (facts.session_type == "wayland") {
    line += "; data-control";
    if (facts.data_control_wlr) line += " zwlr v" + std::to_string(facts.data_control_wlr_version);
    if (facts.data_control_ext) line += " ext";
    if (!facts.data_control_wlr && !facts.data_control_ext) line += " none";
    line += facts.virtual_keyboard ? ", virtual keyboard" : ", no virtual keyboard";
  }
  line += "; portals " + std::to_string(facts.portals.size());
  for (const auto& limit : probe.choice.limits) line += "; " + limit;
  return line;
}

}  // namespace tessivo
