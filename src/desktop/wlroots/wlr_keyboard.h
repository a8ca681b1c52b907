#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "desktop/wlroots/us_keymap.h"
#include "desktop/wlroots/wlr_link.h"

struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace tessivo::wayland_desktop {

// A virtual keyboard (zwp_virtual_keyboard_manager_v1) with our own "us" keymap, so that a key is
// found whatever layout the user has. Lives on the seat's Wayland thread.
class WlrKeyboard {
 public:
  // Takes `manager` over and creates the keyboard for `seat`; no keyboard (available() false)
  // when the keymap cannot be made or handed over. The compositor passes a new keymap to the
  // focused client, which drops keys that arrive before it has compiled it: presses wait until
  // `settle` after the upload.
  WlrKeyboard(WlrLink& link, zwp_virtual_keyboard_manager_v1* manager, wl_seat* seat,
              std::chrono::milliseconds settle);
  ~WlrKeyboard();
  WlrKeyboard(const WlrKeyboard&) = delete;
  WlrKeyboard& operator=(const WlrKeyboard&) = delete;

  bool available() const { return keyboard_ != nullptr; }

  // Presses and releases `keysym` (and Shift when the layout needs it) with the modifiers in
  // `modifiers` ("Control", "Mod1" …) explicitly down, whatever keys the user is holding.
  // `go_ahead` is asked last, just before the first key goes out: false sends nothing.
  Status press(const std::vector<std::string>& modifiers, std::uint32_t keysym,
               const std::function<bool()>& go_ahead);

 private:
  WlrLink& link_;
  zwp_virtual_keyboard_manager_v1* manager_;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  std::optional<UsKeymap> keymap_;
  std::chrono::steady_clock::time_point settled_;
};

}  // namespace tessivo::wayland_desktop
