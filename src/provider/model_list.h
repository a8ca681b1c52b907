#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "provider/http_limits.h"

namespace tessivo {

// At most this many models are offered: the list is for picking from, and a hostile server may
// list millions.
inline constexpr std::size_t kMaxListedModels = 1000;

// Asks the custom endpoint which models it serves (GET {base}/models) and returns their ids in
// the server's order, without repeats, at most kMaxListedModels of them; an id longer than the
// settings file holds (limits::kMaxModelIdChars) is left out, since it could never be chosen.
// The address rule of the custom endpoint applies first, so a refused address is never
// contacted. A reply that is not JSON gives one short line, however long the reply. An empty key sends no authentication header; any other
// is sent as "Bearer {key}", as a polish would. Blocks the calling thread.
Result<std::vector<std::string>> list_custom_models(std::string_view base_url,
                                                    std::string_view api_key,
                                                    const HttpLimits& limits = {});

}  // namespace tessivo
