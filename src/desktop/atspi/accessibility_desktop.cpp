#include "desktop/atspi/accessibility_desktop.h"

#include <glib.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <utility>

#include "desktop/atspi/accessibility_bus.h"
#include "desktop/atspi/accessible_selection.h"
#include "desktop/atspi/settings_launcher.h"
#include "desktop/terminal_window.h"

namespace tessivo::atspi {

AccessibilityDesktop::AccessibilityDesktop(std::string current_desktop)
    : focus_(FocusTracker::start()), current_desktop_(std::move(current_desktop)) {}

bool AccessibilityDesktop::is_trusted() {
  return can_send_keys() && accessibility_bus_enabled();
}

bool AccessibilityDesktop::request_trust() {
  (void)enable_accessibility_bus();
  return is_trusted();
}

Status AccessibilityDesktop::open_accessibility_settings() {
  return launch_accessibility_settings(accessibility_settings_programs(), current_desktop_);
}

FocusedTarget AccessibilityDesktop::focused_target() {
  FocusedTarget target = focus_->focused_target();
  add_window_facts(target);
  // A terminal that publishes its text under another role, or a window class of its own, is
  // still known by the program behind it.
  if (!target.terminal && target.pid && is_terminal_process(*target.pid)) target.terminal = true;
  // Where the window system does not name the focused window and the accessibility bus names
  // nothing either, nothing tells the focus from a terminal that publishes nothing (kitty, foot,
  // alacritty); it is treated as one, so no key goes to it and its selection is read from
  // PRIMARY.
  if (!target.terminal && target.element.empty() && !window_system_names_focus()) {
    target.terminal = true;
  }
  if (target.terminal) target.editable = false;
  return target;
}

Status AccessibilityDesktop::simulate_command_key(std::string_view key) {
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
  if (focused_window_is_terminal() || focused_target().terminal) {
    return make_error("焦点在终端窗口里：为免中断正在运行的程序，不向终端模拟按键。");
  }
  return press_with_control(keysym);
}

Result<std::string> AccessibilityDesktop::read_selection_through_accessibility() {
  auto focused = focus_->focused_object();
  if (!focused) return make_error("无法通过辅助功能读取选中文字。");
  auto bus = accessibility_bus();
  const CallBudget budget(FocusTracker::kBudget);
  auto text = accessible_selected_text(bus.get(), focused->object, budget);
  if (!text) return make_error("无法通过辅助功能读取选中文字。");
  return std::move(*text);
}

std::optional<bool> AccessibilityDesktop::field_shows_paste(std::string_view pasted) {
  auto focused = focus_->focused_object();
  if (!focused) return std::nullopt;
  auto bus = accessibility_bus();
  // One look is asked often while a paste is awaited, so it gets a small part of the budget.
  const CallBudget budget(std::chrono::milliseconds(300));
  return accessible_shows_paste(bus.get(), focused->object, pasted, budget);
}

}  // namespace tessivo::atspi
