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

// The page facilities granted to a set of windows.
struct Capability {
  std::vector<std::string> windows;
  std::vector<std::string> permissions;

  bool covers(std::string_view label) const;
  bool grants(std::string_view label, std::string_view permission) const;
};

struct AppConfig {
  AppIdentity identity;
  PageConfig page;
  std::string primary_window;  // shown (or created again) when the application is activated
  std::vector<WindowConfig> windows;
  Capability capability;
  // The product's wording of the framework's own texts, by member name of Texts (texts.h).
  std::map<std::string, std::string> texts;

  const WindowConfig* window(std::string_view label) const;
};

// Parses and checks the embedded configuration. The error names the first fault found.
Result<AppConfig> parse_app_config(std::string_view json_text);

}  // namespace tessivo::framework
