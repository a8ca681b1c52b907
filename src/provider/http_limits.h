#pragma once

#include <chrono>
#include <cstddef>

namespace tessivo {

// Limits of one provider call. The defaults are the product's; tests shorten them.
struct HttpLimits {
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds total_timeout{90000};
  // The largest response body read. A rewrite of the longest selection is a few hundred KiB at
  // most; a proxy, captive portal or broken server that streams without end is cut off here
  // rather than allowed to grow the process until the time-out.
  std::size_t max_body_bytes = 8 * 1024 * 1024;
};

}  // namespace tessivo
