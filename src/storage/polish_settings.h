#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/guarded.h"
#include "common/result.h"

namespace tessivo {

// The provider settings shared by the page, the settings file and the text service.
struct PolishSettings {
  std::string providerId;
  std::string protocol;
  std::string baseUrl;
  std::string model;
  std::string systemPrompt;
  // How long the provider may take to answer, in seconds. Only the custom endpoint carries one
  // (local servers can be slow); absent means the client's standard total time-out.
  std::optional<int> timeoutSeconds;

  bool operator==(const PolishSettings&) const = default;
};

// The settings last synchronised by the page or loaded from the file at start-up.
struct PolishSettingsState : Guarded<PolishSettings> {};

// Bounds of `timeoutSeconds`.
inline constexpr int kMinTimeoutSeconds = 1;
inline constexpr int kMaxTimeoutSeconds = 600;

// Reads a record from an already parsed JSON value (the bridge's "settings" argument): an object
// with the five keys, each a string, and optionally "timeoutSeconds", a whole number within the
// bounds above (null counts as absent); other keys are ignored. Each field is at most as long as
// the limits of common/names.h allow, so the record always fits the settings file. The error
// names the problem, such as `missing key "model"`.
Result<PolishSettings> polish_settings_from_json(const nlohmann::ordered_json& value);

// Writes the five keys in their fixed order, then "timeoutSeconds" when the record has one.
nlohmann::ordered_json polish_settings_to_json(const PolishSettings& settings);

// Parses the text of a settings file. The error is the JSON reader's description: the line and
// column, then the problem, such as `line 3, column 12: the value of "model" must be a string,
// found number`.
Result<PolishSettings> parse_polish_settings(std::string_view text);

// The settings file's format: pretty-printed with a two-space indent, no line feed at the end,
// non-ASCII characters written as UTF-8. Fails (with the JSON writer's description) only when a
// field is not valid UTF-8.
Result<std::string> format_polish_settings(const PolishSettings& settings);

}  // namespace tessivo
