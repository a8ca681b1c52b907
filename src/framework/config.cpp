/*
 * Turns the configuration's JSON text into an AppConfig, and answers later questions about it:
 * which window has a label, and what that window's page may do. Parsing reads the fixed members
 * first, then the windows, and only then what refers to them: the primary window must be among the
 * windows, and command limits may name only windows the capability covers. The first fault ends it
 * with an error, so a half-filled configuration is never returned. Members it does not know are
 * ignored.
 */
#include "framework/config.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

namespace tessivo::framework {
namespace {

using Json = nlohmann::json;

// Each reader fills `out` from `object[key]` and answers an error text when the member is
// missing or of the wrong type; optional members keep their defaults when absent.
Status read_string(const Json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return make_error(std::string("configuration: \"") + key + "\" must be a non-empty string");
  }
  out = it->get<std::string>();
  return {};
}

Status read_size(const Json& object, const char* key, int& out) {
  auto it = object.find(key);
  // The upper bound makes the cast to int lossless. The JSON number must be an integer by type, so
  // 800.0 is refused like 0 or 100001.
  if (it == object.end() || !it->is_number_integer() || it->get<long long>() <= 0 ||
      it->get<long long>() > 100000) {
    return make_error(std::string("configuration: \"") + key + "\" must be a positive integer");
  }
  out = static_cast<int>(it->get<long long>());
  return {};
}

Status read_optional_size(const Json& object, const char* key, std::optional<int>& out) {
  // Only an absent key leaves `out` empty; a key that is present must hold a valid size, so an
  // explicit null is an error.
  if (!object.contains(key)) return {};
  int value = 0;
  if (auto status = read_size(object, key, value); !status) return status;
  out = value;
  return {};
}

Status read_flag(const Json& object, const char* key, bool& out) {
  auto it = object.find(key);
  if (it == object.end()) return {};
  if (!it->is_boolean()) {
    return make_error(std::string("configuration: \"") + key + "\" must be true or false");
  }
  out = it->get<bool>();
  return {};
}

Status read_string_list(const Json& object, const char* key, std::vector<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) {
    return make_error(std::string("configuration: \"") + key + "\" must be a list of strings");
  }
  for (const auto& item : *it) {
    if (!item.is_string()) {
      return make_error(std::string("configuration: \"") + key + "\" must be a list of strings");
    }
    // Items are appended as they are read, so after an error `out` may hold the first part of the
    // list; callers give up on any error.
    out.push_back(item.get<std::string>());
  }
  return {};
}

Result<WindowConfig> read_window(const Json& object) {
  WindowConfig window;
  if (!object.is_object()) return make_error("configuration: every window must be an object");
  // The braced list is built in full before the loop starts, so all readers run, in this order,
  // and the loop then reports the first error. With a bad title and a bad width, the title is
  // named.
  for (const Status& status : {
           read_string(object, "label", window.label),
           read_string(object, "url", window.url),
           read_string(object, "title", window.title),
           read_size(object, "width", window.width),
           read_size(object, "height", window.height),
           read_optional_size(object, "minWidth", window.min_width),
           read_optional_size(object, "minHeight", window.min_height),
           read_flag(object, "visible", window.visible),
           read_flag(object, "center", window.center),
           read_flag(object, "resizable", window.resizable),
           read_flag(object, "decorations", window.decorations),
           read_flag(object, "alwaysOnTop", window.always_on_top),
           read_flag(object, "focusable", window.focusable),
           read_flag(object, "nearPointer", window.near_pointer),
       }) {
    if (!status) return make_error(status.error());
  }
  // A page address is relative to the page origin; an absolute one would load foreign content
  // into a window that the bridge trusts.
  if (window.url.find(':') != std::string::npos || window.url.front() == '/') {
    return make_error("configuration: window \"" + window.label + "\" must use a relative url");
  }
  return window;
}

}  // namespace

std::string PageConfig::origin_prefix() const { return scheme + "://" + host + "/"; }

bool Capability::covers(std::string_view label) const {
  return std::find(windows.begin(), windows.end(), label) != windows.end();
}

// A permission counts only for a covered window; for other labels the answer is false whatever
// `permissions` holds.
bool Capability::grants(std::string_view label, std::string_view permission) const {
  return covers(label) &&
         std::find(permissions.begin(), permissions.end(), permission) != permissions.end();
}

