/*
 * Asks the X server about windows over one connection, opened by the constructor and closed by the
 * destructor. The querying methods hand that connection to Xlib unchecked, so connected() must
 * hold before they are called. Property readers follow one pattern: request a typed property,
 * accept it on Success with data, copy the values out and free Xlib's buffer. Title searches walk
 * the window tree down from the root.
 */
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstring>

#include "x_probe.h"

namespace tessivo::testing {
namespace {

// Xlib error handlers get no user pointer, so the code travels through this process-wide variable
// to grab_alt_key.
int g_last_error = 0;
// Returning lets the program go on, where Xlib's default handler would end the process.
int record_error(Display*, XErrorEvent* event) {
  g_last_error = event->error_code;
  return 0;
}

}  // namespace

XProbe::XProbe() : display_(XOpenDisplay(nullptr)) {}

void XProbe::ignore_x_errors() { XSetErrorHandler(record_error); }

XProbe::~XProbe() {
  if (display_) XCloseDisplay(display_);
}

// False means the atom is created when the server doesn't know the name yet.
unsigned long XProbe::atom(const char* name) { return XInternAtom(display_, name, False); }

std::string XProbe::name(Window window) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string result;
  // The length counts 32-bit units, so 1024 reads at most 4096 bytes of title. A missing property
  // gives an empty string.
  if (XGetWindowProperty(display_, window, atom("_NET_WM_NAME"), 0, 1024, False,
                         atom("UTF8_STRING"), &type, &format, &count, &after, &data) == Success &&
      data) {
    result.assign(reinterpret_cast<char*>(data), count);
  }
  if (data) XFree(data);
  return result;
}

// Visits a window before its children. A failed XQueryTree ends only that branch, and matches
// found so far are kept.
void XProbe::collect(Window window, const std::string& title, std::vector<Window>& found) {
  if (name(window) == title) found.push_back(window);
  Window root, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) collect(children[i], title, found);
  if (children) XFree(children);
}

std::vector<Window> XProbe::all_named(const std::string& title) {
  std::vector<Window> found;
  collect(DefaultRootWindow(display_), title, found);
  return found;
}

// The walk is parent first, so of nested windows with the same title the outer one is returned.
std::optional<Window> XProbe::find(const std::string& title) {
  auto found = all_named(title);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::vector<std::string> XProbe::atoms(Window window, const char* property) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<std::string> names;
  if (XGetWindowProperty(display_, window, atom(property), 0, 64, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success &&
      data) {
    // Xlib delivers 32-bit property items as longs, also where a long has 64 bits, so the buffer
    // can be read as an Atom array.
    auto* list = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      char* text = XGetAtomName(display_, list[i]);
      names.emplace_back(text);
      XFree(text);
    }
  }
  if (data) XFree(data);
  return names;
}

bool XProbe::viewable(Window window) {
  XWindowAttributes attributes{};
  // IsViewable also requires mapped ancestors: a mapped window inside an unmapped parent counts as
  // not viewable.
  return XGetWindowAttributes(display_, window, &attributes) &&
         attributes.map_state == IsViewable;
}

std::pair<int, int> XProbe::size(Window window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, window, &attributes);
  return {attributes.width, attributes.height};
}

std::pair<int, int> XProbe::position(Window window) {
  int x = 0, y = 0;
  Window child;
  // The attributes' x and y are relative to the parent, which may be a window manager's frame, so
  // the client origin is translated to the root instead.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return {x, y};
}

SizeHints XProbe::size_hints(Window window) {
  SizeHints hints;
  XSizeHints raw{};
  long supplied = 0;
  if (!XGetWMNormalHints(display_, window, &raw, &supplied)) return hints;
  // A size counts only when its flag is set, which keeps an absent hint apart from a size of 0.
  if (raw.flags & PMinSize) {
    hints.has_min = true;
    hints.min_width = raw.min_width;
    hints.min_height = raw.min_height;
  }
  if (raw.flags & PMaxSize) {
    hints.has_max = true;
    hints.max_width = raw.max_width;
    hints.max_height = raw.max_height;
  }
  return hints;
}

std::optional<bool> XProbe::accepts_input(Window window) {
  XWMHints* hints = XGetWMHints(display_, window);
  if (!hints) return std::nullopt;
  std::optional<bool> input;
  if (hints->flags & InputHint) input = hints->input != 0;
  XFree(hints);
  return input;
}

bool XProbe::undecorated(Window window) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool result = false;
  const Atom motif = atom("_MOTIF_WM_HINTS");
  if (XGetWindowProperty(display_, window, motif, 0, 5, False, motif, &type, &format, &count,
                         &after, &data) == Success &&
      data && count >= 3) {
    // Item 0 holds the flags and item 2 the decorations, hence the count of at least 3. Flags 2
    // with decorations 0 gives true; without that flag bit the decorations value is ignored.
    auto* values = reinterpret_cast<unsigned long*>(data);
    const unsigned long kDecorationsFlag = 1ul << 1;
    result = (values[0] & kDecorationsFlag) && values[2] == 0;
  }
  if (data) XFree(data);
  return result;
}

Window XProbe::active_window() {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  Window result = 0;
  if (XGetWindowProperty(display_, DefaultRootWindow(display_), atom("_NET_ACTIVE_WINDOW"), 0, 1,
                         False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data && count == 1) {
    result = *reinterpret_cast<Window*>(data);
  }
  if (data) XFree(data);
  return result;
}

// The server may answer with None (0) or PointerRoot (1) instead of a real window id.
Window XProbe::input_focus() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  return focus;
}

std::pair<int, int> XProbe::screen_size() {
  return {DisplayWidth(display_, DefaultScreen(display_)),
          DisplayHeight(display_, DefaultScreen(display_))};
}

void XProbe::request_close(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom("_NET_CLOSE_WINDOW");
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // a pager or tool asks, as a user's click would
  // Window managers listen on the root window with these masks, so the message goes there and
  // names its target in xclient.window.
  XSendEvent(display_, DefaultRootWindow(display_), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // XSendEvent only queues the request; without the flush it could stay in Xlib's buffer.
  XFlush(display_);
}

bool XProbe::grab_alt_key(const char* keysym_name) {
  const unsigned modifiers = Mod1Mask;
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym_name));
  g_last_error = 0;
  auto* previous = XSetErrorHandler(record_error);
  XGrabKey(display_, code, modifiers, DefaultRootWindow(display_), False, GrabModeAsync,
           GrabModeAsync);
  // XGrabKey has no reply, and a refusal arrives later as an error. XSync waits for it while
  // record_error is still installed; restoring the handler first could miss it.
  XSync(display_, False);
  XSetErrorHandler(previous);
  return g_last_error == 0;
}

}  // namespace tessivo::testing
