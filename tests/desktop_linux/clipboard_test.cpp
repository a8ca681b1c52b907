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

}  // namespace
}  // namespace tessivo::desktop_test
