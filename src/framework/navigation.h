#pragma once

#include <string_view>

#include "framework/config.h"

namespace tessivo::framework {

// True for addresses of the application's own page (scheme and host of the configuration),
// the only documents a window may show.
bool is_page_address(std::string_view uri, const PageConfig& page);

// True for absolute http, https, mailto and tel addresses, the only ones handed to the
// desktop's link opener.
bool is_external_link(std::string_view uri);

}  // namespace tessivo::framework
