#include "desktop/portal/portal_desktop.h"

#include <X11/keysym.h>

#include <chrono>
#include <cstdint>
#include <utility>

namespace tessivo::portal {
namespace {

// The first paste may wait for the user's answer in the desktop's consent dialog.
constexpr std::chrono::seconds kKeyDeadline{60};

class PortalDesktop final : public Desktop {
 public:
  PortalDesktop(std::shared_ptr<Desktop> session, std::shared_ptr<PortalServices> portal)
      : session_(std::move(session)), portal_(std::move(portal)) {}

  bool is_trusted() override { return session_->is_trusted(); }
  bool request_trust() override { return session_->request_trust(); }
  Status open_accessibility_settings() override { return session_->open_accessibility_settings(); }
  FocusedTarget focused_target() override { return session_->focused_target(); }
  Status open_clipboard() override { return session_->open_clipboard(); }
  Result<std::string> read_clipboard_text() override { return session_->read_clipboard_text(); }
  Status write_clipboard_text(std::string_view text) override {
    return session_->write_clipboard_text(text);
  }
  Status write_transient_clipboard_text(std::string_view text) override {
    return session_->write_transient_clipboard_text(text);
  }
  Result<SavedClipboard> save_clipboard() override { return session_->save_clipboard(); }
  Status put_back_clipboard(const SavedClipboard& saved, ClipboardMark since) override {
    return session_->put_back_clipboard(saved, since);
  }
  ClipboardMark clipboard_mark() override { return session_->clipboard_mark(); }
  bool clipboard_changed_since(ClipboardMark since) override {
    return session_->clipboard_changed_since(since);
  }
  bool wait_for_clipboard_fetch(std::chrono::steady_clock::time_point since,
                                std::chrono::milliseconds deadline) override {
    return session_->wait_for_clipboard_fetch(since, deadline);
  }
  Result<std::string> read_primary_selection() override {
    return session_->read_primary_selection();
  }
  Status activate_window(std::uint64_t window) override {
    return session_->activate_window(window);
  }
  Result<std::string> read_selection_through_accessibility() override {
    return session_->read_selection_through_accessibility();
  }
  // A simulated copy needs the user's consent here and reaches Wayland applications only
  // through the portal; reading the selection over the accessibility bus needs neither.
  bool accessibility_capture_first() const override { return true; }

  Status simulate_command_key(std::string_view key) override {
    if (key != "c" && key != "v") return make_error("无法创建按键事件。");
    const std::uint32_t letter = key == "c" ? XK_c : XK_v;
    auto pressed = portal_->press_chord_blocking({XK_Control_L, letter}, kKeyDeadline);
    if (pressed) return pressed;
    const std::string advice = remote_input_advice(portal_->remote_problem());
    return make_error(advice.empty() ? pressed.error() : advice);
  }

  std::optional<std::string> paste_blocked() override {
    if (portal_->allow_remote_input_blocking(kKeyDeadline)) return std::nullopt;
    const std::string advice = remote_input_advice(portal_->remote_problem());
    return advice.empty() ? remote_input_advice(RemoteInputProblem::kFailed) : advice;
  }

 private:
  std::shared_ptr<Desktop> session_;
  std::shared_ptr<PortalServices> portal_;
};

}  // namespace

std::shared_ptr<Desktop> make_portal_desktop(std::shared_ptr<Desktop> session,
                                             std::shared_ptr<PortalServices> portal) {
  return std::make_shared<PortalDesktop>(std::move(session), std::move(portal));
}

}  // namespace tessivo::portal
