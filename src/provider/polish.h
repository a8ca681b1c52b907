#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/result.h"
#include "storage/polish_settings.h"

namespace tessivo {

// Limits of one provider call. The defaults are the product's; tests shorten them.
struct HttpLimits {
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds total_timeout{90000};
};

// Sends `text` to the provider named by `settings` and returns the trimmed rewrite, or a finished
// error text. Blocks the calling thread for the whole request; never call it on the main thread.
Result<std::string> polish_with_ai(const PolishSettings& settings, std::string_view api_key,
                                   std::string_view text, const HttpLimits& limits = {});

}  // namespace tessivo