bool Capability::allows_command(std::string_view label, std::string_view command) const {
  if (!covers(label)) return false;
  const auto limited = window_commands.find(label);
  // No entry means no limit, while an entry with an empty list allows nothing. With `{"result":
  // ["copy"]}`, the window "result" may call `copy` alone and other covered windows any command.
  if (limited == window_commands.end()) return true;
  return std::find(limited->second.begin(), limited->second.end(), command) !=
         limited->second.end();
}

const WindowConfig* AppConfig::window(std::string_view label) const {
  // The pointer leads into `windows`, so it must not be kept past a change to that list or the end
  // of the configuration.
  for (const auto& window : windows) {
    if (window.label == label) return &window;
  }
  return nullptr;
}

Result<AppConfig> parse_app_config(std::string_view json_text) {
  // The last argument turns exceptions off: bad JSON comes back as a discarded value, which the
  // next line tests.
  const Json root = Json::parse(json_text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    return make_error("configuration: not a JSON object");
  }
  AppConfig config;
  // Takes the place of an absent section, so the readers report the first required member as
  // missing. A section of the wrong type ends the same way, since find() on a non-object finds
  // nothing. It must outlive the references below.
  const Json empty = Json::object();
  const Json& identity = root.contains("identity") ? root["identity"] : empty;
  const Json& page = root.contains("page") ? root["page"] : empty;
  const Json& capability = root.contains("capability") ? root["capability"] : empty;
  for (const Status& status : {
           read_string(identity, "productName", config.identity.product_name),
           read_string(identity, "version", config.identity.version),
           read_string(identity, "identifier", config.identity.identifier),
           read_string(page, "scheme", config.page.scheme),
           read_string(page, "host", config.page.host),
           read_string(page, "bridge", config.page.bridge),
           read_string(page, "contentSecurityPolicy", config.page.content_security_policy),
           read_string(root, "primaryWindow", config.primary_window),
           read_string_list(capability, "windows", config.capability.windows),
           read_string_list(capability, "permissions", config.capability.permissions),
       }) {
    if (!status) return make_error(status.error());
  }

  auto windows = root.find("windows");
  if (windows == root.end() || !windows->is_array() || windows->empty()) {
    return make_error("configuration: \"windows\" must be a non-empty list");
  }
  std::set<std::string> labels;
  for (const auto& item : *windows) {
    auto window = read_window(item);
    if (!window) return make_error(window.error());
    // Labels must be unique because windows are looked up by them: AppConfig::window returns the
    // first match, so a second window with the same label could never be found. The check comes
    // before the move below, while the label is still in place.
    if (!labels.insert(window.value().label).second) {
      return make_error("configuration: window label \"" + window.value().label +
                        "\" is used twice");
    }
    config.windows.push_back(std::move(window).value());
  }
  if (!config.window(config.primary_window)) {
    return make_error("configuration: \"primaryWindow\" names no window");
  }
  if (auto limited = capability.find("windowCommands"); limited != capability.end()) {
    if (!limited->is_object()) {
      return make_error("configuration: \"windowCommands\" must be an object");
    }
    for (const auto& [label, commands] : limited->items()) {
      // A limit on a window the capability does not cover would read as a grant it is not.
      if (!config.capability.covers(label)) {
        return make_error("configuration: \"windowCommands\" names \"" + label +
                          "\", which the capability does not cover");
      }
      std::vector<std::string> names;
      // The limits object itself serves as the object to read from and the label as its key, so an
      // error names the window whose list is wrong.
      if (auto read = read_string_list(*limited, label.c_str(), names); !read) {
        return std::move(read).take_error();
      }
      config.capability.window_commands[label] = std::move(names);
    }
  }

  if (auto texts = root.find("texts"); texts != root.end()) {
    if (!texts->is_object()) return make_error("configuration: \"texts\" must be an object");
    for (const auto& [key, text] : texts->items()) {
      if (!text.is_string()) {
        return make_error("configuration: text \"" + key + "\" must be a string");
      }
      // Keys are stored as they come, without a check that such a text exists.
      config.texts[key] = text.get<std::string>();
    }
  }
  return config;
}

}  // namespace tessivo::framework
