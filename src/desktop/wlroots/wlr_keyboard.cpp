#include "desktop/wlroots/wlr_keyboard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace tessivo::wayland_desktop {
namespace {

using Clock = std::chrono::steady_clock;

// Evdev codes of the keys pressed alongside the modifier state, for clients that watch keys.
constexpr std::uint32_t kLeftShift = 42;
constexpr std::uint32_t kLeftControl = 29;
constexpr std::uint32_t kLeftAlt = 56;
constexpr std::uint32_t kLeftMeta = 125;

// Hands the keymap to the compositor through a sealed memory file.
bool upload_keymap(zwp_virtual_keyboard_v1* keyboard, const std::string& keymap) {
  const int fd = memfd_create("tessivo-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return false;
  const std::size_t size = keymap.size() + 1;  // with the terminating NUL
  bool ok = write(fd, keymap.c_str(), size) == static_cast<ssize_t>(size);
  if (ok) {
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(size));
  }
  close(fd);
  return ok;
}

std::uint32_t now_ms() {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

}  // namespace

WlrKeyboard::WlrKeyboard(WlrLink& link, zwp_virtual_keyboard_manager_v1* manager, wl_seat* seat,
                         std::chrono::milliseconds settle)
    : link_(link), manager_(manager) {
  if (auto compiled = UsKeymap::compile()) keymap_.emplace(std::move(*compiled));
  if (!keymap_) return;
  keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat);
  if (!upload_keymap(keyboard_, keymap_->text())) {
    zwp_virtual_keyboard_v1_destroy(keyboard_);
    keyboard_ = nullptr;
  }
  settled_ = Clock::now() + settle;
}

WlrKeyboard::~WlrKeyboard() {
  if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
  zwp_virtual_keyboard_manager_v1_destroy(manager_);
}

Status WlrKeyboard::press(const std::vector<std::string>& modifiers, std::uint32_t keysym,
                          const std::function<bool()>& go_ahead) {
  if (!keyboard_ || !keymap_ || link_.broken) return make_error("无法创建键盘事件。");
  auto key = keymap_->key_for(keysym);
  if (!key) return make_error("无法创建按键事件。");

  std::uint32_t mask = 0;
  std::vector<std::uint32_t> held;
  for (const auto& name : modifiers) {
    const std::uint32_t bit = keymap_->mask(name.c_str());
    if (bit == 0) return make_error("无法创建按键事件。");
    mask |= bit;
    if (name == "Control") held.push_back(kLeftControl);
    if (name == "Shift") held.push_back(kLeftShift);
    if (name == "Mod1") held.push_back(kLeftAlt);
    if (name == "Mod4") held.push_back(kLeftMeta);
  }
  if (key->shift && std::find(held.begin(), held.end(), kLeftShift) == held.end()) {
    mask |= keymap_->mask("Shift");
    held.push_back(kLeftShift);
  }
  if (Clock::now() < settled_) std::this_thread::sleep_until(settled_);
  // The caller may have given up while the keymap settled or the press waited its turn.
  if (!go_ahead()) return make_error("无法创建按键事件。");

  // The modifier keys go down first and the state says exactly which are held, so that a
  // modifier the user still holds for the shortcut does not turn Control+C into another chord.
  for (auto code : held) {
    zwp_virtual_keyboard_v1_key(keyboard_, now_ms(), code, WL_KEYBOARD_KEY_STATE_PRESSED);
  }
  zwp_virtual_keyboard_v1_modifiers(keyboard_, mask, 0, 0, 0);
  zwp_virtual_keyboard_v1_key(keyboard_, now_ms(), key->evdev_code, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_key(keyboard_, now_ms(), key->evdev_code, WL_KEYBOARD_KEY_STATE_RELEASED);
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    zwp_virtual_keyboard_v1_key(keyboard_, now_ms(), *it, WL_KEYBOARD_KEY_STATE_RELEASED);
  }
  zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
  if (!link_.roundtrip()) return make_error("无法创建键盘事件。");
  return {};
}

}  // namespace tessivo::wayland_desktop
