#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "provider/transport_error.h"

namespace tessivo {

// The name shown to the user for a provider id; "模型" for an id outside the catalog.
std::string provider_label(std::string_view provider_id);

// The user's sentence for a request that got no response: a time-out, a connection failure or
// any other failure, ending with the deepest cause the client reported.
std::string format_request_error(std::string_view provider_id, TransportError error);

// `text` when it has at most `limit` characters, else its first `limit` characters and "…".
std::string compact_detail(std::string_view text, std::size_t limit);

// The detail of an error response: the "/error/message" string of a JSON body, whole up to
// 1000 characters (longer ones are cut and end with "…"), or else the first 280 characters of
// the body.
std::string compact_api_error(std::string_view body);

}  // namespace tessivo
