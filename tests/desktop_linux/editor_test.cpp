// Focus and the copy-and-paste protocol against real programs: mousepad, a read-only field and a
// window with nothing focusable.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "common/text.h"
#include "desktop/x11/x_session.h"
#include "desktop_linux/session_programs.h"
#include "framework/main_thread.h"
#include "support/desktop_session.h"

namespace tessivo::desktop_test {
namespace {

constexpr const char* kEditorText = "alpha bravo charlie delta";

std::string focus_description(const FocusedTarget& target) {
  return "pid " + (target.pid ? std::to_string(*target.pid) : std::string("none")) +
         ", editable " + (target.editable ? "yes" : "no") + ", terminal " +
         (target.terminal ? "yes" : "no") + ", element [" + target.element + "], window " +
         std::to_string(target.window);
}

// What a case expects of the focus: the process, the editable and terminal flags, whether the
// accessibility bus named an element, and the program's top-level window.
struct ExpectedFocus {
  std::optional<std::int32_t> pid;
  bool editable;
  bool named;
  std::string window;  // as xdotool prints it

  bool seen_in(const FocusedTarget& target) const {
    return target.pid == pid && target.editable == editable && !target.terminal &&
           target.element.empty() == !named && std::to_string(target.window) == window;
  }
};

// An editor whose settings stay in memory: mousepad keeps its session in its settings and, after
// an editor of an earlier test was stopped with unsaved text, would greet the next one with a
// question about restoring it.
std::vector<std::string> editor_with(const std::string& file) {
  return {"env", "GSETTINGS_BACKEND=memory", "mousepad", file};
}

// Selects the word at `index` (0 = first) of the focused editor line with the keyboard.
void select_word(int index) {
  std::vector<std::string> keys = {"xdotool", "key", "--delay", "30", "ctrl+Home"};
  for (int i = 0; i <= index; ++i) keys.push_back("ctrl+Right");
  keys.push_back("ctrl+shift+Left");
  ASSERT_TRUE(run_command(keys));
}

class DesktopTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(desktop().request_trust()); }
};

TEST_F(DesktopTest, FocusedTargetFollowsTheFocusBetweenPrograms) {
  Program editor(editor_with(scratch_file("focus.txt", kEditorText)));
  Program field({TESSIVO_TEST_FIELD});
  Program label({TESSIVO_TEST_FIELD, "--nothing-focusable"});
  ASSERT_TRUE(editor.started() && field.started() && label.started());

  auto editor_window = editor.window();
  auto field_window = field.window();
  auto label_window = label.window();
  ASSERT_TRUE(editor_window && field_window && label_window);

  struct Case {
    const char* name;
    const Program& program;
    ExpectedFocus expected;
  };
  // A window with nothing focusable publishes no focused element; the desktop still knows its
  // window and, from it, the process.
  const Case cases[] = {
      {"editor", editor, {editor.pid(), true, true, *editor_window}},
      {"read-only field", field, {field.pid(), false, true, *field_window}},
      {"nothing focusable", label, {label.pid(), false, false, *label_window}},
  };
  // Twice round, so that every switch is to a program that had the focus before as well.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      auto window = c.program.window();
      ASSERT_TRUE(window);
      ASSERT_TRUE(activate_window(*window));
      FocusedTarget seen;
      const bool reached = wait_until(
          [&] { return c.expected.seen_in(seen = desktop().focused_target()); }, 5000ms);
      EXPECT_TRUE(reached) << "last seen: " << focus_description(seen);
    }
  }

  // How long one question takes: with the listener's object, and with the walk that runs when
  // nothing has the focus. Printed, not judged.
  for (const auto& c : {cases[0], cases[2]}) {
    auto window = c.program.window();
    ASSERT_TRUE(window && activate_window(*window));
    ASSERT_TRUE(
        wait_until([&] { return c.expected.seen_in(desktop().focused_target()); }, 5000ms));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) (void)desktop().focused_target();
    const auto each = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                start) / 20;
    std::cout << "[ measure  ] focused_target on " << c.name << ": " << each.count() << " ms\n";
  }

  // The question needs nothing of the main thread: while the main thread is busy for longer
  // than the question's budget, the answer is still the editor, where a question that had to
  // go through the main thread would run out of time.
  {
    SCOPED_TRACE("main thread busy");
    auto window = editor.window();
    ASSERT_TRUE(window && activate_window(*window));
    ASSERT_TRUE(wait_until(
        [&] { return cases[0].expected.seen_in(desktop().focused_target()); }, 5000ms));
    framework::post_to_main([] { std::this_thread::sleep_for(3000ms); });
    std::this_thread::sleep_for(50ms);
    const FocusedTarget seen = desktop().focused_target();
    EXPECT_TRUE(cases[0].expected.seen_in(seen)) << "seen: " << focus_description(seen);
    auto free = std::make_shared<std::atomic<bool>>(false);
    framework::post_to_main([free] { *free = true; });
    EXPECT_TRUE(wait_until([&] { return free->load(); }, 5000ms));
  }
}

