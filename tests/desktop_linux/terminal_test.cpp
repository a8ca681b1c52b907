// A terminal must never receive Control+C: it would stop the program running in it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <signal.h>

#include <X11/keysym.h>

#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "desktop/x11/x11_desktop.h"
#include "desktop_linux/session_programs.h"
#include "support/desktop_session.h"

namespace tessivo::desktop_test {
namespace {

TEST(TerminalTest, SelectionComesFromPrimaryAndTheProgramKeepsRunning) {
  ASSERT_TRUE(desktop().request_trust());
  const std::string pid_file = scratch_file("sleep.pid", "");
  Program terminal({"xterm", "-geometry", "60x6+20+20", "-e", "sh", "-c",
                    "echo $$ > '" + pid_file + "'; echo TERMINAL_WORDS; exec sleep 100"});
  auto window = terminal.window();
  ASSERT_TRUE(window && activate_window(*window));

  pid_t sleeper = 0;
  ASSERT_TRUE(wait_until([&] { return (std::ifstream(pid_file) >> sleeper) && sleeper > 0; },
                         5000ms));

  // A triple click selects the first line, as a user would; xterm then owns PRIMARY.
  std::optional<std::string> selection;
  ASSERT_TRUE(wait_until(
      [&] {
        run_command({"xdotool", "mousemove", "--window", *window, "40", "8", "click", "--repeat",
                     "3", "--delay", "60", "1"});
        auto primary = desktop().read_primary_selection();
        selection = primary.ok() ? std::optional(primary.value()) : std::nullopt;
        return selection && selection->find("TERMINAL_WORDS") != std::string::npos;
      },
      5000ms))
      << "PRIMARY holds: " << selection.value_or("(nothing)");

  const FocusedTarget target = desktop().focused_target();
  EXPECT_TRUE(target.terminal);
  EXPECT_FALSE(target.editable);

  // Even a caller that ignores the terminal flag cannot interrupt the program.
  for (const char* key : {"c", "v"}) {
    SCOPED_TRACE(key);
    Status pressed = desktop().simulate_command_key(key);
    ASSERT_FALSE(pressed);
    EXPECT_EQ(pressed.error(), "焦点在终端窗口里：为免中断正在运行的程序，不向终端模拟按键。");
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(process_running(sleeper));
  kill(sleeper, SIGTERM);
  std::remove(pid_file.c_str());
}

// A sender standing in for the portal's keyboard: it records the keys and asks for the
// accessibility capture first, as the portal's does.
class RecordingKeys final : public KeySender {
 public:
  bool can_send_keys() override { return true; }
  Status press_with_control(std::uint32_t keysym) override {
    pressed.push_back(keysym);
    return {};
  }
  std::optional<std::string> paste_blocked() override { return "no consent"; }
  bool accessibility_capture_first() const override { return true; }

  std::vector<std::uint32_t> pressed;
};

// The X11 backend presses keys with the sender the session gives it, and its own rules still
// hold: no key goes to a terminal, whichever sender would press it.
TEST(TerminalTest, TheSessionsKeySenderPressesTheKeysButNeverIntoATerminal) {
  auto keys = std::make_shared<RecordingKeys>();
  auto portal_desktop = make_x11_desktop(keys);
  ASSERT_TRUE(portal_desktop->request_trust());
  EXPECT_EQ(portal_desktop->paste_blocked(), "no consent");
  EXPECT_TRUE(portal_desktop->accessibility_capture_first());
  EXPECT_TRUE(portal_desktop->simulate_command_key("c"));
  EXPECT_TRUE(portal_desktop->simulate_command_key("v"));
  EXPECT_EQ(keys->pressed, (std::vector<std::uint32_t>{XK_c, XK_v}));

  keys->pressed.clear();
  Program terminal({"xterm", "-geometry", "60x6+20+20", "-e", "sleep", "100"});
  auto window = terminal.window();
  ASSERT_TRUE(window && activate_window(*window));
  Status pressed = portal_desktop->simulate_command_key("c");
  ASSERT_FALSE(pressed);
  EXPECT_EQ(pressed.error(), "焦点在终端窗口里：为免中断正在运行的程序，不向终端模拟按键。");
  EXPECT_TRUE(keys->pressed.empty());
}

}  // namespace
}  // namespace tessivo::desktop_test
