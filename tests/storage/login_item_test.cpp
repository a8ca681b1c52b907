#include "storage/login_item.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/handles.h"
#include "storage/temp_dir.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;

class LoginItem : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (fs::path(dir_.path()) / "config").c_str(), 1);
  }
  fs::path entry() const {
    return fs::path(dir_.path()) / "config" / "autostart" / "com.corvane.tessivo.desktop";
  }
  void write_entry(const std::string& text) {
    fs::create_directories(entry().parent_path());
    std::ofstream(entry()) << text;
  }
  bool enabled() {
    auto answer = login_item_enabled();
    EXPECT_TRUE(answer) << answer.error();
    return answer && answer.value();
  }
  // A program file of the given name in the temporary directory, so that the desktop's own
  // parser (which drops entries whose program does not exist) can read the entry back.
  std::string make_program(const std::string& name) {
    const fs::path path = fs::path(dir_.path()) / name / "tessivo";
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  testing::TempDir dir_;
};

TEST_F(LoginItem, SwitchingOnWritesAnEntryTheDesktopRunsAndOffRemovesIt) {
  EXPECT_FALSE(enabled());
  // Off when already off is no error: the page may send it twice.
  ASSERT_TRUE(set_login_item_enabled(false, "tessivo"));

  // Odd directory names still reach the right program through the desktop's own parsing.
  for (const std::string name : {"plain", "with space", "a \"quoted\" $HOME `x`"}) {
    SCOPED_TRACE(name);
    const std::string program = make_program(name);
    ASSERT_TRUE(set_login_item_enabled(true, program));
    EXPECT_TRUE(enabled());
    GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(entry().c_str()));
    ASSERT_TRUE(info) << "the desktop would not load the entry";
    // The launcher splits the line as a shell would; GLib's own executable name does not
    // honour the quotes, so the line is what counts.
    const char* line = g_app_info_get_commandline(G_APP_INFO(info.get()));
    ASSERT_NE(line, nullptr);
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(line, nullptr, &argv, nullptr)) << line;
    ASSERT_EQ(g_strv_length(argv), 2u) << line;
    EXPECT_EQ(argv[0], program);
    EXPECT_STREQ(argv[1], "--background");
    g_strfreev(argv);
  }

  ASSERT_TRUE(set_login_item_enabled(false, "tessivo"));
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_FALSE(enabled());
  EXPECT_TRUE(fs::is_empty(entry().parent_path()));
}

TEST_F(LoginItem, HandEditsAreWhatTheAnswerReports) {
  const std::string head = "[Desktop Entry]\nType=Application\nName=Tessivo\nExec=tessivo --background\n";
  const struct {
    const char* what;
    std::string text;
    bool enabled;
  } cases[] = {
      {"a plain entry", head, true},
      {"hidden", head + "Hidden=true\n", false},
      {"not hidden", head + "Hidden=false\n", true},
      {"switched off the GNOME way", head + "X-GNOME-Autostart-enabled=false\n", false},
      {"switched on the GNOME way", head + "X-GNOME-Autostart-enabled=true\n", true},
      {"not a desktop entry", "this is not a key file", false},
      {"another group only", "[Something]\nExec=tessivo\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_entry(c.text);
    EXPECT_EQ(enabled(), c.enabled);
  }
  // Switching on mends whatever was there.
  ASSERT_TRUE(set_login_item_enabled(true, "tessivo"));
  EXPECT_TRUE(enabled());
}

// What sits at the entry's place is read at once or refused: a FIFO with no writer would hold a
// blocking read forever, and a huge file would be read whole.
TEST_F(LoginItem, OddFilesAtTheEntrysPlaceAnswerAtOnce) {
  fs::create_directories(entry().parent_path());
  ASSERT_EQ(::mkfifo(entry().c_str(), 0600), 0);
  EXPECT_FALSE(enabled()) << "a FIFO is no entry the desktop starts";
  // Switching on replaces it with a sound entry.
  ASSERT_TRUE(set_login_item_enabled(true, "tessivo"));
  EXPECT_TRUE(enabled());

  write_entry("[Desktop Entry]\nType=Application\nExec=tessivo --background\n# " +
              std::string(1 << 20, 'x') + "\n");
  auto answer = login_item_enabled();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "无法读取登录启动项：文件超过 65536 字节");
}

TEST_F(LoginItem, FailuresNameWhatFailed) {
  // The configuration home is a plain file: no directory can be made beneath it.
  const fs::path blocked = fs::path(dir_.path()) / "blocked";
  std::ofstream(blocked) << "x";
  setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
  auto made = set_login_item_enabled(true, "tessivo");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().rfind("无法创建自动启动目录：", 0), 0u) << made.error();

  // The entry's place is taken by a directory: the desktop runs nothing from it, and it can be
  // neither removed nor replaced.
  SetUp();
  fs::create_directories(entry() / "inside");
  EXPECT_FALSE(enabled());
  auto removed = set_login_item_enabled(false, "tessivo");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().rfind("无法删除登录启动项：", 0), 0u) << removed.error();
  auto written = set_login_item_enabled(true, "tessivo");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().rfind("无法写入登录启动项：", 0), 0u) << written.error();
}

}  // namespace
}  // namespace tessivo
