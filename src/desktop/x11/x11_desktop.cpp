#include "desktop/x11/x11_desktop.h"

#include <chrono>

#include "desktop/atspi/accessibility_desktop.h"
#include "desktop/x11/gtk_selections.h"
#include "desktop/terminal_window.h"
#include "desktop/x11/x_session.h"

namespace tessivo {
namespace {

using linux_desktop::GtkSelections;
using linux_desktop::Selection;
using linux_desktop::XSession;

constexpr std::chrono::milliseconds kKeyPause{12};
// A window manager answers an activation request within a few frames; a window that is gone or
// refused stays refused.
constexpr std::chrono::milliseconds kActivateDeadline{2000};

// The accessibility bus for the focus and XTest for keys; the X server names the active window,
// its process and its class. The selection read over the bus is offered for comparison (the
// capture benchmark): on X11 the clipboard protocol stays the first way to capture, since it
// reaches every program that copies.
class X11Desktop final : public linux_desktop::AccessibilityDesktop {
 public:
  X11Desktop() : x_(XSession::shared()) {}

  Status open_clipboard() override { return GtkSelections::open(); }

  Result<std::string> read_clipboard_text() override {
    return GtkSelections::read_text(Selection::Clipboard);
  }

  Status write_clipboard_text(std::string_view text) override {
    return GtkSelections::write_text(Selection::Clipboard, text);
  }

  Status write_transient_clipboard_text(std::string_view text) override {
    return GtkSelections::write_text(Selection::Clipboard, text, true);
  }

  Result<SavedClipboard> save_clipboard() override { return GtkSelections::save_clipboard(); }

  Status put_back_clipboard(const SavedClipboard& saved, ClipboardMark since) override {
    return GtkSelections::put_back_clipboard(saved, since);
  }

  ClipboardMark clipboard_mark() override { return GtkSelections::clipboard_mark(); }

  bool clipboard_changed_since(ClipboardMark since) override {
    return GtkSelections::clipboard_mark() != since;
  }

  bool wait_for_clipboard_fetch(std::chrono::steady_clock::time_point since,
                                std::chrono::milliseconds deadline) override {
    return GtkSelections::wait_for_clipboard_fetch(since, deadline);
  }

  Result<std::string> read_primary_selection() override {
    return GtkSelections::read_text(Selection::Primary);
  }

  Status activate_window(std::uint64_t window) override {
    if (!x_.connected()) return make_error("无法连接桌面。");
    if (!x_.activate_window(static_cast<unsigned long>(window), kActivateDeadline)) {
      return make_error("原文所在的窗口已关闭或无法激活。");
    }
    return {};
  }

 protected:
  bool can_send_keys() override { return x_.has_xtest(); }

  void add_window_facts(FocusedTarget& target) override {
    const auto window = x_.active_window();
    if (!window) return;
    target.window = window->id;
    // A program that publishes nothing on the accessibility bus is still known to the desktop
    // by its window.
    if (target.element.empty()) target.pid = window->pid;
    // Terminals such as xterm publish nothing on the accessibility bus; their window class is
    // the only sign of them.
    if (is_terminal(*window)) target.terminal = true;
  }

  bool focused_window_is_terminal() override {
    auto window = x_.active_window();
    return window && is_terminal(*window);
  }

  // Every X window has a class, and a session without an active window has no focus to send
  // keys into; the class check is this road's terminal check.
  bool window_system_names_focus() override { return true; }

  Status press_with_control(std::uint32_t keysym) override {
    return x_.press_with_control(keysym, kKeyPause);
  }

 private:
  static bool is_terminal(const linux_desktop::ActiveWindow& window) {
    return linux_desktop::is_terminal_window_class(window.instance, window.window_class) ||
           (window.pid && linux_desktop::is_terminal_process(*window.pid));
  }

  XSession& x_;
};

}  // namespace

std::shared_ptr<Desktop> make_x11_desktop() { return std::make_shared<X11Desktop>(); }

void store_clipboard_for_exit() { GtkSelections::store_for_exit(); }

}  // namespace tessivo
