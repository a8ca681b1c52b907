#pragma once

#include <string_view>

#include "common/result.h"

namespace tessivo {

// The provider whose base URL and model the user types in: a server on the user's own machine or
// network, or any service that speaks the chat-completions protocol.
inline constexpr std::string_view kCustomProviderId = "custom";

// Whether a provider works without a key. Only the custom endpoint does: local servers usually
// take none, and then no authentication header is sent at all.
bool key_is_optional(std::string_view provider_id);

// Where a custom base URL may be sent, decided on the URL as typed (no name is resolved):
//   - https: any host;
//   - plain http: only loopback (127.0.0.0/8, ::1, the name "localhost" exactly, in any letter case), private networks
//     (10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, fc00::/7) and link-local addresses
//     (169.254.0.0/16, fe80::/10), because anything else would carry the user's text in clear
//     across networks the user does not control;
//   - a saved key goes over plain http only to loopback: on a shared network it could be read;
//   - any other scheme is refused.
// Names other than "localhost" are never treated as local, since what they resolve to can change
// after the check; curl answers "localhost" itself, but any other spelling of it ("localhost.",
// "foo.localhost") may be asked of a DNS server. The base URL must already have passed the endpoint derivation, so it parses.
// The error is a finished text for the user.
Status check_custom_address(std::string_view base_url, bool with_key);

}  // namespace tessivo
