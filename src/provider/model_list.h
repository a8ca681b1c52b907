#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "provider/http_limits.h"

namespace tessivo {

// Asks the custom endpoint which models it serves (GET {base}/models) and returns their ids in
// the server's order, without repeats. The address rule of the custom endpoint applies first, so
// a refused address is never contacted. An empty key sends no authentication header; any other
// is sent as "Bearer {key}", as a polish would. Blocks the calling thread.
Result<std::vector<std::string>> list_custom_models(std::string_view base_url,
                                                    std::string_view api_key,
                                                    const HttpLimits& limits = {});

}  // namespace tessivo
