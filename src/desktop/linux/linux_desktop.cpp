#include "desktop/linux/linux_desktop.h"

#include <X11/keysym.h>

#include <chrono>

#include "desktop/linux/accessibility_bus.h"
#include "desktop/linux/accessible_selection.h"
#include "desktop/linux/focus_tracker.h"
#include "desktop/linux/gtk_selections.h"
#include "desktop/linux/settings_launcher.h"
#include "desktop/linux/terminal_window.h"
#include "desktop/linux/x_session.h"

namespace tessivo {
namespace {

using linux_desktop::GtkSelections;
using linux_desktop::Selection;
using linux_desktop::XSession;

constexpr std::chrono::milliseconds kKeyPause{12};
// A window manager answers an activation request within a few frames; a window that is gone or
// refused stays refused.
constexpr std::chrono::milliseconds kActivateDeadline{2000};

class LinuxDesktop final : public Desktop {
 public:
  LinuxDesktop()
      : x_(XSession::shared()), focus_(linux_desktop::FocusTracker::start()) {}

  bool is_trusted() override {
    return x_.has_xtest() && linux_desktop::accessibility_bus_enabled();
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
    const auto window = x_.active_window();
    if (window) {
      target.window = window->id;
      // A program that publishes nothing on the accessibility bus is still known to the
      // desktop by its window.
      if (target.element.empty()) target.pid = window->pid;
    }
    // Terminals such as xterm publish nothing on the accessibility bus; their window class is
    // the only sign of them.
    if (!target.terminal && window &&
        linux_desktop::is_terminal_window_class(window->instance, window->window_class)) {
      target.terminal = true;
    }
    if (target.terminal) target.editable = false;
    return target;
  }

  Status open_clipboard() override { return GtkSelections::open(); }

  Result<std::string> read_clipboard_text() override {
    return GtkSelections::read_text(Selection::Clipboard);
  }

  Status write_clipboard_text(std::string_view text) override {
    return GtkSelections::write_text(Selection::Clipboard, text);
  }

  bool wait_for_clipboard_fetch(std::chrono::steady_clock::time_point since,
                                std::chrono::milliseconds deadline) override {
    return GtkSelections::wait_for_clipboard_fetch(since, deadline);
  }

  Result<std::string> read_primary_selection() override {
    return GtkSelections::read_text(Selection::Primary);
  }

  Status simulate_command_key(std::string_view key) override {
    if (!is_trusted()) return make_error("首次使用需要开启一次系统辅助功能权限。");
    unsigned long keysym = 0;
    if (key == "c") {
      keysym = XK_c;
    } else if (key == "v") {
      keysym = XK_v;
    } else {
      return make_error("当前按键模拟暂不支持。");
    }
    if (!x_.connected()) return make_error("无法创建键盘事件。");
    // Control+C interrupts the program running in a terminal and Control+V may run a pasted
    // line as a command, whoever asks for them.
    if (active_window_is_terminal()) {
      return make_error("焦点在终端窗口里：为免中断正在运行的程序，不向终端模拟按键。");
    }
    return x_.press_with_control(keysym, kKeyPause);
  }

  Status activate_window(std::uint64_t window) override {
    if (!x_.connected()) return make_error("无法连接桌面。");
    if (!x_.activate_window(static_cast<unsigned long>(window), kActivateDeadline)) {
      return make_error("原文所在的窗口已关闭或无法激活。");
    }
    return {};
  }

  // Offered for comparison (the capture benchmark); on X11 the clipboard protocol stays the
  // first way to capture, since it reaches every program that copies.
  Result<std::string> read_selection_through_accessibility() override {
    auto focused = focus_->focused_object();
    if (!focused) return make_error("无法通过辅助功能读取选中文字。");
    auto bus = linux_desktop::accessibility_bus();
    const linux_desktop::CallBudget budget(linux_desktop::FocusTracker::kBudget);
    auto text = linux_desktop::accessible_selected_text(bus.get(), focused->object, budget);
    if (!text) return make_error("无法通过辅助功能读取选中文字。");
    return std::move(*text);
  }

 private:
  bool active_window_is_terminal() {
    auto window = x_.active_window();
    return window && linux_desktop::is_terminal_window_class(window->instance, window->window_class);
  }

  XSession& x_;
  std::shared_ptr<linux_desktop::FocusTracker> focus_;
};

}  // namespace

std::shared_ptr<Desktop> make_linux_desktop() { return std::make_shared<LinuxDesktop>(); }

void store_clipboard_for_exit() { GtkSelections::store_for_exit(); }

}  // namespace tessivo
