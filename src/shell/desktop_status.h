#pragma once

#include <optional>
#include <string>

#include "desktop/portal/portal_services.h"
#include "desktop/session_plan.h"
#include "framework/app.h"

namespace tessivo {

// Everything the settings page's "本桌面" view is decided from, gathered by the command.
struct DesktopFacts {
  // From the session plan.
  SessionType session = SessionType::kUnknown;
  std::string desktop;                            // as XDG_CURRENT_DESKTOP names it ("GNOME")
  Compositor compositor = Compositor::kNone;
  PasteRoad paste = PasteRoad::kXTest;
  // Asked when the command runs.
  portal::PortalVersions portal;
  bool accessibility_on = false;
  bool gnome_keybindings = false;                 // GNOME's keybinding settings installed
  std::optional<std::string> gnome_binding;       // Tessivo's entry, GTK syntax, when present
  std::string wanted_binding;                     // the page's shortcut in the same syntax
  std::string assigned_trigger;                   // what the GlobalShortcuts portal assigned
  bool remote_running = false;
  bool remote_token = false;                      // consent given earlier, restorable
  portal::RemoteInputProblem remote_problem = portal::RemoteInputProblem::kNone;
};

// The view's record: the session, the portal's interfaces, and for the shortcut, the capture
// and the automatic paste whether each works, by which way, and the one action that fixes it:
//   {"session": "wayland", "desktop": "GNOME",
//    "portal": {"globalShortcuts": 0, "remoteDesktop": 2},
//    "shortcut": {"works": false, "via": "gnome-keybinding", "detail": "", "fix": "add-keybinding"},
//    "capture": {"works": true, "via": "accessibility", "fix": null},
//    "paste": {"works": false, "via": "remote-desktop", "fix": "allow-remote-input"}}
// via: shortcut x11 | portal | gnome-keybinding | command; capture accessibility;
//      paste xtest | virtual-keyboard | remote-desktop | none.
// fix: add-keybinding | bind-shortcut | bind-command | enable-accessibility |
//      allow-remote-input | null.
framework::Json desktop_status_json(const DesktopFacts& facts);

}  // namespace tessivo
