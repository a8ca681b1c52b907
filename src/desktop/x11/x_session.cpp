#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

#include "desktop/x11/x_session.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tessivo::x11 {
namespace {

// The error handler is process-wide in Xlib. Ours answers only for Tessivo's private display
// and hands everything else to the handler that was there before (GTK's).
std::atomic<Display*> g_private_display{nullptr};
XErrorHandler g_previous_handler = nullptr;
thread_local bool t_error_seen = false;

int on_x_error(Display* display, XErrorEvent* event) {
  if (display == g_private_display.load()) {
    t_error_seen = true;
    return 0;
  }
  return g_previous_handler ? g_previous_handler(display, event) : 0;
}

struct XFreeDeleter {
  void operator()(void* data) const {
    if (data) XFree(data);
  }
};

std::optional<Window> window_property(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* raw = nullptr;
  const int status = XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type,
                                        &format, &count, &remaining, &raw);
  std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
  if (status != Success || type != XA_WINDOW || format != 32 || count != 1 || !data) {
    return std::nullopt;
  }
  const Window value = static_cast<Window>(*reinterpret_cast<unsigned long*>(data.get()));
  if (value == None) return std::nullopt;
  return value;
}

std::optional<std::int32_t> window_pid(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* raw = nullptr;
  const Atom property = XInternAtom(display, "_NET_WM_PID", False);
  const int status = XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL,
                                        &type, &format, &count, &remaining, &raw);
  std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
  if (status != Success || type != XA_CARDINAL || format != 32 || count != 1 || !data) {
    return std::nullopt;
  }
  const auto pid = *reinterpret_cast<unsigned long*>(data.get());
  if (pid == 0 || pid > 0x7fffffff) return std::nullopt;
  return static_cast<std::int32_t>(pid);
}

}  // namespace

std::vector<unsigned char> modifiers_to_press_back(const std::vector<unsigned char>& held_before,
                                                   const std::set<unsigned char>& modifiers,
                                                   const std::set<unsigned char>& physically_down) {
  std::vector<unsigned char> again;
  for (unsigned char code : held_before) {
    if (modifiers.count(code) && physically_down.count(code)) again.push_back(code);
  }
  return again;
}

void XDisplayDeleter::operator()(_XDisplay* display) const {
  if (display) XCloseDisplay(display);
}

XSession& XSession::shared() {
  static XSession* session = new XSession();  // lives as long as the process
  return *session;
}

XSession::XSession() : display_(XOpenDisplay(nullptr)) {
  if (!display_) return;
  g_private_display = display_.get();
  g_previous_handler = XSetErrorHandler(on_x_error);
}

bool XSession::has_xtest() {
  std::lock_guard lock(mutex_);
  if (!display_) return false;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  return XTestQueryExtension(display_.get(), &event_base, &error_base, &major, &minor) == True;
}

std::optional<ActiveWindow> XSession::class_of(unsigned long window) {
  XClassHint hint{};
  if (XGetClassHint(display_.get(), window, &hint) == 0) return std::nullopt;
  std::unique_ptr<char, XFreeDeleter> instance(hint.res_name);
  std::unique_ptr<char, XFreeDeleter> window_class(hint.res_class);
  return ActiveWindow{instance ? instance.get() : "", window_class ? window_class.get() : "",
                      window, window_pid(display_.get(), window)};
}

std::optional<ActiveWindow> XSession::active_window() {
  std::lock_guard lock(mutex_);
  if (!display_) return std::nullopt;
  Display* display = display_.get();
  t_error_seen = false;

  const Window root = DefaultRootWindow(display);
  const Atom active_atom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  std::optional<ActiveWindow> found;
  if (auto active = window_property(display, root, active_atom)) found = class_of(*active);

  if (!found && !t_error_seen) {
    // Without an EWMH window manager the focus window (or one of its ancestors) is the
    // application's top-level window.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    for (int depth = 0; focus != None && focus != PointerRoot && focus != root && depth < 32;
         ++depth) {
      found = class_of(focus);
      if (found || t_error_seen) break;
      Window parent = None, root_return = None;
      Window* children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(display, focus, &root_return, &parent, &children, &count) == 0) break;
      if (children) XFree(children);
      focus = parent;
    }
  }
  XSync(display, False);
  if (t_error_seen) return std::nullopt;
  return found;
}

