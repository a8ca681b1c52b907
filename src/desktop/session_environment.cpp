/*
 * Copies the session's environment variables into one record, in which an unset variable and an
 * empty one look the same.
 */
#include "desktop/session_environment.h"

#include <cstdlib>

namespace tessivo {
namespace {

// getenv returns null for an unset name, and a std::string must not be built from null.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

SessionEnvironment read_session_environment() {
  SessionEnvironment environment;
  environment.session_type = variable("XDG_SESSION_TYPE");
  environment.wayland_display = variable("WAYLAND_DISPLAY");
  environment.x11_display = variable("DISPLAY");
  environment.current_desktop = variable("XDG_CURRENT_DESKTOP");
  environment.sway_socket = !variable("SWAYSOCK").empty();
  environment.hyprland = !variable("HYPRLAND_INSTANCE_SIGNATURE").empty();
  return environment;
}

}  // namespace tessivo
