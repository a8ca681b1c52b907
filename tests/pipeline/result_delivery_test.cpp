/*
 * Tests what happens to a finished rewrite: it is stored and shown in the result window, fetched
 * again, copied, or pasted back over its source. FakeApp logs window calls and events, FakeDesktop
 * plays clipboard, focus and keyboard, and both can be told to fail at a chosen step. ResultState
 * links the calls: show_polish_result fills it, while get_latest_polish_result and
 * replace_source_text receive the same state afterwards. Most tests are tables whose rows arrange
 * one failure on fresh fakes and then check both the error text and what was left untouched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/result_delivery.h"
#include "pipeline/source_replace.h"
#include "support/fake_app.h"
#include "support/fake_desktop.h"

namespace tessivo {
namespace {

using testing::FakeApp;
using testing::FakeDesktop;

// The values are text, inputChars and outputChars. The fields left out keep their defaults, seen
// in the payload below as canReplace false and an empty original.
const PopupResult kRecord{"第一行\n他说：\"好\"", 12, 9};

TEST(ShowPolishResult, StoresFirstThenHidesProgressEmitsCentresShowsFocusesAndEmitsAgain) {
  FakeApp app;
  ASSERT_TRUE(show_polish_result(app, app.result_state(), kRecord));

  // The log is compared whole, so an extra, missing or reordered call fails the test. The event is
  // expected both before the window shows and after it has the focus.
  const std::vector<std::string> expected{
      "hide:progress", "emit:result:polish-result", "center:result",
      "show:result",   "focus:result",              "emit:result:polish-result"};
  EXPECT_EQ(app.log(), expected);
  EXPECT_TRUE(app.visible("result"));
  EXPECT_TRUE(app.focused("result"));

  // Line breaks and quotation marks travel unchanged, members in their fixed order.
  const auto events = app.events();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& event : events) {
    EXPECT_EQ(event.label, "result");
    // Comparing the dumped string checks member order and escaping as well as the values.
    EXPECT_EQ(event.payload.dump(),
              R"({"text":"第一行\n他说：\"好\"","inputChars":12,"outputChars":9,"canReplace":false,)"
              R"("original":""})");
  }
  auto latest = get_latest_polish_result(app.result_state());
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest.value(), kRecord);
}

TEST(ShowPolishResult, WindowAlreadyShownIsCentredAgainAndRecordReplaced) {
  FakeApp app;
  ASSERT_TRUE(show_polish_result(app, app.result_state(), {"old", 1, 1}));
  ASSERT_TRUE(show_polish_result(app, app.result_state(), kRecord));
  // Each delivery emits twice, so two deliveries make four events, and the last one must carry the
  // second record.
  EXPECT_EQ(app.events().size(), 4u);
  EXPECT_EQ(app.events().back().payload["text"], kRecord.text);
  EXPECT_TRUE(app.visible("result"));
  EXPECT_EQ(get_latest_polish_result(app.result_state()).value(), kRecord);
}

// Failures of the side steps are ignored; the delivery goes on.
TEST(ShowPolishResult, IgnoresFailuresOfHidingCentringAndEmitting) {
  struct Case {
    const char* name;
    void (*arrange)(FakeApp&);
  };
  // Each row breaks one side step on a fresh FakeApp, and the result window must still end up
  // visible and focused.
  const Case cases[] = {
      {"no progress window", [](FakeApp& app) { app.remove_window("progress"); }},
      {"hiding progress fails", [](FakeApp& app) { app.fail("hide", "progress", "x"); }},
      {"centring fails", [](FakeApp& app) { app.fail("center", "result", "x"); }},
      {"emitting fails", [](FakeApp& app) { app.fail("emit", "result", "x"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApp app;
    c.arrange(app);
    EXPECT_TRUE(show_polish_result(app, app.result_state(), kRecord));
    EXPECT_TRUE(app.visible("result"));
    EXPECT_TRUE(app.focused("result"));
  }
}

TEST(ShowPolishResult, FailureRows) {
  struct Case {
    const char* name;
    void (*arrange)(FakeApp&);
    const char* error;
    bool progress_hidden;
    bool shown;
  };
  // The two flags record how far the delivery got. A missing result window is noticed before the
  // progress window is hidden, a failed show comes after that, and a failed focus leaves the
  // result window visible although the call reports an error.
  const Case cases[] = {
      {"no result window", [](FakeApp& app) { app.remove_window("result"); },
       "找不到优化结果窗口。", false, false},
      {"show fails", [](FakeApp& app) { app.fail("show", "result", "window gone"); },
       "无法打开优化结果窗口：window gone", true, false},
      {"focus fails", [](FakeApp& app) { app.fail("focus", "result", "not allowed"); },
       "无法聚焦优化结果窗口：not allowed", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApp app;
    // The progress window has to be visible first, or finding it hidden afterwards would prove
    // nothing.
    ASSERT_TRUE(app.show_window("progress"));
    c.arrange(app);
    auto status = show_polish_result(app, app.result_state(), kRecord);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), c.error);
    // The record is stored before any window is touched, so the page can still fetch it.
    EXPECT_EQ(get_latest_polish_result(app.result_state()).value(), kRecord);
    EXPECT_EQ(app.visible("progress"), !c.progress_hidden);
    EXPECT_EQ(app.visible("result"), c.shown);
    EXPECT_FALSE(app.focused("result"));
  }
}

TEST(ShowPolishResult, DamagedStateTouchesNoWindow) {
  FakeApp app;
  app.result_state().mark_damaged_for_test();
  auto status = show_polish_result(app, app.result_state(), kRecord);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "无法保存优化结果。");
  // Storing comes first, so when it fails not even the progress window is hidden.
  EXPECT_TRUE(app.log().empty());
}

// Having no record yet is a success holding an empty optional, distinct from the error of a
// damaged state. Reading doesn't consume the record, so the second call returns it too.
TEST(GetLatestPolishResult, NullBeforeAnyDeliveryThenTheSameRecordOnEveryCall) {
  FakeApp app;
  auto empty = get_latest_polish_result(app.result_state());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty.value().has_value());

  ASSERT_TRUE(show_polish_result(app, app.result_state(), kRecord));
  for (int call = 0; call < 2; ++call) {
    auto latest = get_latest_polish_result(app.result_state());
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest.value(), kRecord);
  }
}

TEST(GetLatestPolishResult, DamagedState) {
  ResultState state;
  state.mark_damaged_for_test();
  auto latest = get_latest_polish_result(state);
  ASSERT_FALSE(latest);
  EXPECT_EQ(latest.error(), "无法读取最近的优化结果。");
}

TEST(CopyResultText, Rows) {
  struct Case {
    const char* name;
    std::string text;
    void (*arrange)(FakeDesktop&);
    const char* error;  // nullptr: success, and the clipboard holds `text` exactly
  };
  const auto nothing = [](FakeDesktop&) {};
  // Blank text is refused, and the ideographic space U+3000 counts as blank. That test doesn't
  // alter the text: " text\n" is copied with its space and line break.
  const Case cases[] = {
      {"three spaces", "   ", nothing, "没有可复制的优化结果。"},
      {"ideographic space and line break", "\u3000\n", nothing, "没有可复制的优化结果。"},
      {"text kept untrimmed", " text\n", nothing, nullptr},
      {"clipboard unavailable", "text", [](FakeDesktop& d) { d.fail_open("no display"); },
       "无法访问剪贴板：no display"},
      {"write refused", "text", [](FakeDesktop& d) { d.fail_write(1, "owner lost"); },
       "无法复制优化结果：owner lost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop;
    // A known starting value lets the failure rows prove that the clipboard was left alone.
    desktop.set_clipboard("before");
    c.arrange(desktop);
    auto status = copy_result_text(desktop, c.text);
    if (c.error == nullptr) {
      ASSERT_TRUE(status) << status.error();
      EXPECT_EQ(desktop.clipboard(), c.text);
    } else {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error(), c.error);
      EXPECT_EQ(desktop.clipboard(), "before");
    }
  }
}

// The result window's offer to put the rewrite back where it came from: the source window gets
// the focus, the rewrite is pasted with the user's clipboard put back, and the window hides. A
// terminal, an unknown window or a window that does not come back gets nothing pasted.
TEST(ReplaceSourceText, Rows) {
  // 0x100 is 256 in decimal, the number expected in the "activate:256" log entry below.
  constexpr std::uint64_t kSource = 0x100;
  const FocusedTarget source_focused{42, true, false, ":1.5 /obj/7", kSource};
  struct Case {
    const char* name;
    PopupResult record;
    std::string text;
    void (*arrange)(FakeDesktop&);
    const char* error;  // nullptr: pasted
  };
  const auto nothing = [](FakeDesktop&) {};
  // In each record the fourth value is the source window's id, with 0 for unknown, and the fifth
  // says whether it is a terminal. Either one alone is enough to refuse the replacement.
  const Case cases[] = {
      {"pasted into the source window", {"旧", 1, 1, kSource, false}, " 新的文字\n", nothing, nullptr},
      {"blank text", {"旧", 1, 1, kSource, false}, " \u3000", nothing, "没有可替换的优化结果。"},
      {"terminal source", {"旧", 1, 1, kSource, true}, "text", nothing,
       "无法替换原文：原文来自终端或未知窗口。"},
      {"unknown source window", {"旧", 1, 1, 0, false}, "text", nothing,
       "无法替换原文：原文来自终端或未知窗口。"},
      {"window gone", {"旧", 1, 1, kSource, false}, "text",
       [](FakeDesktop& d) { d.fail_activate("原文所在的窗口已关闭或无法激活。"); },
       "无法替换原文：原文所在的窗口已关闭或无法激活。"},
      {"another window in front", {"旧", 1, 1, kSource, false}, "text",
       [](FakeDesktop& d) { d.set_focus_script({FocusedTarget{43, true, false, "", 0x200}}); },
       "无法替换原文：原文所在的窗口没有取得焦点。"},
      {"paste refused", {"旧", 1, 1, kSource, false}, "text",
       [](FakeDesktop& d) { d.fail_key("v", "无法创建键盘事件。"); },
       "无法替换原文：无法创建键盘事件。"},
      {"clipboard write refused", {"旧", 1, 1, kSource, false}, "text",
       [](FakeDesktop& d) { d.fail_write(1, "owner lost"); },
       "无法替换原文：无法写入剪贴板：owner lost"},
      // The key went out, but nothing fetched the rewrite: the window stays up with it.
      {"the window ignores the paste", {"旧", 1, 1, kSource, false}, "text",
       [](FakeDesktop& d) { d.ignore_paste(); },
       "无法替换原文：没有确认原文处收到了粘贴。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApp app;
    FakeDesktop desktop;
    desktop.set_clipboard("user clip");
    desktop.set_focus_script({source_focused});
    // Runs after the defaults above, so a row can override them, as the one with window 0x200 in
    // front does.
    c.arrange(desktop);
    // Replacing depends on a stored record, which brings the source window's id and terminal flag.
    // The delivery also makes the result window visible, so hiding it later can be observed.
    ASSERT_TRUE(show_polish_result(app, app.result_state(), c.record));

    auto status = replace_source_text(app, desktop, app.result_state(), c.text,
                                      std::chrono::milliseconds(1));
    // Holds for success and failure alike: whatever was put on the clipboard for pasting, the
    // user's content is back when the call returns.
    EXPECT_EQ(desktop.clipboard(), "user clip");
    if (c.error == nullptr) {
      ASSERT_TRUE(status) << status.error();
      EXPECT_EQ(desktop.log().front(), "activate:256");
      // Exactly one paste is expected, of the text handed to the call, untrimmed, and not of the
      // record's own "旧".
      EXPECT_EQ(desktop.pasted(), (std::vector<std::optional<std::string>>{c.text}));
      EXPECT_FALSE(app.visible("result"));
    } else {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error(), c.error);
      // Both lists must be empty or both filled. This fits rows that stop before the key press as
      // well as the one where the key went out but the paste was ignored.
      EXPECT_EQ(desktop.pasted().empty(), desktop.keys().empty());
      // After a failure the window stays up, so the rewrite is still within the user's reach.
      EXPECT_TRUE(app.visible("result"));
    }
  }
}

}  // namespace
}  // namespace tessivo
