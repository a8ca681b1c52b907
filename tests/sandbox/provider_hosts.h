#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tessivo::sandbox {

// The host names of config/provider-hosts.json (an object of provider id → host name), in file
// order. Each must be a plain DNS name, because the sandbox writes them into /etc/hosts and into
// a certificate request.
Result<std::vector<std::string>> parse_provider_hosts(std::string_view json_text);

}  // namespace tessivo::sandbox