// The capture and replace protocol as the pipeline runs it, with the shortcut's Alt still held
// or not.
class CopyProtocolTest : public DesktopTest, public testing::WithParamInterface<bool> {};

TEST_P(CopyProtocolTest, CopiesTheSelectionPastesTheRewriteAndGivesTheClipboardBack) {
  const bool alt_held = GetParam();
  const int word = alt_held ? 2 : 1;
  const std::string selected = alt_held ? "charlie" : "bravo";
  const std::string user_text = "the user's own clipboard text";

  Program editor(editor_with(scratch_file(alt_held ? "alt.txt" : "plain.txt", kEditorText)));
  auto window = editor.window();
  ASSERT_TRUE(window && activate_window(*window));
  ASSERT_TRUE(wait_until([] { return desktop().focused_target().editable; }, 5000ms));
  select_word(word);

  Program owner({"xclip", "-quiet", "-selection", "clipboard", "-i",
                 scratch_file("user.txt", user_text)});
  ASSERT_TRUE(wait_until([&] { return clipboard_seen_by_xclip() == user_text; }, 5000ms));

  auto saved = desktop().read_clipboard_text();
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value(), user_text);

  ASSERT_TRUE(desktop().open_clipboard());
  const std::string marker = make_selection_marker();
  ASSERT_TRUE(desktop().write_clipboard_text(marker));
  if (alt_held) {
    ASSERT_TRUE(run_command({"xdotool", "keydown", "alt"}));
  }

  Status copied = desktop().simulate_command_key("c");
  ASSERT_TRUE(copied) << copied.error();
  std::this_thread::sleep_for(220ms);
  auto captured = desktop().read_clipboard_text();
  ASSERT_TRUE(captured.ok()) << captured.error();
  EXPECT_EQ(captured.value(), selected);
  if (alt_held) {
    // This session's Alt is held by simulated input, which no real keyboard backs: it is not
    // pressed again after the chord (a real keyboard still holding it would be).
    EXPECT_FALSE(x11::XSession::shared().is_key_down(XK_Alt_L));
  }

  ASSERT_TRUE(desktop().write_clipboard_text("REWRITE"));
  // The editor publishes its text: with the selection still there, it does not show the paste.
  EXPECT_EQ(desktop().field_shows_paste("REWRITE"), std::optional<bool>(false));
  Status pasted = desktop().simulate_command_key("v");
  ASSERT_TRUE(pasted) << pasted.error();
  std::this_thread::sleep_for(450ms);
  if (alt_held) {
    ASSERT_TRUE(run_command({"xdotool", "keyup", "alt"}));
  }

  std::string expected = kEditorText;
  expected.replace(expected.find(selected), selected.size(), "REWRITE");
  std::optional<std::string> text;
  EXPECT_TRUE(wait_until(
      [&] { return (text = focused_text()) && trim_unicode(*text) == expected; }, 3000ms))
      << "editor holds: " << text.value_or("(nothing)");
  // Read back over the accessibility bus, the text before the caret is now the rewrite.
  EXPECT_EQ(desktop().field_shows_paste("REWRITE"), std::optional<bool>(true));

  restore_clipboard(desktop(), saved.value());
  EXPECT_EQ(clipboard_seen_by_xclip(), user_text);
}

INSTANTIATE_TEST_SUITE_P(AltHeld, CopyProtocolTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "AltHeld" : "NoKeyHeld"; });

}  // namespace
}  // namespace tessivo::desktop_test
