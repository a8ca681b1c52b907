// The wlroots backend against real programs in a headless sway: the selection captured from a
// Wayland-native editor (over the accessibility bus and through the clipboard), the rewrite
// pasted in place, the user's whole clipboard (text and an image) put back, a terminal read
// from the primary selection with no key sent to it, and key presses and clipboard writes that
// their deadline overtook never happening later.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <thread>

#include "desktop/wlroots/sway_ipc.h"
#include "desktop/wlroots/wlr_seat.h"
#include "desktop/wlroots/wlroots_desktop.h"
#include "desktop_linux/session_programs.h"
#include "pipeline/selection_capture.h"
#include "support/desktop_session.h"

namespace tessivo::desktop_test {
namespace {

using wayland_desktop::SelectionContents;
using wayland_desktop::SelectionKind;
using wayland_desktop::WlrSeat;

// Another program of the session: the user's keyboard and a clipboard owner that is not us.
std::shared_ptr<WlrSeat> user_seat() {
  static auto seat = WlrSeat::connect();
  return seat ? seat.value() : nullptr;
}

bool focused_app_is(const std::string& app_id) {
  auto window = wayland_desktop::sway_focused_window();
  return window && window->app_id == app_id;
}

// The shortcut's own texts do not matter here; a failed take shows which check it failed.
const RewriteTexts kTexts{.nothing_selected = "nothing selected",
                          .limit_sentence = "limit ",
                          .no_key = {},
                          .timed_out = {},
                          .interrupted = {}};

// A user's clipboard as a browser leaves it after copying an image: text and a PNG.
SelectionContents users_clipboard() {
  SelectionContents contents;
  contents.targets.push_back({"image/png", std::string("\x89PNG\r\n\x1a\n\0\0fake", 16)});
  contents.targets.push_back({"text/plain;charset=utf-8", "the user's words"});
  return contents;
}

// What a seat's call answers when its deadline passed first.
constexpr char kSeatTimeout[] = "剪贴板在 2 秒内没有应答。";

// A seat whose calls give up quickly, and whose first key press waits for the keymap long past
// that: its Wayland thread stays busy with that press while later calls queue up behind it.
std::shared_ptr<WlrSeat> impatient_seat() {
  auto seat = WlrSeat::connect({.call_deadline = 300ms, .keymap_settle = 2000ms});
  return seat ? seat.value() : nullptr;
}

// Waits until the seat's thread answers within its deadline again.
bool wait_until_free(WlrSeat& seat) {
  return wait_until([&] {
    auto read = seat.read_text(SelectionKind::Clipboard);
    return read || read.error() != kSeatTimeout;
  }, 15000ms);
}

class WlrootsDesktopTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop().request_trust());
    ASSERT_TRUE(user_seat());
  }
};

