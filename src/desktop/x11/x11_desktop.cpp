#include "desktop/x11/x11_desktop.h"

#include <chrono>
#include <utility>

#include "desktop/atspi/accessibility_desktop.h"
#include "desktop/terminal_window.h"
#include "desktop/x11/gtk_selections.h"
#include "desktop/x11/x_session.h"
#include "desktop/x11/xtest_key_sender.h"

namespace tessivo {
namespace {

using x11::GtkSelections;
using x11::Selection;
using x11::XSession;

// A window manager answers an activation request within a few frames; a window that is gone or
// refused stays refused.
constexpr std::chrono::milliseconds kActivateDeadline{2000};

// The accessibility bus for the focus and the session's key sender for keys; the X server names
// the active window, its process and its class. In an X11 session the clipboard protocol is the
// first way to capture, since it reaches every program that copies, and the selection read over
// the bus is offered for comparison (the capture benchmark); the sender decides otherwise where
// a simulated copy needs the user's consent (the portal's keyboard).
class X11Desktop final : public atspi::AccessibilityDesktop {
 public:
  X11Desktop(std::shared_ptr<KeySender> keys, std::string current_desktop)
      : AccessibilityDesktop(std::move(current_desktop)),
        x_(XSession::shared()),
        keys_(std::move(keys)) {}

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

  std::optional<std::string> paste_blocked() override { return keys_->paste_blocked(); }
  bool paste_needs_consent() override { return keys_->paste_needs_consent(); }

  bool accessibility_capture_first() const override { return keys_->accessibility_capture_first(); }

  Status activate_window(std::uint64_t window) override {
    if (!x_.connected()) return make_error("无法连接桌面。");
    if (!x_.activate_window(static_cast<unsigned long>(window), kActivateDeadline)) {
      return make_error("原文所在的窗口已关闭或无法激活。");
    }
    return {};
  }

 protected:
  bool can_send_keys() override { return keys_->can_send_keys(); }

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

  // On an X server every focus is an X window with a class, and without an active window there
  // is no focus to send keys into; the class check is this road's terminal check. Where the keys
  // reach Wayland applications too (the portal's keyboard), the X server names only XWayland
  // windows: a Wayland-native window in front leaves no active X window, and a focus that
  // neither the X server nor the accessibility bus names cannot be told from a terminal.
  bool window_system_names_focus() override {
    return !keys_->reaches_wayland_windows() || x_.active_window().has_value();
  }

  Status press_with_control(std::uint32_t keysym) override {
    return keys_->press_with_control(keysym);
  }

 private:
  static bool is_terminal(const x11::ActiveWindow& window) {
    return is_terminal_window_class(window.instance, window.window_class) ||
           (window.pid && is_terminal_process(*window.pid));
  }

  XSession& x_;
  std::shared_ptr<KeySender> keys_;
};

}  // namespace

std::shared_ptr<Desktop> make_x11_desktop(std::shared_ptr<KeySender> keys,
                                          std::string current_desktop) {
  return std::make_shared<X11Desktop>(keys ? std::move(keys) : make_xtest_key_sender(),
                                      std::move(current_desktop));
}

void store_clipboard_for_exit() { GtkSelections::store_for_exit(); }

}  // namespace tessivo
