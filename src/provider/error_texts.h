#pragma once

#include <string>
#include <string_view>

#include "provider/transport_error.h"

namespace tessivo {

// The name shown to the user for a provider id; "模型" for an id outside the catalog.
std::string provider_label(std::string_view provider_id);

// The user's sentence for a request that got no response: a time-out, a connection failure or
// any other failure, ending with the deepest cause the client reported.
std::string format_request_error(std::string_view provider_id, TransportError error);

// The detail of an error response: the "/error/message" string of a JSON body, whole, or else
// the first 280 characters of the body.
std::string compact_api_error(std::string_view body);

}  // namespace tessivo
