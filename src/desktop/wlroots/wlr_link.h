#pragma once

#include <wayland-client.h>

namespace tessivo::wayland_desktop {

// The seat's connection to the compositor as the clipboard and the keyboard use it on the
// Wayland thread. Once a request fails the connection is broken for good: the compositor went
// away, and every later call answers with an error instead of touching it again.
struct WlrLink {
  wl_display* display = nullptr;
  bool broken = false;

  // Waits until the compositor has handled every request sent so far; false (and broken from
  // then on) when the connection failed.
  bool roundtrip() {
    if (broken) return false;
    if (wl_display_roundtrip(display) < 0) broken = true;
    return !broken;
  }
};

}  // namespace tessivo::wayland_desktop