TEST_F(WlrootsDesktopTest, EditorSelectionIsCapturedAndReplacedWithTheClipboardPutBack) {
  Program editor({"env", "GSETTINGS_BACKEND=memory", "mousepad", "--disable-server",
                  scratch_file("editor.txt", "alpha bravo charlie")});
  ASSERT_TRUE(wait_until([] { return focused_app_is("mousepad"); }, 20000ms));
  ASSERT_TRUE(wait_until([] { return focused_text() == "alpha bravo charlie"; }, 10000ms));
  ASSERT_TRUE(user_seat()->press({"Control"}, XKB_KEY_a));
  // Control+C through the virtual keyboard copies the selection.
  ASSERT_TRUE(desktop().simulate_command_key("c"));
  ASSERT_TRUE(wait_until([] {
    auto copied = user_seat()->read_text(SelectionKind::Clipboard);
    return copied && copied.value() == "alpha bravo charlie";
  }, 5000ms));
  ASSERT_TRUE(user_seat()->write(SelectionKind::Clipboard, users_clipboard()));

  const FocusedTarget before = desktop().focused_target();
  EXPECT_EQ(before.pid, editor.pid());
  EXPECT_TRUE(before.editable);
  EXPECT_FALSE(before.terminal);

  // Both ways of reading the selection give the same text; the capture takes the first.
  ASSERT_TRUE(wait_until([] {
    auto read = desktop().read_selection_through_accessibility();
    return read && read.value() == "alpha bravo charlie";
  }, 5000ms));
  SelectionCapture capture(desktop(), 220ms);
  auto captured = capture.take(kTexts);
  ASSERT_TRUE(captured) << captured.error();
  EXPECT_EQ(captured.value(), "alpha bravo charlie");
  EXPECT_EQ(capture.before(), before);

  // The paste of the pipeline: the rewrite on the clipboard for a moment, marked for clipboard
  // managers, Control+V, the user's clipboard back once the editor has read it.
  ASSERT_TRUE(capture.prepare_clipboard_write());
  ASSERT_TRUE(desktop().write_transient_clipboard_text("delta echo"));
  auto offered = user_seat()->read(SelectionKind::Clipboard);
  ASSERT_TRUE(offered) << offered.error();
  bool hinted = false;
  for (const auto& target : offered.value().targets) {
    hinted = hinted || (target.mime_type == "x-kde-passwordManagerHint" && target.data == "secret");
  }
  EXPECT_TRUE(hinted);
  ASSERT_TRUE(desktop().simulate_command_key("v"));
  EXPECT_TRUE(wait_until([] { return focused_text() == "delta echo"; }, 5000ms))
      << "editor text: " << focused_text().value_or("(none)");
  capture.give_back();
  auto after = user_seat()->read(SelectionKind::Clipboard);
  ASSERT_TRUE(after) << after.error();
  const SelectionContents expected = users_clipboard();
  ASSERT_EQ(after.value().targets.size(), expected.targets.size());
  for (std::size_t i = 0; i < expected.targets.size(); ++i) {
    EXPECT_EQ(after.value().targets[i].mime_type, expected.targets[i].mime_type);
    EXPECT_EQ(after.value().targets[i].data, expected.targets[i].data);
  }
}

// The user's clipboard is kept, and comes back at the end of a run unless the user copied
// something meanwhile.
TEST_F(WlrootsDesktopTest, TheClipboardComesBackUnlessTheUserCopiedMeanwhile) {
  ASSERT_TRUE(user_seat()->write(SelectionKind::Clipboard, users_clipboard()));
  ClipboardLoan loan(desktop());
  ASSERT_TRUE(loan.keep());
  ASSERT_TRUE(desktop().write_transient_clipboard_text("__marker__"));
  loan.give_back();
  auto back = user_seat()->read_text(SelectionKind::Clipboard);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back.value(), "the user's words");

  ClipboardLoan second(desktop());
  ASSERT_TRUE(second.keep());
  ASSERT_TRUE(desktop().write_transient_clipboard_text("__marker__"));
  const ClipboardMark mark = desktop().clipboard_mark();
  SelectionContents meanwhile;
  meanwhile.targets.push_back({"text/plain;charset=utf-8", "copied meanwhile"});
  ASSERT_TRUE(user_seat()->write(SelectionKind::Clipboard, meanwhile));
  ASSERT_TRUE(wait_until([&] { return desktop().clipboard_changed_since(mark); }, 5000ms));
  second.give_back();
  auto kept = user_seat()->read_text(SelectionKind::Clipboard);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept.value(), "copied meanwhile");
}

