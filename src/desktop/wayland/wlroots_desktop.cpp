#include "desktop/wayland/wlroots_desktop.h"

#include <glib.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <chrono>
#include <mutex>
#include <optional>

#include "desktop/linux/accessibility_bus.h"
#include "desktop/linux/accessible_selection.h"
#include "desktop/linux/focus_tracker.h"
#include "desktop/linux/settings_launcher.h"
#include "desktop/linux/terminal_window.h"
#include "desktop/wayland/sway_ipc.h"

namespace tessivo {
namespace {

using wayland_desktop::SelectionContents;
using wayland_desktop::SelectionKind;
using wayland_desktop::WlrSeat;

class WlrootsDesktop final : public Desktop {
 public:
  explicit WlrootsDesktop(std::shared_ptr<WlrSeat> seat)
      : seat_(std::move(seat)), focus_(linux_desktop::FocusTracker::start()) {}

  bool is_trusted() override {
    return seat_->has_virtual_keyboard() && linux_desktop::accessibility_bus_enabled();
  }

  bool request_trust() override {
    (void)linux_desktop::enable_accessibility_bus();
    return is_trusted();
  }

  Status open_accessibility_settings() override {
    const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
    return linux_desktop::launch_accessibility_settings(
        linux_desktop::accessibility_settings_programs(), desktop ? desktop : "");
  }

  FocusedTarget focused_target() override {
    FocusedTarget target = focus_->focused_target();
    // Terminals without accessibility are known only by the compositor's name for the window.
    if (!target.terminal && focused_window_is_terminal()) target.terminal = true;
    if (target.terminal) target.editable = false;
    return target;
  }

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

  Status simulate_command_key(std::string_view key) override {
    if (!is_trusted()) return make_error("首次使用需要开启一次系统辅助功能权限。");
    std::uint32_t keysym = 0;
    if (key == "c") {
      keysym = XKB_KEY_c;
    } else if (key == "v") {
      keysym = XKB_KEY_v;
    } else {
      return make_error("当前按键模拟暂不支持。");
    }
    // Control+C interrupts the program running in a terminal and Control+V may run a pasted
    // line as a command, whoever asks for them.
    if (focused_window_is_terminal()) {
      return make_error("焦点在终端窗口里：为免中断正在运行的程序，不向终端模拟按键。");
    }
    return seat_->press({"Control"}, keysym);
  }

  // Windows are not named here (FocusedTarget::window stays 0), so there is none to give the
  // focus back to; the caller then shows the rewrite in the result window.
  Status activate_window(std::uint64_t) override {
    return make_error("无法切换到原来的窗口。");
  }

  Result<std::string> read_selection_through_accessibility() override {
    auto focused = focus_->focused_object();
    if (!focused) return make_error("无法通过辅助功能读取选中文字。");
    auto bus = linux_desktop::accessibility_bus();
    const linux_desktop::CallBudget budget(linux_desktop::FocusTracker::kBudget);
    auto text = linux_desktop::accessible_selected_text(bus.get(), focused->object, budget);
    if (!text) return make_error("无法通过辅助功能读取选中文字。");
    return std::move(*text);
  }

  bool accessibility_capture_first() const override { return true; }

 private:
  static bool focused_window_is_terminal() {
    auto window = wayland_desktop::sway_focused_window();
    if (!window) return false;
    return linux_desktop::is_terminal_window_class(window->app_id, window->x_class) ||
           linux_desktop::is_terminal_window_class(window->x_instance, "");
  }

  std::shared_ptr<WlrSeat> seat_;
  std::shared_ptr<linux_desktop::FocusTracker> focus_;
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
