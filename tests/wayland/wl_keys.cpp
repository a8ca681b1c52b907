// A person's keyboard for tests in a headless sway session: a virtual keyboard with a full "us"
// keymap that stays plugged in while the test runs (a headless compositor gives no window the
// keyboard focus until a keyboard exists). Reads one command per line on standard input and
// answers "ok" or "error: …" on standard output:
//   chord ctrl+alt+j     presses the modifiers, the key, and releases them
//   type some text       types the text (ASCII that the "us" layout has; "\n" is Return)
//   copy MIME FILE …     puts the files on the clipboard, one target each, as a program that
//                        copied an image with its description would (served while this runs)
#include <xkbcommon/xkbcommon.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/wlroots/wlr_seat.h"

using tessivo::wayland_desktop::WlrSeat;

namespace {

std::string chord(WlrSeat& seat, const std::string& combination) {
  static const std::map<std::string, std::string> modifiers = {
      {"ctrl", "Control"}, {"control", "Control"}, {"alt", "Mod1"},
      {"shift", "Shift"},  {"super", "Mod4"}};
  std::vector<std::string> held;
  std::stringstream parts(combination);
  std::string part;
  std::string key;
  while (std::getline(parts, part, '+')) {
    if (auto found = modifiers.find(part); found != modifiers.end()) {
      held.push_back(found->second);
    } else {
      key = part;
    }
  }
  const xkb_keysym_t keysym = xkb_keysym_from_name(key.c_str(), XKB_KEYSYM_NO_FLAGS);
  if (keysym == XKB_KEY_NoSymbol) return "error: unknown key " + key;
  auto pressed = seat.press(held, keysym);
  return pressed ? "ok" : "error: " + pressed.error();
}

std::string type(WlrSeat& seat, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      c = '\n';
      ++i;
    }
    const xkb_keysym_t keysym =
        c == '\n' ? XKB_KEY_Return : xkb_utf32_to_keysym(static_cast<unsigned char>(c));
    if (auto pressed = seat.press({}, keysym); !pressed) return "error: " + pressed.error();
  }
  return "ok";
}

std::string copy(WlrSeat& seat, const std::string& arguments) {
  std::stringstream words(arguments);
  tessivo::wayland_desktop::SelectionContents contents;
  std::string mime;
  std::string file;
  while (words >> mime >> file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return "error: cannot read " + file;
    contents.targets.push_back({mime, std::string(std::istreambuf_iterator<char>(in), {})});
  }
  auto written = seat.write(tessivo::wayland_desktop::SelectionKind::Clipboard, std::move(contents));
  return written ? "ok" : "error: " + written.error();
}

}  // namespace

int main() {
  auto seat = WlrSeat::connect();
  if (!seat || !seat.value()->has_virtual_keyboard()) {
    std::cout << "error: no virtual keyboard" << std::endl;
    return 1;
  }
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (verb == "chord") {
      std::cout << chord(*seat.value(), rest) << std::endl;
    } else if (verb == "copy") {
      std::cout << copy(*seat.value(), rest) << std::endl;
    } else if (verb == "type") {
      std::cout << type(*seat.value(), rest) << std::endl;
    } else {
      std::cout << "error: unknown command " << verb << std::endl;
    }
  }
  return 0;
}
