#pragma once

#include <string_view>

namespace tessivo {

// The host of a built-in provider's public API, which it is always reached at over https, as
// config/provider-hosts.json lists them for the page and the test sandbox (a unit test keeps the
// two equal). Empty for any other id, the custom endpoint's included.
std::string_view catalog_host(std::string_view provider_id);

}  // namespace tessivo
