#pragma once

#include <chrono>

#include "common/result.h"
#include "framework/app.h"

namespace tessivo {

// Limits of the text service; tests shorten them.
struct TextServiceLimits {
  std::chrono::milliseconds deadline{100000};
  std::chrono::milliseconds minimum_panel_time{700};
};

// Second step of the start-up hook: owns the D-Bus name com.corvane.tessivo and serves
// PolishText at /com/corvane/tessivo. Must run on the main thread, once.
Status install_text_service(framework::AppHandle& app, const TextServiceLimits& limits = {});

}  // namespace tessivo
