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
  std::vector<std::string> log;
};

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
    if (!status) {
      EXPECT_EQ(status.error(), c.error);
    }
    EXPECT_EQ(app.log(), c.log);
    EXPECT_FALSE(app.focused("progress"));
  }
}

TEST(WindowCommands, ShowingTheProgressWindowTwiceCentresAndShowsItEachTime) {
  FakeApp app;
  ASSERT_TRUE(show_progress_window(app));
  ASSERT_TRUE(show_progress_window(app));
  EXPECT_EQ(app.log(), (std::vector<std::string>{"center:progress", "show:progress",
                                                 "center:progress", "show:progress"}));
  EXPECT_TRUE(app.visible("progress"));
}

TEST(ResultCloseRule, HidesTheResultWindowAndLeavesOthersAlone) {
  FakeApp app;
  ASSERT_TRUE(app.show_window("result"));
  EXPECT_TRUE(result_close_rule(app, "result"));
  EXPECT_FALSE(app.visible("result"));
  EXPECT_TRUE(app.has_window("result"));

  for (const char* label : {"main", "progress"}) {
    SCOPED_TRACE(label);
    FakeApp other;
    EXPECT_FALSE(result_close_rule(other, label));
    EXPECT_TRUE(other.log().empty());
  }

  // A failure to hide is not reported, and the close stays prevented.
  FakeApp failing;
  failing.fail("hide", "result", "bad window");
  EXPECT_TRUE(result_close_rule(failing, "result"));
}

}  // namespace
}  // namespace tessivo
