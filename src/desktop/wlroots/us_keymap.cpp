/*
 * Compiles a fixed "us" keymap, keeps its text form for upload and looks up which key yields a
 * keysym. The object owns one reference each to the xkb context and keymap, and compile() is the
 * way to get one, so a failure there leaves no half-built object.
 */
#include "desktop/wlroots/us_keymap.h"

#include <cstdlib>

namespace tessivo::wayland_desktop {

std::optional<UsKeymap> UsKeymap::compile() {
  // The flag keeps the XKB_DEFAULT_* environment variables from changing the names given below.
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (!context) return std::nullopt;
  const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) {
    xkb_context_unref(context);
    return std::nullopt;
  }
  char* raw = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  std::string text = raw ? raw : "";
  std::free(raw);
  if (text.empty()) {
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return std::nullopt;
  }
  return UsKeymap(context, keymap, std::move(text));
}

UsKeymap::UsKeymap(xkb_context* context, xkb_keymap* keymap, std::string text)
    : context_(context), keymap_(keymap), text_(std::move(text)) {}

UsKeymap::UsKeymap(UsKeymap&& other) noexcept
    : context_(other.context_), keymap_(other.keymap_), text_(std::move(other.text_)) {
  // The destructor of the moved-from object still runs, and would release the same references
  // again if they were left in place.
  other.context_ = nullptr;
  other.keymap_ = nullptr;
}

UsKeymap::~UsKeymap() {
  if (keymap_) xkb_keymap_unref(keymap_);
  if (context_) xkb_context_unref(context_);
}

std::uint32_t UsKeymap::mask(const char* modifier) const {
  const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap_, modifier);
  // The index becomes a bit: Control, at index 2, gives 4. An unknown name gives 0, which adds
  // nothing to a combined mask.
  return index == XKB_MOD_INVALID ? 0 : (1u << index);
}

std::optional<UsKeymap::Key> UsKeymap::key_for(xkb_keysym_t keysym) const {
  // Level 0 is the plain key, level 1 the shifted one in the "us" layout; a keysym found on
  // level 0 of any key wins over a shifted one, so "1" is never typed as Shift+1.
  for (xkb_level_index_t level = 0; level < 2; ++level) {
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_); code <= xkb_keymap_max_keycode(keymap_);
         ++code) {
      // Codes below 8 have no evdev counterpart, and the unsigned subtraction would wrap around.
      if (code < 8) continue;
      const xkb_keysym_t* syms = nullptr;
      const int count = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, level, &syms);
      for (int i = 0; i < count; ++i) {
        // For example, "c" is on XKB code 54 at level 0 and gives {46, false}; "C" is found on the
        // same key at level 1 and gives {46, true}.
        if (syms[i] == keysym) return Key{code - 8, level == 1};
      }
    }
  }
  return std::nullopt;
}

}  // namespace tessivo::wayland_desktop
