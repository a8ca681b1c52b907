#pragma once

#include <string>

#include <gio/gio.h>

#include "desktop/text_service.h"
#include "framework/app.h"

namespace tessivo {

// D-Bus error name of every failed PolishText call; its message is the error text alone.
inline constexpr const char* kTextServiceErrorName = "com.corvane.tessivo.Error.Failed";

// Serves one PolishText call and answers `invocation` exactly once, later, from the main loop:
// checks the text, copies the settings, reads the key, shows the progress panel while the
// provider works on a thread of its own, and gives up at the deadline. Takes over the
// invocation's reference. Main thread only.
void serve_polish_text(framework::AppHandle& app, const TextServiceLimits& limits,
                       GDBusMethodInvocation* invocation, std::string text);

}  // namespace tessivo
