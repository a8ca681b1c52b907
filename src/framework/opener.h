#pragma once

#include <string_view>

#include "common/result.h"

namespace tessivo::framework {

// Hands an http, https, mailto or tel address to the desktop's link opener (xdg-open, started
// with an argument vector, never through a shell). Other addresses are refused.
Status open_external(std::string_view url);

}  // namespace tessivo::framework
