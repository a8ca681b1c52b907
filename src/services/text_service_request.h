#pragma once

#include <string>

#include <gio/gio.h>

#include "common/names.h"
#include "framework/app.h"
#include "services/text_service.h"

namespace tessivo {

// Serves one PolishText call and answers `invocation` exactly once, later, from the main loop:
// the call's text goes through the rewrite core on a worker thread, with the settings last
// synchronised, the native progress panel while the provider works, and the service's
// deadline. Rewrites run one at a time (rewrite_turns()): the call waits for its turn, or is
// answered at once that Tessivo is busy when the line is full. Takes over the invocation's
// reference. Main thread only.
// `action_id` names the action whose prompt, provider and model the rewrite uses (from the list
// the page mirrored); an id the list does not have is answered at once with its error.
void serve_polish_text(framework::AppHandle& app, const TextServiceLimits& limits,
                       GDBusMethodInvocation* invocation, std::string text,
                       std::string action_id = std::string(names::kDefaultActionId));

}  // namespace tessivo
