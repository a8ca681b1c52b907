/*
 * Runs the window commands and the close rule against a FakeApp that logs window calls and can be
 * told to fail one or to lose a window. Each table case prepares an app, runs one command, and
 * compares the status, the error text and the logged calls. The other tests cover showing a window
 * twice and what closing each window does.
 */
#include "shell/window_commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/fake_app.h"

namespace tessivo {
namespace {

using testing::FakeApp;
using Script = std::function<void(FakeApp&)>;

struct Case {
  const char* what;
  Status (*command)(framework::AppHandle&);
  Script script;
  std::string error;  // empty: succeeds
  // The exact calls in order, as "action:window". A call that fails is logged as well, and an
  // empty list means the command stopped before touching a window.
  std::vector<std::string> log;
};

// A failed centring is ignored, while a failed show or hide returns the command's own text
// followed by the cause: "bad window" ends up after "无法显示Tessivo进度：".
TEST(WindowCommands, FindTheirWindowAndWordTheirFailures) {
  const auto nothing = [](FakeApp&) {};
  const Case cases[] = {
      {"progress shown centred, never focused", show_progress_window, nothing, "",
       {"center:progress", "show:progress"}},
      {"a window that cannot be centred is still shown", show_progress_window,
       [](FakeApp& app) { app.fail("center", "progress", "no monitor"); }, "",
       {"center:progress", "show:progress"}},
      {"progress cannot be shown", show_progress_window,
       [](FakeApp& app) { app.fail("show", "progress", "bad window"); },
       "无法显示Tessivo进度：bad window", {"center:progress", "show:progress"}},
      {"no progress window to show", show_progress_window,
       [](FakeApp& app) { app.remove_window("progress"); }, "找不到Tessivo进度窗口。", {}},
      {"hiding a hidden progress window", hide_progress_window, nothing, "", {"hide:progress"}},
      {"progress cannot be hidden", hide_progress_window,
       [](FakeApp& app) { app.fail("hide", "progress", "bad window"); },
       "无法关闭Tessivo进度：bad window", {"hide:progress"}},
      {"no progress window to hide", hide_progress_window,
       [](FakeApp& app) { app.remove_window("progress"); }, "找不到Tessivo进度窗口。", {}},
      {"result hidden", hide_result_window, nothing, "", {"hide:result"}},
      {"result cannot be hidden", hide_result_window,
       [](FakeApp& app) { app.fail("hide", "result", "bad window"); },
       "无法关闭优化结果窗口：bad window", {"hide:result"}},
      {"no result window", hide_result_window,
       [](FakeApp& app) { app.remove_window("result"); }, "找不到优化结果窗口。", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeApp app;
    c.script(app);
    const Status status = c.command(app);
    EXPECT_EQ(status.ok(), c.error.empty());
    // The error is read only on failure; a wrong outcome has already been reported by the line
    // above.
    if (!status) {
      EXPECT_EQ(status.error(), c.error);
    }
    EXPECT_EQ(app.log(), c.log);
    EXPECT_FALSE(app.focused("progress"));
  }
}

// An already visible window gets no short cut: the second call centres and shows it again.
TEST(WindowCommands, ShowingTheProgressWindowTwiceCentresAndShowsItEachTime) {
  FakeApp app;
  ASSERT_TRUE(show_progress_window(app));
  ASSERT_TRUE(show_progress_window(app));
  EXPECT_EQ(app.log(), (std::vector<std::string>{"center:progress", "show:progress",
                                                 "center:progress", "show:progress"}));
  EXPECT_TRUE(app.visible("progress"));
}

// True means the close is prevented and the window hidden instead; false lets the close go ahead.
TEST(HideOnCloseRule, HidesTheSettingsAndResultWindowsAndLeavesTheProgressWindowAlone) {
  // The settings page holds the shortcut and the result page waits for the next delivery:
  // closing either must keep its page.
  for (const char* label : {"main", "result"}) {
    SCOPED_TRACE(label);
    FakeApp app;
    // Shown first, so that the check for invisibility below proves the rule hid it.
    ASSERT_TRUE(app.show_window(label));
    EXPECT_TRUE(hide_on_close_rule(app, label));
    EXPECT_FALSE(app.visible(label));
    EXPECT_TRUE(app.has_window(label));

    // A failure to hide is not reported, and the close stays prevented.
    FakeApp failing;
    failing.fail("hide", label, "bad window");
    EXPECT_TRUE(hide_on_close_rule(failing, label));
  }

  FakeApp other;
  // The empty log shows that the rule does not even try to hide this window.
  EXPECT_FALSE(hide_on_close_rule(other, "progress"));
  EXPECT_TRUE(other.log().empty());
}

}  // namespace
}  // namespace tessivo
