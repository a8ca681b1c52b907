/*
 * Answers questions about windows over one X connection, which the constructor opens, the queries
 * share and the destructor closes. Lookups by title or class walk the window tree depth first from
 * the root and return the first viewable window whose text matches exactly. The ids they return
 * can be passed to the geometry and containment queries. The queries need an open connection, so
 * connected() must be true before they are called.
 */
#include <X11/Xlib.h>

#include "text_service/x_probe.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <vector>

namespace tessivo::testing {

XProbe::XProbe() : display_(XOpenDisplay(nullptr)) {}

XProbe::~XProbe() {
  if (display_) XCloseDisplay(display_);
}

int XProbe::screen_width() const { return DisplayWidth(display_, DefaultScreen(display_)); }
int XProbe::screen_height() const { return DisplayHeight(display_, DefaultScreen(display_)); }

std::string XProbe::name_of(Window window) {
  std::string name;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom net_wm_name = XInternAtom(display_, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  // The length 1024 counts 32-bit units, so at most 4096 bytes of the title are read.
  if (XGetWindowProperty(display_, window, net_wm_name, 0, 1024, False, utf8, &type, &format,
                         &count, &after, &data) == Success &&
      data) {
    name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return name;
  }
  char* legacy = nullptr;
  if (XFetchName(display_, window, &legacy) && legacy) {
    name = legacy;
    XFree(legacy);
  }
  return name;
}

std::string XProbe::class_of(Window window) {
  XClassHint hint{};
  std::string result;
  if (XGetClassHint(display_, window, &hint)) {
    if (hint.res_class) result = hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  return result;
}

// Tests the descendants of `from`, not `from` itself, each parent before its children. Skipping an
// unviewable window with its whole subtree loses nothing, because no window below an unmapped
// ancestor is viewable.
template <class Match>
std::optional<Window> XProbe::find_viewable(Window from, const Match& match) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display_, from, &root, &parent, &children, &count)) return std::nullopt;
  // Copying the ids lets Xlib's array be freed before the recursion and the early returns.
  std::vector<Window> list(children, children + count);
  if (children) XFree(children);
  for (Window child : list) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, child, &attributes)) continue;
    if (attributes.map_state != IsViewable) continue;
    if (match(child)) return child;
    if (auto found = find_viewable(child, match)) return found;
  }
  return std::nullopt;
}

std::optional<Window> XProbe::viewable_window_named(const std::string& name) {
  XSync(display_, False);
  return find_viewable(DefaultRootWindow(display_),
                       [&](Window w) { return name_of(w) == name; });
}

std::optional<Window> XProbe::viewable_window_of_class(const std::string& wm_class) {
  XSync(display_, False);
  return find_viewable(DefaultRootWindow(display_),
                       [&](Window w) { return class_of(w) == wm_class; });
}

std::optional<XProbe::Geometry> XProbe::geometry(Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  // The attributes' own x and y are relative to the parent, which may be a window manager's frame.
  // Translating the window's corner instead gives root coordinates: at (4, 20) in a borderless
  // frame at (100, 50), it yields (104, 70).
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return Geometry{x, y, attributes.width, attributes.height};
}

Window XProbe::input_focus() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  return focus;
}

Window XProbe::active_window() {
  const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window window = 0;
  if (XGetWindowProperty(display_, DefaultRootWindow(display_), active, 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success &&
      data) {
    // Xlib hands back format-32 items as longs, which is why the data can be read as a Window.
    if (count == 1) window = *reinterpret_cast<Window*>(data);
    XFree(data);
  }
  return window;
}

bool XProbe::inside(Window inner, Window outer) {
  Window current = inner;
  while (current != 0) {
    if (current == outer) return true;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, current, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    // The comparison with `outer` comes first, so a search for the root itself still succeeds.
    if (current == root) return false;
    current = parent;
  }
  return false;
}

}  // namespace tessivo::testing
