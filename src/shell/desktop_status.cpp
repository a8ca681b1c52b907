#include "shell/desktop_status.h"

namespace tessivo {
namespace {

using framework::Json;

Json row(bool works, const char* via, const char* fix, std::string detail = {}) {
  Json json = Json::object();
  json["works"] = works;
  json["via"] = via;
  if (!detail.empty()) json["detail"] = std::move(detail);
  json["fix"] = works || !fix ? Json(nullptr) : Json(fix);
  return json;
}

Json shortcut_row(const DesktopFacts& facts) {
  // Outside Wayland the X key grab serves every application.
  if (facts.session != SessionType::kWayland) return row(true, "x11", nullptr);
  if (facts.portal.global_shortcuts >= 1) {
    // A bound shortcut the user left without a key in the desktop's dialog never fires.
    return row(!facts.assigned_trigger.empty(), "portal", "bind-shortcut",
               facts.assigned_trigger);
  }
  if (facts.compositor == Compositor::kGnome && facts.gnome_keybindings) {
    const bool current = facts.gnome_binding && *facts.gnome_binding == facts.wanted_binding;
    return row(current, "gnome-keybinding", "add-keybinding", facts.gnome_binding.value_or(""));
  }
  // Any other compositor runs the command from its own key bindings, which Tessivo cannot see.
  return row(false, "command", "bind-command");
}

Json paste_row(const DesktopFacts& facts) {
  if (facts.session != SessionType::kWayland) return row(true, "xtest", nullptr);
  // wlroots compositors let any program type through a virtual keyboard of its own.
  if (facts.paste == PasteRoad::kVirtualKeyboard) return row(true, "virtual-keyboard", nullptr);
  // Elsewhere keys reach Wayland applications only through the portal's keyboard, where the
  // session uses it.
  if (facts.paste != PasteRoad::kRemoteDesktop || facts.portal.remote_desktop == 0) {
    return row(false, "none", nullptr);
  }
  const bool allowed =
      facts.remote_running ||
      (facts.remote_token && facts.remote_problem == portal::RemoteInputProblem::kNone);
  return row(allowed, "remote-desktop", "allow-remote-input");
}

}  // namespace

Json desktop_status_json(const DesktopFacts& facts) {
  Json json = Json::object();
  json["session"] = name_of(facts.session);
  json["desktop"] = facts.desktop;
  json["portal"] = Json{{"globalShortcuts", facts.portal.global_shortcuts},
                        {"remoteDesktop", facts.portal.remote_desktop}};
  json["shortcut"] = shortcut_row(facts);
  json["capture"] = row(facts.accessibility_on, "accessibility", "enable-accessibility");
  json["paste"] = paste_row(facts);
  return json;
}

}  // namespace tessivo
