#pragma once

#include <optional>
#include <string>

struct _XDisplay;

namespace tessivo::testing {

// An X window id. Xlib itself stays out of the tests' sources, where its macros (Status
// among them) would clash with this project's names.
using Window = unsigned long;

// Asks the X server, as any other program would, what is on screen and who has the focus.
class XProbe {
 public:
  struct Geometry {
    int x = 0;  // relative to the root window
    int y = 0;
    int width = 0;
    int height = 0;
  };

  XProbe();
  ~XProbe();
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;

  bool connected() const { return display_ != nullptr; }
  int screen_width() const;
  int screen_height() const;

  // The first viewable window whose _NET_WM_NAME (or WM_NAME) is `name`.
  std::optional<Window> viewable_window_named(const std::string& name);
  // The first viewable window whose WM_CLASS class is `wm_class`.
  std::optional<Window> viewable_window_of_class(const std::string& wm_class);
  std::optional<Geometry> geometry(Window window);

  // The window holding the X keyboard focus, and the window manager's active window.
  Window input_focus();
  Window active_window();
  // True when `inner` is `outer` or lies inside it.
  bool inside(Window inner, Window outer);

 private:
  template <class Match>
  std::optional<Window> find_viewable(Window from, const Match& match);
  std::string name_of(Window window);
  std::string class_of(Window window);

  _XDisplay* display_ = nullptr;
};

}  // namespace tessivo::testing
