#include "desktop/wlroots/wlroots_desktop.h"

#include <string>

#include "desktop/atspi/accessibility_desktop.h"
#include "desktop/terminal_window.h"
#include "desktop/wlroots/sway_ipc.h"

namespace tessivo {
namespace {

using wayland_desktop::SelectionContents;
using wayland_desktop::SelectionKind;
using wayland_desktop::WlrSeat;

// The accessibility bus for the focus and for reading selections, which come first here; the
// seat's virtual keyboard for keys. Windows are not named (FocusedTarget::window stays 0): sway
// tells only whether the focused one is a terminal. On another wlroots compositor a focus that
// the accessibility bus does not name is taken for a terminal (no keys, PRIMARY).
class WlrootsDesktop final : public atspi::AccessibilityDesktop {
 public:
  WlrootsDesktop(std::shared_ptr<WlrSeat> seat, std::string current_desktop,
                 std::shared_ptr<KeySender> keys)
      : AccessibilityDesktop(std::move(current_desktop)),
        seat_(std::move(seat)),
        keys_(std::move(keys)) {}

  Status open_clipboard() override {
    if (!seat_->has_data_control()) return make_error("无法访问剪贴板。");
    return {};
  }

  Result<std::string> read_clipboard_text() override {
    return seat_->read_text(SelectionKind::Clipboard);
  }

  Status write_clipboard_text(std::string_view text) override {
    return seat_->write(SelectionKind::Clipboard, text_contents(text));
  }

  Status write_transient_clipboard_text(std::string_view text) override {
    SelectionContents contents = text_contents(text);
    contents.targets.push_back({kManagerHintTarget, kManagerHintData});
    return seat_->write(SelectionKind::Clipboard, std::move(contents));
  }

  Result<SavedClipboard> save_clipboard() override { return seat_->save_clipboard(); }

  Status put_back_clipboard(const SavedClipboard& saved, ClipboardMark since) override {
    return seat_->put_back_clipboard(saved, since);
  }

  ClipboardMark clipboard_mark() override { return seat_->clipboard_mark(); }

  bool clipboard_changed_since(ClipboardMark since) override {
    return seat_->clipboard_mark() != since;
  }

  bool wait_for_clipboard_fetch(std::chrono::steady_clock::time_point since,
                                std::chrono::milliseconds deadline) override {
    return seat_->wait_for_clipboard_fetch(since, deadline);
  }

  Result<std::string> read_primary_selection() override {
    if (!seat_->has_primary_selection()) return make_error("当前没有选中的文字。");
    return seat_->read_text(SelectionKind::Primary);
  }

  // Windows are not named here (FocusedTarget::window stays 0), so there is none to give the
  // focus back to; the caller then shows the rewrite in the result window.
  Status activate_window(std::uint64_t) override {
    return make_error("无法切换到原来的窗口。");
  }

  bool accessibility_capture_first() const override { return true; }

  std::optional<std::string> paste_blocked() override {
    return keys_ ? keys_->paste_blocked() : std::nullopt;
  }
  bool paste_needs_consent() override { return keys_ && keys_->paste_needs_consent(); }

 protected:
  bool can_send_keys() override {
    return keys_ ? keys_->can_send_keys() : seat_->has_virtual_keyboard();
  }

  // Terminals without accessibility are known only by the compositor's name for the window.
  void add_window_facts(FocusedTarget& target) override {
    if (!target.terminal && focused_window_is_terminal()) target.terminal = true;
  }

  bool focused_window_is_terminal() override {
    auto window = wayland_desktop::sway_focused_window();
    if (!window) return false;
    return is_terminal_window_class(window->app_id, window->x_class) ||
           is_terminal_window_class(window->x_instance, "") ||
           is_terminal_process(window->pid);
  }

  // Only sway's IPC names the focused window; another wlroots compositor leaves the focus to
  // the accessibility bus.
  bool window_system_names_focus() override {
    return wayland_desktop::sway_focused_window().has_value();
  }

  Status press_with_control(std::uint32_t keysym) override {
    if (keys_) return keys_->press_with_control(keysym);
    return seat_->press({"Control"}, keysym);
  }

 private:
  static SelectionContents text_contents(std::string_view text) {
    SelectionContents contents;
    for (const auto& mime : wayland_desktop::text_mime_types()) {
      contents.targets.push_back({mime, std::string(text)});
    }
    return contents;
  }

  std::shared_ptr<WlrSeat> seat_;
  // The portal's keyboard where the compositor has no virtual keyboard; none otherwise.
  std::shared_ptr<KeySender> keys_;
};

}  // namespace

std::shared_ptr<Desktop> make_wlroots_desktop(std::shared_ptr<wayland_desktop::WlrSeat> seat,
                                              std::string current_desktop,
                                              std::shared_ptr<KeySender> keys) {
  return std::make_shared<WlrootsDesktop>(std::move(seat), std::move(current_desktop),
                                          std::move(keys));
}

}  // namespace tessivo
