#include "desktop/wayland/wlroots_desktop.h"

#include <chrono>
#include <mutex>
#include <optional>

#include "desktop/linux/accessibility_desktop.h"
#include "desktop/linux/terminal_window.h"
#include "desktop/wayland/sway_ipc.h"

namespace tessivo {
namespace {

using wayland_desktop::SelectionContents;
using wayland_desktop::SelectionKind;
using wayland_desktop::WlrSeat;

// The accessibility bus for the focus and for reading selections, which come first here; the
// seat's virtual keyboard for keys. Windows are not named (FocusedTarget::window stays 0): sway
// tells only whether the focused one is a terminal.
class WlrootsDesktop final : public linux_desktop::AccessibilityDesktop {
 public:
  explicit WlrootsDesktop(std::shared_ptr<WlrSeat> seat) : seat_(std::move(seat)) {}

  Status open_clipboard() override {
    if (!seat_->has_data_control()) return make_error("无法访问剪贴板。");
    return {};
  }

  // The pipeline saves and restores the user's clipboard as text: it reads the text before the
  // capture and writes it back at the end. Here that read keeps every target the clipboard
  // offered (an image, rich text), and writing that same text back restores all of them. A
  // clipboard without any text is kept too and reads as an empty text. Reads made after we
  // wrote something of our own (the copied selection, read after the marker) belong to the
  // same run and leave the kept clipboard alone.
  Result<std::string> read_clipboard_text() override {
    auto contents = seat_->read(SelectionKind::Clipboard);
    if (!contents) return std::move(contents).take_error();
    const std::string* text = contents.value().text();
    std::string answer = text ? *text : std::string();
    std::lock_guard lock(mutex_);
    const bool same_run = saved_ && wrote_since_saved_ &&
                          std::chrono::steady_clock::now() - saved_at_ < kLongestRun;
    if (!same_run) {
      saved_ = std::move(contents).value();
      saved_text_ = answer;
      saved_at_ = std::chrono::steady_clock::now();
      wrote_since_saved_ = false;
    }
    return answer;
  }

  Status write_clipboard_text(std::string_view text) override {
    std::optional<SelectionContents> restore;
    {
      std::lock_guard lock(mutex_);
      if (saved_ && text == saved_text_) {
        restore = std::move(saved_);
        saved_.reset();
      } else {
        wrote_since_saved_ = true;
      }
    }
    if (restore) return seat_->write(SelectionKind::Clipboard, std::move(*restore));
    SelectionContents contents;
    for (const auto& mime : wayland_desktop::text_mime_types()) {
      contents.targets.push_back({mime, std::string(text)});
    }
    return seat_->write(SelectionKind::Clipboard, std::move(contents));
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

 protected:
  bool can_send_keys() override { return seat_->has_virtual_keyboard(); }

  // Terminals without accessibility are known only by the compositor's name for the window.
  void add_window_facts(FocusedTarget& target) override {
    if (!target.terminal && focused_window_is_terminal()) target.terminal = true;
  }

  bool focused_window_is_terminal() override {
    auto window = wayland_desktop::sway_focused_window();
    if (!window) return false;
    return linux_desktop::is_terminal_window_class(window->app_id, window->x_class) ||
           linux_desktop::is_terminal_window_class(window->x_instance, "");
  }

  Status press_with_control(std::uint32_t keysym) override {
    return seat_->press({"Control"}, keysym);
  }

 private:
  std::shared_ptr<WlrSeat> seat_;
  // Longer than any run lasts (the provider's deadline is 100 s); a kept clipboard older than
  // this was left behind by a run that ended without putting it back.
  static constexpr std::chrono::minutes kLongestRun{3};

  std::mutex mutex_;
  std::optional<SelectionContents> saved_;
  std::string saved_text_;
  std::chrono::steady_clock::time_point saved_at_;
  bool wrote_since_saved_ = false;
};

}  // namespace

std::shared_ptr<Desktop> make_wlroots_desktop(std::shared_ptr<wayland_desktop::WlrSeat> seat) {
  return std::make_shared<WlrootsDesktop>(std::move(seat));
}

}  // namespace tessivo
