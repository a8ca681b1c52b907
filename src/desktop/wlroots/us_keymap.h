#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <xkbcommon/xkbcommon.h>

namespace tessivo::wayland_desktop {

// The keymap our virtual keyboard uploads: a full "us" layout compiled by xkbcommon. A keymap of
// our own makes Control+C the same keys whatever layout the user types with, and a full one is
// needed because GTK 3 ignores Control chords from a keymap that lists one keysym per key.
class UsKeymap {
 public:
  static std::optional<UsKeymap> compile();
  ~UsKeymap();
  UsKeymap(UsKeymap&& other) noexcept;
  UsKeymap& operator=(UsKeymap&&) = delete;
  UsKeymap(const UsKeymap&) = delete;

  // The keymap in the text form the compositor expects (XKB v1, terminated by a NUL).
  const std::string& text() const { return text_; }

  // The modifier mask of a named modifier ("Control", "Shift", "Mod1" for Alt, "Mod4" for Super).
  std::uint32_t mask(const char* modifier) const;

  // The evdev key code (XKB key code minus 8) that yields `keysym`, and whether Shift is needed
  // for it; none when no key of the layout yields it.
  struct Key {
    std::uint32_t evdev_code;
    bool shift;
  };
  std::optional<Key> key_for(xkb_keysym_t keysym) const;

 private:
  UsKeymap(xkb_context* context, xkb_keymap* keymap, std::string text);
  xkb_context* context_;
  xkb_keymap* keymap_;
  std::string text_;
};

}  // namespace tessivo::wayland_desktop
