#pragma once

#include <string>

#include "framework/app.h"

namespace tessivo {

// What the start-up failure dialog offers: when the settings file is what stops the start-up,
// where it lives and a button that sets it aside (nothing is deleted) and starts afresh.
framework::StartupFailureOffer describe_startup_failure(framework::AppHandle& app,
                                                        const std::string& text);

}  // namespace tessivo
