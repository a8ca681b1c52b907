#include <gtest/gtest.h>

#include "desktop/terminal_window.h"

namespace tessivo {
namespace {

TEST(TerminalWindowTest, KnowsTerminalsByTheirWindowClass) {
  struct Case {
    const char* instance;
    const char* window_class;
    bool terminal;
  };
  const Case cases[] = {
      {"xterm", "XTerm", true},
      {"uxterm", "UXTerm", true},
      {"urxvt", "URxvt", true},
      {"rxvt-unicode", "URxvt", true},
      {"kitty", "kitty", true},
      {"Alacritty", "Alacritty", true},
      {"konsole", "konsole", true},
      {"gnome-terminal-server", "Gnome-terminal", true},
      {"xfce4-terminal", "Xfce4-terminal", true},
      {"tilix", "Tilix", true},
      {"terminator", "Terminator", true},
      {"st-256color", "St", true},
      {"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", true},
      {"foot", "foot", true},
      {"kgx", "org.gnome.Console", true},
      {"mousepad", "Mousepad", false},
      {"Navigator", "firefox", false},
      {"gedit", "Gedit", false},
      {"", "", false},
      {"stellarium", "Stellarium", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.instance) + " / " + c.window_class);
    EXPECT_EQ(is_terminal_window_class(c.instance, c.window_class), c.terminal);
  }
}

}  // namespace
}  // namespace tessivo