bool XSession::is_key_down(unsigned long keysym) {
  std::lock_guard lock(mutex_);
  if (!display_) return false;
  const KeyCode code = XKeysymToKeycode(display_.get(), keysym);
  if (code == 0) return false;
  char keys[32] = {};
  XQueryKeymap(display_.get(), keys);
  return (keys[code / 8] >> (code % 8)) & 1;
}

Status XSession::press_with_control(unsigned long keysym, std::chrono::milliseconds pause) {
  std::lock_guard lock(mutex_);
  if (!display_) return make_error("无法创建键盘事件。");
  Display* display = display_.get();
  const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  const KeyCode key = XKeysymToKeycode(display, keysym);
  if (control == 0 || key == 0) return make_error("无法创建按键事件。");

  // The shortcut that started the run is usually still held: its key's passive grab would send
  // our Control+C back to Tessivo, and a held Alt would turn it into Control+Alt+C. Every key
  // still down is let go first; only the modifiers are pressed again afterwards, so that the
  // keyboard matches what the user is physically holding.
  char keys[32] = {};
  XQueryKeymap(display, keys);
  std::vector<KeyCode> held;
  for (int code = 8; code < 256; ++code) {
    if ((keys[code / 8] >> (code % 8)) & 1) held.push_back(static_cast<KeyCode>(code));
  }
  std::set<KeyCode> modifiers;
  if (XModifierKeymap* map = XGetModifierMapping(display)) {
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
      if (map->modifiermap[i] != 0) modifiers.insert(map->modifiermap[i]);
    }
    XFreeModifiermap(map);
  }

  for (KeyCode code : held) XTestFakeKeyEvent(display, code, False, CurrentTime);
  XTestFakeKeyEvent(display, control, True, CurrentTime);
  XTestFakeKeyEvent(display, key, True, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(pause);
  XTestFakeKeyEvent(display, key, False, CurrentTime);
  XTestFakeKeyEvent(display, control, False, CurrentTime);
  XSync(display, False);
  // Asked again only now: the user may have let go of Alt while the chord was down.
  for (KeyCode code : modifiers_to_press_back(held, modifiers, physically_down_locked())) {
    XTestFakeKeyEvent(display, code, True, CurrentTime);
  }
  XSync(display, False);
  return {};
}

std::set<unsigned char> XSession::physically_down() {
  std::lock_guard lock(mutex_);
  if (!display_) return {};
  return physically_down_locked();
}

std::set<unsigned char> XSession::physically_down_locked() {
  // The server's own key map (XQueryKeymap) mixes simulated presses with real ones, and after
  // our own releases it says "up" for a key the user still holds. Each keyboard device keeps its
  // own state, so the real keyboards answer what the user holds; the XTest device, which carries
  // every simulated key (ours and other programs'), is left out.
  std::set<unsigned char> down;
  Display* display = display_.get();
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return down;
  t_error_seen = false;
  int count = 0;
  XDeviceInfo* devices = XListInputDevices(display, &count);
  for (int i = 0; devices && i < count; ++i) {
    const XDeviceInfo& info = devices[i];
    if (info.use != IsXExtensionKeyboard) continue;
    if (info.name && std::strstr(info.name, "XTEST")) continue;
    XDevice* device = XOpenDevice(display, info.id);
    if (!device) continue;
    if (XDeviceState* state = XQueryDeviceState(display, device)) {
      auto* item = state->data;
      for (int c = 0; c < state->num_classes; ++c) {
        if (item->c_class == KeyClass) {
          const auto* keys = reinterpret_cast<XKeyState*>(item);
          for (int code = 0; code < std::min<int>(keys->num_keys, 256); ++code) {
            if ((keys->keys[code / 8] >> (code % 8)) & 1) down.insert(static_cast<unsigned char>(code));
          }
        }
        item = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(item) + item->length);
      }
      XFreeDeviceState(state);
    }
    XCloseDevice(display, device);
  }
  if (devices) XFreeDeviceList(devices);
  XSync(display, False);
  if (t_error_seen) return {};
  return down;
}

bool XSession::activate_window(unsigned long window, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  {
    std::lock_guard lock(mutex_);
    if (!display_ || window == 0) return false;
    Display* display = display_.get();
    t_error_seen = false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    // Source 2: the request comes from a pager-like tool acting for the user, which window
    // managers honour without focus-stealing prevention.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
    if (t_error_seen) return false;
  }
  while (std::chrono::steady_clock::now() < until) {
    if (auto active = active_window(); active && active->id == window) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace tessivo::x11
