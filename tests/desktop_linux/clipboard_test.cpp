// The CLIPBOARD selection through GTK, as other programs see it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "desktop_linux/session_programs.h"
#include "framework/main_thread.h"
#include "support/desktop_session.h"

namespace tessivo::desktop_test {
namespace {

TEST(ClipboardTest, TextTravelsBothWaysUnchanged) {
  const std::string texts[] = {"", "plain words", " 前后有空白的多字节 ✓ 😀\n第二行\n"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(desktop().write_clipboard_text(text));
    EXPECT_EQ(clipboard_seen_by_xclip(), text);

    // A different text first, so that the wait below sees the other program's copy arrive.
    ASSERT_TRUE(desktop().write_clipboard_text("placeholder"));
    Program owner({"xclip", "-quiet", "-selection", "clipboard", "-i", scratch_file("in.txt", text)});
    ASSERT_TRUE(wait_until([&] { return clipboard_seen_by_xclip() == text; }, 5000ms));
    auto read = desktop().read_clipboard_text();
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), text);
  }
}

TEST(ClipboardTest, AnImageIsNotText) {
  Program owner({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i",
                 scratch_file("image.png", "\x89PNG not really an image")});
  ASSERT_TRUE(wait_until(
      [] {
        auto targets = run_command({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"});
        return targets && targets->find("image/png") != std::string::npos;
      },
      5000ms));
  auto read = desktop().read_clipboard_text();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "剪贴板里没有文字。");
}

TEST(ClipboardTest, ABusyMainThreadEndsTheWaitWithAnError) {
  ASSERT_TRUE(desktop().write_clipboard_text("still here"));
  framework::post_to_main([] { std::this_thread::sleep_for(3000ms); });
  auto read = desktop().read_clipboard_text();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "剪贴板在 2 秒内没有应答。");

  // Once the main thread is free again, the clipboard answers as before.
  std::optional<std::string> later;
  EXPECT_TRUE(wait_until(
      [&] {
        auto again = desktop().read_clipboard_text();
        later = again.ok() ? std::optional(again.value()) : std::nullopt;
        return later == "still here";
      },
      5000ms));
}

// What another program reads from one target of the clipboard.
std::optional<std::string> target_seen_by_xclip(const std::string& target) {
  return run_command({"xclip", "-o", "-selection", "clipboard", "-t", target});
}

bool offers(const std::string& target) {
  auto targets = target_seen_by_xclip("TARGETS");
  return targets && ("\n" + *targets + "\n").find("\n" + target + "\n") != std::string::npos;
}

// Tessivo's own writes: what is there for a moment carries the clipboard managers' hint, what
// the user keeps does not; neither counts as someone else's change, another program's copy does.
TEST(ClipboardTest, TransientTextsAreHintedAndOnlyOtherProgramsCountAsChanges) {
  const ClipboardMark before = desktop().clipboard_mark();
  ASSERT_TRUE(desktop().write_transient_clipboard_text("__marker__"));
  EXPECT_EQ(target_seen_by_xclip("x-kde-passwordManagerHint"), "secret");
  EXPECT_EQ(clipboard_seen_by_xclip(), "__marker__");
  ASSERT_TRUE(desktop().write_clipboard_text("kept by the user"));
  EXPECT_FALSE(offers("x-kde-passwordManagerHint"));
  std::this_thread::sleep_for(300ms);  // the change notices of our own writes have come in
  EXPECT_FALSE(desktop().clipboard_changed_since(before));

  Program owner({"xclip", "-quiet", "-selection", "clipboard", "-i",
                 scratch_file("copy.txt", "copied by the user")});
  EXPECT_TRUE(wait_until([&] { return desktop().clipboard_changed_since(before); }, 5000ms));
}

// Every form another program offers is kept and offered again byte for byte; Tessivo's offer
// replaces the user's copy only while no one else has changed the clipboard since the mark.
TEST(ClipboardTest, SavedFormsComeBackByteForByteUnlessTheUserCopiedMeanwhile) {
  const std::string image("\x89PNG\r\n\x1a\n\0\0\xff mostly not text", 24);
  const std::string image_file = scratch_file("saved.png", image);
  Program owner({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", image_file});
  ASSERT_TRUE(wait_until([] { return offers("image/png"); }, 5000ms));
  auto saved = desktop().save_clipboard();
  ASSERT_TRUE(saved.ok()) << saved.error();
  ASSERT_TRUE(saved.value().known);
  bool has_image = false;
  for (const ClipboardItem& item : saved.value().items) {
    EXPECT_NE(item.target, "TARGETS");
    if (item.target == "image/png") has_image = item.data == image;
  }
  EXPECT_TRUE(has_image);

  ClipboardMark mark = desktop().clipboard_mark();
  ASSERT_TRUE(desktop().write_transient_clipboard_text("__marker__"));
  ASSERT_TRUE(desktop().put_back_clipboard(saved.value(), mark));
  EXPECT_TRUE(run_command({"sh", "-c",
                           "xclip -o -selection clipboard -t image/png | cmp -s - " + image_file}))
      << "the image did not come back byte for byte";
  EXPECT_FALSE(offers("x-kde-passwordManagerHint"));

  // The user copies after the mark: their copy stays.
  mark = desktop().clipboard_mark();
  ASSERT_TRUE(desktop().write_transient_clipboard_text("__marker__"));
  Program copy({"xclip", "-quiet", "-selection", "clipboard", "-i",
                scratch_file("meanwhile.txt", "copied meanwhile")});
  ASSERT_TRUE(wait_until([&] { return desktop().clipboard_changed_since(mark); }, 5000ms));
  ASSERT_TRUE(desktop().put_back_clipboard(saved.value(), mark));
  EXPECT_EQ(clipboard_seen_by_xclip(), "copied meanwhile");
}

TEST(ClipboardTest, AnEmptyClipboardIsPutBackEmpty) {
  ASSERT_TRUE(desktop().write_clipboard_text("about to go"));
  {
    // A program owns the clipboard and ends: the clipboard has no owner.
    Program owner({"xclip", "-quiet", "-selection", "clipboard", "-i",
                   scratch_file("gone.txt", "gone")});
    ASSERT_TRUE(wait_until([] { return clipboard_seen_by_xclip() == "gone"; }, 5000ms));
  }
  ASSERT_TRUE(wait_until([] { return !target_seen_by_xclip("TARGETS"); }, 5000ms));
  auto saved = desktop().save_clipboard();
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_TRUE(saved.value().known);
  EXPECT_TRUE(saved.value().items.empty());

  const ClipboardMark mark = desktop().clipboard_mark();
  ASSERT_TRUE(desktop().write_transient_clipboard_text("__marker__"));
  ASSERT_TRUE(desktop().put_back_clipboard(saved.value(), mark));
  EXPECT_FALSE(target_seen_by_xclip("TARGETS")) << "something is left on the clipboard";
}

TEST(ClipboardTest, MoreThanTheCapIsNotKept) {
  Program owner({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/bmp", "-i",
                 scratch_file("huge.bmp", std::string(kMaxSavedClipboardBytes + 1, 'b'))});
  ASSERT_TRUE(wait_until([] { return offers("image/bmp"); }, 5000ms));
  auto saved = desktop().save_clipboard();
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "剪贴板里的内容超过 64 MiB，无法暂存；为免丢失，本次没有改动剪贴板。");
}

}  // namespace
}  // namespace tessivo::desktop_test
