/*
 * Checks the two ways of recognising a terminal: by a window's instance and class names, and by
 * its process. The first is a plain table of names. The second starts real children under chosen
 * names, and each must have finished its exec before it is judged, then be killed and reaped
 * before it is judged again.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/terminal_window.h"

namespace tessivo {
namespace {

TEST(TerminalWindowTest, KnowsTerminalsByTheirWindowClass) {
  struct Case {
    const char* instance;
    const char* window_class;
    bool terminal;
  };
  // "stellarium" starts with the letters of "st" yet must not match, while "st-256color" must; two
  // empty names are no terminal.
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

// Wayland terminals publish no window class to Tessivo; the focused window's process is then
// what names them. comm holds at most 15 bytes, so a long name is found on the command line.
TEST(TerminalWindowTest, KnowsTerminalsByTheirProcess) {
  // A writable array, because mkdtemp replaces the Xs in place.
  char folder_template[] = "/tmp/tessivo-terminal-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::filesystem::path folder = folder_template;
  struct Case {
    const char* program;
    bool terminal;
  };
  // "org.gnome.Console" has 17 characters, so comm holds just "org.gnome.Conso" and the full name
  // has to come from the command line.
  const Case cases[] = {{"foot", true}, {"org.gnome.Console", true}, {"editor-window", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const std::filesystem::path program = folder / c.program;
    // Running sleep through a link gives the process the link's name in comm and argv[0].
    std::filesystem::create_symlink("/bin/sleep", program);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
      // Reached only when execl fails; _exit keeps the child from running on as a second copy of
      // the tests.
      _exit(127);
    }
    // The name changes at exec; until then the child is a copy of this test.
    const std::string exe = "/proc/" + std::to_string(child) + "/exe";
    std::error_code ignored;
    // Waits at most about 5 s (500 times 10 ms). The exe link shows the resolved binary, hence
    // "sleep" and not the chosen name.
    for (int i = 0; i < 500; ++i) {
      if (std::filesystem::read_symlink(exe, ignored).filename() == "sleep") break;
      usleep(10000);
    }
    EXPECT_EQ(is_terminal_process(child), c.terminal);
    kill(child, SIGKILL);
    // Reaping removes the /proc entry; a zombie would keep it, and the next check needs the
    // process gone.
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(is_terminal_process(child)) << "a process that is gone is no terminal";
  }
  EXPECT_FALSE(is_terminal_process(getpid()));
  EXPECT_FALSE(is_terminal_process(0));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tessivo
