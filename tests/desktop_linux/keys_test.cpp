// What simulate_command_key refuses, and that a refusal presses nothing: a key the user holds
// stays down, where a key press would have let it go first.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "desktop/x11/x_session.h"
#include "desktop_linux/session_programs.h"
#include "support/desktop_session.h"

namespace tessivo::desktop_test {
namespace {

bool set_accessibility_bus(bool enabled) {
  return run_command({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                      "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set",
                      "org.a11y.Status", "IsEnabled", enabled ? "<true>" : "<false>"})
      .has_value();
}

class KeysTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(run_command({"xdotool", "keydown", "alt"})); }
  void TearDown() override {
    run_command({"xdotool", "keyup", "alt"});
    set_accessibility_bus(true);
  }
  static bool alt_down() { return x11::XSession::shared().is_key_down(XK_Alt_L); }
};

TEST_F(KeysTest, OnlyLowerCaseCAndVArePressed) {
  ASSERT_TRUE(desktop().request_trust());
  for (const char* key : {"C", "V", "cv", "", "x"}) {
    SCOPED_TRACE(key);
    Status pressed = desktop().simulate_command_key(key);
    ASSERT_FALSE(pressed);
    EXPECT_EQ(pressed.error(), "当前按键模拟暂不支持。");
    EXPECT_TRUE(alt_down());
  }
}

// The held Alt is let go for the chord. The session's keyboard is simulated, so no real keyboard
// holds Alt afterwards, as when the user has let go of it meanwhile: it must stay up rather
// than be pressed again with nobody holding it.
TEST_F(KeysTest, AModifierNoKeyboardHoldsIsNotPressedBack) {
  auto& x = x11::XSession::shared();
  ASSERT_TRUE(alt_down());
  ASSERT_TRUE(x.press_with_control(XK_Shift_R, std::chrono::milliseconds(12)));
  EXPECT_FALSE(alt_down());
}

TEST_F(KeysTest, WithoutTrustNothingIsPressedAndAskingSwitchesTheBusOn) {
  ASSERT_TRUE(set_accessibility_bus(false));
  EXPECT_FALSE(desktop().is_trusted());
  // The trust check comes before the key check.
  for (const char* key : {"c", "v", "C"}) {
    SCOPED_TRACE(key);
    Status pressed = desktop().simulate_command_key(key);
    ASSERT_FALSE(pressed);
    EXPECT_EQ(pressed.error(), "首次使用需要开启一次系统辅助功能权限。");
    EXPECT_TRUE(alt_down());
  }
  EXPECT_TRUE(desktop().request_trust());
  EXPECT_TRUE(desktop().is_trusted());
}

}  // namespace
}  // namespace tessivo::desktop_test
