#pragma once

#include <cstdint>
#include <string>

#include "common/guarded.h"

namespace tessivo {

// One rewrite shown in the result window, with its character counts.
struct PopupResult {
  std::string text;
  std::uint64_t inputChars = 0;
  std::uint64_t outputChars = 0;

  bool operator==(const PopupResult&) const = default;
};

// The latest result delivered to the result window.
struct ResultState : Guarded<PopupResult> {};

}  // namespace tessivo
