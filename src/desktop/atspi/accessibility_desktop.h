#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/desktop.h"
#include "desktop/atspi/focus_tracker.h"

namespace tessivo::atspi {

// What every Linux desktop backend shares, whatever its window system: the focus as the
// accessibility bus reports it, trust as "keys can be sent and the bus is on", the desktop's
// accessibility settings, the selection read over the bus, and the rule that Control+C and
// Control+V never go to a terminal, nor to a focus that cannot be told from one. A backend says how it sends keys and what its window system
// knows of the focused window; the clipboard is wholly its own.
class AccessibilityDesktop : public Desktop {
 public:
  // Starts the focus listener: main thread, GTK initialised. `current_desktop` is the session's
  // XDG_CURRENT_DESKTOP, whose settings program is tried first.
  explicit AccessibilityDesktop(std::string current_desktop);

  bool is_trusted() override;
  bool request_trust() override;
  Status open_accessibility_settings() override;
  FocusedTarget focused_target() override;
  Status simulate_command_key(std::string_view key) override;
  Result<std::string> read_selection_through_accessibility() override;
  std::optional<bool> field_shows_paste(std::string_view pasted) override;

 protected:
  // Whether the session lets this program simulate key presses at all.
  virtual bool can_send_keys() = 0;
  // Adds to what the accessibility bus reported what the window system knows of the focused
  // window: at least whether it is a terminal, since many terminals publish nothing on the bus.
  virtual void add_window_facts(FocusedTarget& target) = 0;
  // Whether the window that has the keyboard focus is a terminal, by the window system's names.
  virtual bool focused_window_is_terminal() = 0;
  // Whether the window system names the window that has the keyboard focus (and so answered
  // focused_window_is_terminal() for it). Where it does not, a focus the accessibility bus names
  // nothing of is taken for a terminal.
  virtual bool window_system_names_focus() = 0;
  // Presses Control with `keysym` and releases both. Keysyms are the X protocol's numbers,
  // which XTest and xkbcommon share.
  virtual Status press_with_control(std::uint32_t keysym) = 0;

 private:
  std::shared_ptr<FocusTracker> focus_;
  std::string current_desktop_;
};

}  // namespace tessivo::atspi
