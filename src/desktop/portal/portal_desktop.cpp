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
  // The session's X server names only XWayland windows: with a Wayland-native window in front
  // there is no active X window, and a terminal such as kitty or foot publishes nothing on the
  // accessibility bus. A focus that neither names cannot be told from such a terminal and is
  // treated as one (no keys, PRIMARY); what they do name is checked as everywhere (role, window
  // class, the process behind it).
  FocusedTarget focused_target() override {
    FocusedTarget target = session_->focused_target();
    if (!target.terminal && target.element.empty() && target.window == 0) {
      target.terminal = true;
      target.editable = false;
    }
    return target;
  }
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
    // The portal's keys go to whatever has the focus, whoever asks for them.
    if (focused_target().terminal) {
      return make_error("焦点在终端窗口里：为免中断正在运行的程序，不向终端模拟按键。");
    }
    const std::uint32_t letter = key == "c" ? XK_c : XK_v;
    auto pressed = portal_->press_chord_blocking({XK_Control_L, letter}, kKeyDeadline);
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
