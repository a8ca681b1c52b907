#pragma once

#include <string>

#include "common/guarded.h"

namespace tessivo {

// The provider settings shared by the page, the settings file and the text service.
struct PolishSettings {
  std::string providerId;
  std::string protocol;
  std::string baseUrl;
  std::string model;
  std::string systemPrompt;

  bool operator==(const PolishSettings&) const = default;
};

// The settings last synchronised by the page or loaded from the file at start-up.
struct PolishSettingsState : Guarded<PolishSettings> {};

}  // namespace tessivo
