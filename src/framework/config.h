#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tessivo::framework {

// Who the application is: the GApplication id, the name shown to the user and the version
// answered to pages.
struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

// How pages are served and how they reach the native side. Pages live at
// `<scheme>://<host>/…`; the bridge name is the script message handler's name, the global
// `window.__<bridge>` and the prefix of the DOM events.
struct PageConfig {
  std::string scheme;
  std::string host;
  std::string bridge;
  std::string content_security_policy;

  // "<scheme>://<host>/"
  std::string origin_prefix() const;
};

// One window as the configuration declares it. Sizes are logical pixels.
struct WindowConfig {
  std::string label;
  std::string url;  // relative to the page origin, e.g. "index.html?view=result"
  std::string title;
  int width = 0;
  int height = 0;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool visible = true;
  bool center = false;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool focusable = true;
  // Shown beside the mouse pointer (kept on its monitor) each time it is shown.
  bool near_pointer = false;
};

// The page facilities granted to a set of windows. A window named in `window_commands` may call
// only the commands listed for it (the application's and the framework's alike); the others of
// `windows` may call every command, as far as `permissions` lets them. A page that shows a
// result needs a handful of commands, and should a foreign page ever load in it, a handful is
// all it can reach.
struct Capability {
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
  std::map<std::string, std::vector<std::string>, std::less<>> window_commands;

  bool covers(std::string_view label) const;
  bool grants(std::string_view label, std::string_view permission) const;
  // Whether the page of window `label` may call `command` at all.
  bool allows_command(std::string_view label, std::string_view command) const;
};

struct AppConfig {
  AppIdentity identity;
  PageConfig page;
  std::string primary_window;  // shown (or created again) when the application is activated
  std::vector<WindowConfig> windows;
  Capability capability;
  // The product's wording of the framework's own texts, by member name of Texts (texts.h).
  std::map<std::string, std::string> texts;
  // The windows are X11 clients of a Wayland compositor's XWayland, which manages them by its
  // own rules. Not part of the embedded configuration: the product decides it for the session
  // (Builder::x11_windows_under_wayland).
  bool x11_under_wayland = false;

  const WindowConfig* window(std::string_view label) const;
};

// Parses and checks the embedded configuration. The error names the first fault found.
Result<AppConfig> parse_app_config(std::string_view json_text);

}  // namespace tessivo::framework
