#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/session_environment.h"
#include "desktop/session_probe.h"

namespace tessivo {

enum class SessionType { kUnknown, kX11, kWayland };
enum class Compositor { kNone, kSway, kHyprland, kGnome, kKde, kWlroots, kOther };
// Which desktop integration runs: the X11 one (XTest keys, X selections), the X11 one with the
// portal's keyboard in place of XTest (GNOME under Wayland), the wlroots one (data-control and a
// virtual keyboard), or data-control with the portal's keyboard (KDE under Wayland, whose KWin
// offers data-control but no virtual keyboard, and does not hand what an XWayland program puts on
// the clipboard to a Wayland application that has the focus).
enum class DesktopBackend { kX11, kX11WithPortalKeys, kWlroots, kDataControlWithPortalKeys };
// How a press of the shortcut reaches Tessivo: its own X key grab, the desktop's portal (its
// GlobalShortcuts, or GNOME's keybinding running the command), or the compositor's binding
// running the command.
enum class TriggerRoad { kX11KeyGrab, kDesktopPortal, kCompositorBinding };
enum class CaptureRoad { kClipboard, kAccessibilityThenClipboard };
enum class PasteRoad { kXTest, kRemoteDesktop, kVirtualKeyboard };
enum class ClipboardRoad { kXSelections, kDataControl };

// How Tessivo works in this session, decided once at start-up from one reading of the
// environment and the probe. Every other part reads this record; none looks at the environment
// again to decide about the session.
struct SessionPlan {
  SessionType session = SessionType::kUnknown;
  Compositor compositor = Compositor::kNone;
  // The desktop as XDG_CURRENT_DESKTOP names it ("GNOME", "KDE", "sway"), for the settings page.
  std::string desktop_name;
  // XDG_CURRENT_DESKTOP as given ("ubuntu:GNOME"), for picking the desktop's own programs.
  std::string desktop_names;
  bool x11_display = false;  // an X server is named ($DISPLAY; XWayland in a Wayland session)
  DesktopBackend backend = DesktopBackend::kX11;
  TriggerRoad trigger = TriggerRoad::kX11KeyGrab;
  CaptureRoad capture = CaptureRoad::kClipboard;
  PasteRoad paste = PasteRoad::kXTest;
  ClipboardRoad clipboard = ClipboardRoad::kXSelections;
  // What does not work in this session and why, for the log and the settings page; empty when
  // everything does.
  std::vector<std::string> limits;
  SessionFacts facts;

  bool wayland() const { return session == SessionType::kWayland; }
};

// The session's type. An environment that names a Wayland display is a Wayland session whatever
// XDG_SESSION_TYPE says: that display is what the session's programs connect to, while the
// login manager's type goes stale in a compositor started by hand or nested in another session.
// Without a Wayland display XDG_SESSION_TYPE decides, and failing that an X display.
SessionType session_type_of(const SessionEnvironment& environment);

// The compositor family of a Wayland session from its environment ($XDG_CURRENT_DESKTOP,
// $SWAYSOCK …) and, failing that, from the globals it advertises.
Compositor compositor_family(const SessionEnvironment& environment, bool data_control_wlr);

// The plan for an environment and what the probe found.
SessionPlan plan_session(const SessionEnvironment& environment, const SessionFacts& facts);

// The names the log, the status command and the settings page use.
const char* name_of(SessionType type);
const char* name_of(Compositor compositor);
const char* name_of(DesktopBackend backend);
const char* name_of(TriggerRoad road);
const char* name_of(CaptureRoad road);
const char* name_of(PasteRoad road);
const char* name_of(ClipboardRoad road);

nlohmann::json to_json(const SessionPlan& plan);
// One line for the log: "session wayland (sway): backend wlroots, trigger compositor-binding, …".
std::string describe(const SessionPlan& plan);

}  // namespace tessivo
