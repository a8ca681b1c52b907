#pragma once

#include <string>
#include <string_view>

#include "framework/app.h"

namespace tessivo::framework {

// The script that defines `window.__<bridge>` before a page's own script runs. Events arrive as
// DOM events named "<bridge>:<event>" with the payload as `detail`.
std::string event_bootstrap_script(std::string_view bridge);

// The script that delivers one event. Name and payload are JSON-encoded with every non-ASCII
// character escaped, so no payload can end the string literal or inject code; invalid UTF-8
// is replaced, never thrown on.
std::string event_dispatch_script(std::string_view bridge, std::string_view event,
                                  const Json& payload);

// JSON text safe to hand to a JavaScript engine, whatever the value holds.
std::string safe_json_text(const Json& value);

}  // namespace tessivo::framework
