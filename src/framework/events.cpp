/*
 * Builds the JavaScript that carries events from native code into a page: one script installs a
 * frozen dispatch object on the window, the other calls it. Both derive the same global name from
 * the bridge name, so they must be given the same one.
 */
#include "framework/events.h"

namespace tessivo::framework {

std::string safe_json_text(const Json& value) {
  // The -1 keeps the text on one line, and the replace handler puts U+FFFD where invalid UTF-8
  // would make dump throw.
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string event_bootstrap_script(std::string_view bridge) {
  const std::string global = safe_json_text(Json("__" + std::string(bridge)));
  const std::string prefix = safe_json_text(Json(std::string(bridge) + ":"));
  return "(() => {\n"
         "  const api = Object.freeze({\n"
         "    dispatch(name, payload) {\n"
         "      window.dispatchEvent(new CustomEvent(" + prefix + " + name, { detail: payload }));\n"
         "    },\n"
         "  });\n"
         "  Object.defineProperty(window, " + global + ", { value: api });\n"
         "})();\n";
}

std::string event_dispatch_script(std::string_view bridge, std::string_view event,
                                  const Json& payload) {
  const std::string global = safe_json_text(Json("__" + std::string(bridge)));
  // The leading test makes the script do nothing in a document where the bootstrap has not run.
  return "window[" + global + "] && window[" + global + "].dispatch(" +
         safe_json_text(Json(std::string(event))) + ", " + safe_json_text(payload) + ");";
}

}  // namespace tessivo::framework
