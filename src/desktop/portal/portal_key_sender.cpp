#include "desktop/portal/portal_key_sender.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <chrono>
#include <utility>

namespace tessivo::portal {
namespace {

// The first key may wait for the user's answer in the desktop's consent dialog.
constexpr std::chrono::seconds kKeyDeadline{60};

class PortalKeySender final : public KeySender {
 public:
  explicit PortalKeySender(std::shared_ptr<PortalServices> portal) : portal_(std::move(portal)) {}

  // The portal asks for consent with the first key; whether it is given shows there.
  bool can_send_keys() override { return true; }

  Status press_with_control(std::uint32_t keysym) override {
    auto pressed = portal_->press_chord_blocking({XKB_KEY_Control_L, keysym}, kKeyDeadline);
    if (pressed) return pressed;
    const std::string advice = portal_->remote_advice();
    return make_error(advice.empty() ? pressed.error() : advice);
  }

  std::optional<std::string> paste_blocked() override {
    if (portal_->allow_remote_input_blocking(kKeyDeadline)) return std::nullopt;
    const std::string advice = portal_->remote_advice();
    return advice.empty() ? remote_input_advice(RemoteInputProblem::kFailed, 0) : advice;
  }

  // Without a running session, and without a kept permission to restore one from, the next
  // paste opens the desktop's dialog.
  bool paste_needs_consent() override {
    return !portal_->remote_running() && !portal_->remote_token_stored();
  }

  bool reaches_wayland_windows() const override { return true; }

  // A simulated copy needs the user's consent here and reaches Wayland applications only
  // through the portal; reading the selection over the accessibility bus needs neither.
  bool accessibility_capture_first() const override { return true; }

 private:
  std::shared_ptr<PortalServices> portal_;
};

}  // namespace

std::shared_ptr<KeySender> make_portal_key_sender(std::shared_ptr<PortalServices> portal) {
  return std::make_shared<PortalKeySender>(std::move(portal));
}

}  // namespace tessivo::portal
