#pragma once

// Reads windows back from the X server the way a window manager sees them, with a connection of
// the test's own.

#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace tessivo::testing {

// An X window id; Xlib's own headers stay out of the tests, whose names they would clobber.
using Window = unsigned long;

struct SizeHints {
  int min_width = 0, min_height = 0, max_width = 0, max_height = 0;
  bool has_min = false, has_max = false;
};

class XProbe {
 public:
  XProbe();
  ~XProbe();
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;

  bool connected() const { return display_ != nullptr; }

  // Windows of other programs come and go while they are read; in a process without GDK
  // (whose handler this would replace) such errors are ignored instead of ending the process.
  static void ignore_x_errors();

  // The client window (the one carrying WM_STATE or a name) whose _NET_WM_NAME is `title`.
  std::optional<Window> find(const std::string& title);
  std::vector<Window> all_named(const std::string& title);

  std::string name(Window window);
  std::vector<std::string> atoms(Window window, const char* property);
  bool viewable(Window window);
  // Size of the client area.
  std::pair<int, int> size(Window window);
  // Position of the client area on the root window.
  std::pair<int, int> position(Window window);
  SizeHints size_hints(Window window);
  // WM_HINTS input flag; nullopt when the window sets no input hint.
  std::optional<bool> accepts_input(Window window);
  // _MOTIF_WM_HINTS asks for no decorations.
  bool undecorated(Window window);

  Window active_window();
  Window input_focus();
  std::pair<int, int> screen_size();

  // Asks the window manager to close the window, as its close button does.
  void request_close(Window window);

  // Grabs Alt with the named key on the root window for this connection; true when the server
  // granted it.
  bool grab_alt_key(const char* keysym_name);

 private:
  unsigned long atom(const char* name);
  void collect(Window window, const std::string& title, std::vector<Window>& found);

  _XDisplay* display_ = nullptr;
};

}  // namespace tessivo::testing