// A key press that its deadline overtook, waiting for the keymap or queued behind such a press,
// is dropped: it would land in whatever has the focus by then.
TEST_F(WlrootsDesktopTest, KeyPressesOvertakenByTheirDeadlineNeverHappen) {
  Program editor({"env", "GSETTINGS_BACKEND=memory", "mousepad", "--disable-server",
                  scratch_file("late-keys.txt", "alpha")});
  ASSERT_TRUE(wait_until([] { return focused_app_is("mousepad"); }, 20000ms));
  ASSERT_TRUE(wait_until([] { return focused_text() == "alpha"; }, 10000ms));
  ASSERT_TRUE(user_seat()->press({"Control"}, XKB_KEY_a));

  auto seat = impatient_seat();
  ASSERT_TRUE(seat);
  EXPECT_FALSE(seat->press({}, XKB_KEY_x));
  EXPECT_FALSE(seat->press({}, XKB_KEY_y));
  ASSERT_TRUE(wait_until_free(*seat));
  // The thread has passed both dropped presses; the next one goes through and replaces the
  // selection on its own.
  ASSERT_TRUE(seat->press({}, XKB_KEY_z));
  ASSERT_TRUE(wait_until([] {
    auto text = focused_text();
    return text && text->find('z') != std::string::npos;
  }, 5000ms)) << "editor text: " << focused_text().value_or("(none)");
  EXPECT_EQ(focused_text(), "z");
}

// A selection marker written after its deadline would replace the user's clipboard behind the
// run's back: it never lands, and giving the loan back leaves the user's clipboard in place.
TEST_F(WlrootsDesktopTest, AClipboardWriteOvertakenByItsDeadlineNeverLands) {
  ASSERT_TRUE(user_seat()->write(SelectionKind::Clipboard, users_clipboard()));
  auto seat = impatient_seat();
  ASSERT_TRUE(seat);
  auto impatient = make_wlroots_desktop(seat);
  ClipboardLoan loan(*impatient);
  ASSERT_TRUE(loan.keep());

  EXPECT_FALSE(seat->press({}, XKB_KEY_Escape));
  EXPECT_FALSE(impatient->write_transient_clipboard_text("__marker__"));
  ASSERT_TRUE(wait_until_free(*seat));
  auto meanwhile = user_seat()->read_text(SelectionKind::Clipboard);
  ASSERT_TRUE(meanwhile) << meanwhile.error();
  EXPECT_EQ(meanwhile.value(), "the user's words");

  loan.give_back();
  auto after = user_seat()->read(SelectionKind::Clipboard);
  ASSERT_TRUE(after) << after.error();
  const SelectionContents expected = users_clipboard();
  ASSERT_EQ(after.value().targets.size(), expected.targets.size());
  for (std::size_t i = 0; i < expected.targets.size(); ++i) {
    EXPECT_EQ(after.value().targets[i].data, expected.targets[i].data);
  }
}

TEST_F(WlrootsDesktopTest, TerminalIsReadFromPrimaryAndNeverGetsAKey) {
  Program terminal({"foot", "sleep", "300"});
  ASSERT_TRUE(wait_until([] { return focused_app_is("foot"); }, 20000ms));
  // What selecting with the mouse would do: the primary selection holds the words. (The
  // headless compositor has no pointer to drag with.)
  SelectionContents selected;
  selected.targets.push_back({"text/plain;charset=utf-8", "words in a terminal"});
  ASSERT_TRUE(user_seat()->write(SelectionKind::Primary, selected));

  const FocusedTarget before = desktop().focused_target();
  EXPECT_TRUE(before.terminal);
  EXPECT_FALSE(before.editable);
  SelectionCapture capture(desktop(), 220ms);
  auto captured = capture.take(kTexts);
  ASSERT_TRUE(captured) << captured.error();
  EXPECT_EQ(captured.value(), "words in a terminal");
  EXPECT_FALSE(desktop().simulate_command_key("c"));
  EXPECT_FALSE(desktop().simulate_command_key("v"));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(process_running(terminal.pid()));
}

}  // namespace
}  // namespace tessivo::desktop_test

int main(int argc, char** argv) {
  using namespace tessivo;
  return desktop_test::run_desktop_tests(
      argc, argv, "the wlroots desktop tests need XWayland",
      []() -> Result<std::shared_ptr<Desktop>> {
        auto seat = wayland_desktop::WlrSeat::connect();
        if (!seat) return make_error("no Wayland compositor: " + seat.error());
        return make_wlroots_desktop(std::move(seat).value());
      });
}
