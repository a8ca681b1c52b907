#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "provider/http_limits.h"

namespace tessivo {

// The URL that lists a chat-completions server's models: the base URL, trimmed and without
// trailing slashes, with "/models" appended. A base URL typed as the full chat endpoint (ending
// in "/chat/completions") lists the models of the base it belongs to. Empty and unparsable base
// URLs give the same texts as the endpoint derivation.
Result<std::string> models_endpoint(std::string_view base_url);

// Asks the custom endpoint which models it serves (GET {base}/models) and returns their ids in
// the server's order, without repeats. The address rule of the custom endpoint applies first, so
// a refused address is never contacted. An empty key sends no authentication header; any other
// is sent as "Bearer {key}", as a polish would. Blocks the calling thread.
Result<std::vector<std::string>> list_custom_models(std::string_view base_url,
                                                    std::string_view api_key,
                                                    const HttpLimits& limits = {});

}  // namespace tessivo
