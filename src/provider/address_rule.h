#pragma once

#include <string_view>

#include "common/result.h"

namespace tessivo {

// Where a request of `provider_id` may go. The HTTP client applies it to every request it sends,
// whichever provider, protocol or way of asking made the request, so no caller can skip it:
//   - a built-in provider (one with a catalog_host) is reached only at its catalog host over
//     https on the standard port; a settings file naming any other address for it is refused
//     rather than followed;
//   - any other provider follows the custom endpoint's rule (check_custom_address): https to
//     any host, plain http only to loopback and local networks, and a key over plain http only
//     to loopback.
// `with_key` says whether the request carries a key. The error is a finished text for the user.
Status check_request_address(std::string_view provider_id, std::string_view url, bool with_key);

}  // namespace tessivo
