/*
 * Turns three desktop calls into JSON command bodies: both trust calls answer through one helper,
 * so their shape stays the same, while opening the settings answers null or passes on the
 * desktop's own error text.
 */
#include "shell/accessibility_commands.h"

namespace tessivo {
namespace {

framework::Json trusted_answer(bool trusted) {
  framework::Json answer = framework::Json::object();
  answer["trusted"] = trusted;
  return answer;
}

}  // namespace

Result<framework::Json> get_accessibility_status(Desktop& desktop) {
  return trusted_answer(desktop.is_trusted());
}

Result<framework::Json> request_accessibility_permission(Desktop& desktop) {
  return trusted_answer(desktop.request_trust());
}

Result<framework::Json> open_accessibility_settings(Desktop& desktop) {
  if (Status opened = desktop.open_accessibility_settings(); !opened) {
    return std::move(opened).take_error();
  }
  return framework::Json(nullptr);
}

}  // namespace tessivo
