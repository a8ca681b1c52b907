#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"

namespace tessivo {

// How a desktop backend presses Control+C and Control+V for the user. The backend keeps what it
// shares with every way of sending keys (the focus, the terminal check, the clipboard); the
// sender is the part that differs between sessions: XTest on an X server, the desktop portal's
// RemoteDesktop keyboard where the compositor lets keys reach Wayland applications only that
// way (GNOME, KDE).
class KeySender {
 public:
  virtual ~KeySender() = default;

  // Whether this session lets Tessivo press keys at all. A sender that asks the user for consent
  // answers true: the question comes with the first key.
  virtual bool can_send_keys() = 0;
  // Presses Control with `keysym` and releases both. Keysyms are the X protocol's numbers, which
  // XTest, xkbcommon and the portal share. Errors are finished texts.
  virtual Status press_with_control(std::uint32_t keysym) = 0;
  // Why an automatic paste cannot happen now, in the words the user reads, with how to allow it;
  // nothing when it can (see Desktop::paste_blocked).
  virtual std::optional<std::string> paste_blocked() { return std::nullopt; }
  // Whether reading the selection over the accessibility bus comes before a simulated copy
  // (see Desktop::accessibility_capture_first).
  virtual bool accessibility_capture_first() const { return false; }
  // Whether the next paste_blocked() will ask the user first (see Desktop::paste_needs_consent).
  virtual bool paste_needs_consent() { return false; }
  // Whether the keys reach windows the X server does not know (Wayland applications), so that
  // the X server's active window no longer names every focus.
  virtual bool reaches_wayland_windows() const { return false; }
};

}  // namespace tessivo
