// A person's keyboard for tests in a headless KWin session. KWin 5.27 has no virtual-keyboard
// protocol and its virtual output has no input devices, so no window gets the keyboard focus
// until keys arrive; this program sends them through KWin's fake-input protocol, which KWin
// offers only to a program named by a desktop entry (scripts/lib/session-kde.sh writes it
// before KWin starts). KWin maps the evdev key codes through the session's own keymap ("us").
//
// Reads one command per line on standard input and answers "ok" or "error: …" on standard
// output; the first line is "ready" once KWin accepted the keyboard:
//   chord ctrl+alt+j     presses the modifiers, the key, and releases them in reverse order
//   type some text       types the text (lower-case letters, digits, space and "\n")
//   shot FILE            saves the screen as a PNG file through KWin's screenshot interface,
//                        which KWin also grants only to programs its desktop entries name
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake-input-client-protocol.h"

namespace {

constexpr auto kKeyGap = std::chrono::milliseconds(20);

struct Globals {
  org_kde_kwin_fake_input* fake_input = nullptr;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
    globals->fake_input = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
  }
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

const std::map<std::string, uint32_t>& named_keys() {
  static const std::map<std::string, uint32_t> keys = {
      {"ctrl", KEY_LEFTCTRL}, {"control", KEY_LEFTCTRL}, {"alt", KEY_LEFTALT},
      {"shift", KEY_LEFTSHIFT}, {"super", KEY_LEFTMETA}, {"escape", KEY_ESC},
      {"return", KEY_ENTER}, {"enter", KEY_ENTER}, {"tab", KEY_TAB}, {"space", KEY_SPACE},
      {"backspace", KEY_BACKSPACE}, {"home", KEY_HOME}, {"end", KEY_END}};
  return keys;
}

// The evdev code of a key name or a single character, 0 when unknown.
uint32_t key_code(const std::string& name) {
  static const char* const rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const uint32_t row_starts[] = {KEY_Q, KEY_A, KEY_Z};
  if (auto it = named_keys().find(name); it != named_keys().end()) return it->second;
  if (name.size() != 1) return 0;
  char c = name[0];
  for (int row = 0; row < 3; ++row) {
    if (const char* at = std::strchr(rows[row], c); at && c) {
      return row_starts[row] + static_cast<uint32_t>(at - rows[row]);
    }
  }
  if (c >= '1' && c <= '9') return KEY_1 + static_cast<uint32_t>(c - '1');
  if (c == '0') return KEY_0;
  if (c == ' ') return KEY_SPACE;
  if (c == '\n') return KEY_ENTER;
  return 0;
}

class Keyboard {
 public:
  Keyboard(wl_display* display, org_kde_kwin_fake_input* fake_input)
      : display_(display), fake_input_(fake_input) {}

  bool key(uint32_t code, bool pressed) {
    org_kde_kwin_fake_input_keyboard_key(fake_input_, code, pressed ? 1 : 0);
    if (wl_display_roundtrip(display_) < 0) return false;
    std::this_thread::sleep_for(kKeyGap);
    return true;
  }

  std::string chord(const std::string& combination) {
    std::vector<uint32_t> codes;
    std::stringstream parts(combination);
    std::string part;
    while (std::getline(parts, part, '+')) {
      uint32_t code = key_code(part);
      if (code == 0) return "error: unknown key " + part;
      codes.push_back(code);
    }
    for (uint32_t code : codes) {
      if (!key(code, true)) return "error: the compositor went away";
    }
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
      if (!key(*it, false)) return "error: the compositor went away";
    }
    return "ok";
  }

  std::string type(const std::string& text) {
    for (char c : text) {
      uint32_t code = key_code(std::string(1, c));
      if (code == 0) return std::string("error: cannot type ") + c;
      if (!key(code, true) || !key(code, false)) return "error: the compositor went away";
    }
    return "ok";
  }

 private:
  wl_display* display_;
  org_kde_kwin_fake_input* fake_input_;
};

// KWin writes the picture raw into a pipe: 32-bit pixels, blue first (Qt's ARGB32 formats on a
// little-endian machine), with the size and row length in the call's answer.
std::string screenshot(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return "error: no pipe";
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    close(fds[0]);
    close(fds[1]);
    std::string message = std::string("error: ") + error->message;
    g_error_free(error);
    return message;
  }
  GUnixFDList* fd_list = g_unix_fd_list_new_from_array(&fds[1], 1);  // takes the write end
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
      "CaptureActiveScreen", g_variant_new("(a{sv}h)", &options, 0), G_VARIANT_TYPE("(a{sv})"),
      G_DBUS_CALL_FLAGS_NONE, 20000, fd_list, nullptr, nullptr, &error);
  g_object_unref(fd_list);
  g_object_unref(bus);
  if (!reply) {
    close(fds[0]);
    std::string message = std::string("error: ") + error->message;
    g_error_free(error);
    return message;
  }
  GVariant* results = g_variant_get_child_value(reply, 0);
  guint32 width = 0, height = 0, stride = 0;
  g_variant_lookup(results, "width", "u", &width);
  g_variant_lookup(results, "height", "u", &height);
  g_variant_lookup(results, "stride", "u", &stride);
  g_variant_unref(results);
  g_variant_unref(reply);
  std::string raw;
  char buffer[65536];
  ssize_t got;
  while ((got = read(fds[0], buffer, sizeof buffer)) > 0) raw.append(buffer, static_cast<size_t>(got));
  close(fds[0]);
  if (width == 0 || height == 0 || raw.size() < static_cast<size_t>(stride) * height) {
    return "error: KWin sent no picture";
  }
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(width),
                                      static_cast<int>(height));
  const int row_length = gdk_pixbuf_get_rowstride(picture);
  guchar* pixels = gdk_pixbuf_get_pixels(picture);
  for (guint32 y = 0; y < height; ++y) {
    for (guint32 x = 0; x < width; ++x) {
      const auto* from = reinterpret_cast<const guchar*>(raw.data()) + y * stride + x * 4;
      guchar* to = pixels + y * row_length + x * 3;
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
    }
  }
  const bool saved = gdk_pixbuf_save(picture, path.c_str(), "png", &error, nullptr);
  g_object_unref(picture);
  if (!saved) {
    std::string message = std::string("error: ") + error->message;
    g_error_free(error);
    return message;
  }
  return "ok";
}

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::cout << "error: no Wayland display" << std::endl;
    return 1;
  }
  Globals globals;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &globals);
  wl_display_roundtrip(display);
  if (!globals.fake_input) {
    // KWin hides the protocol from programs its desktop entries do not name.
    std::cout << "error: the compositor offers no fake input to this program" << std::endl;
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(globals.fake_input, "Tessivo tests",
                                       "types the keys of end-to-end tests");
  wl_display_roundtrip(display);
  Keyboard keyboard(display, globals.fake_input);
  std::cout << "ready" << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::string command = line.substr(0, line.find(' '));
    std::string argument = line.size() > command.size() ? line.substr(command.size() + 1) : "";
    if (command == "chord") {
      std::cout << keyboard.chord(argument) << std::endl;
    } else if (command == "type") {
      std::cout << keyboard.type(argument) << std::endl;
    } else if (command == "shot") {
      std::cout << screenshot(argument) << std::endl;
    } else {
      std::cout << "error: unknown command " << command << std::endl;
    }
  }
  org_kde_kwin_fake_input_destroy(globals.fake_input);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return 0;
}
