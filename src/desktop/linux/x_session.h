#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"

// Xlib's own name for a connection. Its header is kept out of this one because it defines
// a macro named Status, which would rewrite Tessivo's Status type.
struct _XDisplay;

namespace tessivo::linux_desktop {

struct XDisplayDeleter {
  void operator()(_XDisplay* display) const;
};
using XDisplayPtr = std::unique_ptr<_XDisplay, XDisplayDeleter>;

// The WM_CLASS of the window that has the input focus.
struct ActiveWindow {
  std::string instance;
  std::string window_class;
};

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

  // Releases every key that is still down, presses Control with `key` (a keysym), pauses,
  // releases both, and presses the modifiers that were held back down. Errors are the finished
  // texts for a key that has no keycode.
  Status press_with_control(unsigned long keysym, std::chrono::milliseconds pause);

  // True when the server reports the key of `keysym` as down.
  bool is_key_down(unsigned long keysym);

 private:
  XSession();

  std::optional<ActiveWindow> class_of(unsigned long window);

  std::mutex mutex_;
  XDisplayPtr display_;
};

}  // namespace tessivo::linux_desktop
