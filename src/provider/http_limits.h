#pragma once

#include <chrono>

namespace tessivo {

// Limits of one provider call. The defaults are the product's; tests shorten them.
struct HttpLimits {
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds total_timeout{90000};
};

}  // namespace tessivo
