#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/result.h"

// Xlib's own name for a connection. Its header is kept out of this one because it defines
// a macro named Status, which would rewrite Tessivo's Status type.
struct _XDisplay;

namespace tessivo::x11 {

struct XDisplayDeleter {
  void operator()(_XDisplay* display) const;
};
using XDisplayPtr = std::unique_ptr<_XDisplay, XDisplayDeleter>;

// The top-level window that has the input focus: its id, WM_CLASS and, when it says,
// the process that owns it (_NET_WM_PID).
struct ActiveWindow {
  std::string instance;
  std::string window_class;
  unsigned long id = 0;
  std::optional<std::int32_t> pid;
};

// The modifiers to press back after a simulated chord: those that were held when it started
// and that a keyboard other than the simulated one still holds now. A key the user let go of
// during the chord stays up; pressing it again would leave it logically down with nobody
// holding it.
std::vector<unsigned char> modifiers_to_press_back(const std::vector<unsigned char>& held_before,
                                                   const std::set<unsigned char>& modifiers,
                                                   const std::set<unsigned char>& physically_down);

// Tessivo's own connection to the X server, apart from the one GTK uses, so that worker threads
// can press keys and look at the active window without touching GTK. Every use takes the lock;
// X errors on this connection (a window that vanished between two requests) are caught and
// turn into "no answer" instead of reaching GTK's handler.
class XSession {
 public:
  // The process-wide session. The first call installs the error handler and must come from
  // the main thread, after GTK has opened its display.
  static XSession& shared();

  bool connected() const { return display_ != nullptr; }
  bool has_xtest();

  // The window the window manager calls active (_NET_ACTIVE_WINDOW), else the focus window
  // and its ancestors, up to the first one with a WM_CLASS.
  std::optional<ActiveWindow> active_window();

  // Asks the window manager to give `window` the focus (_NET_ACTIVE_WINDOW, as a pager asks)
  // and waits up to `deadline` until it is the active window; false when it did not become so.
  bool activate_window(unsigned long window, std::chrono::milliseconds deadline);

  // Releases every key that is still down, presses Control with `key` (a keysym), pauses,
  // releases both, and presses back the modifiers that were held and that a real keyboard
  // still holds (see modifiers_to_press_back). Errors are the finished texts for a key that
  // has no keycode.
  Status press_with_control(unsigned long keysym, std::chrono::milliseconds pause);

  // The keys that keyboards other than the simulated (XTest) one hold down right now.
  std::set<unsigned char> physically_down();

  // True when the server reports the key of `keysym` as down.
  bool is_key_down(unsigned long keysym);

 private:
  XSession();

  std::optional<ActiveWindow> class_of(unsigned long window);
  std::set<unsigned char> physically_down_locked();

  std::mutex mutex_;
  XDisplayPtr display_;
};

}  // namespace tessivo::x11
