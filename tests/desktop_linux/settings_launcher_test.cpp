/*
 * Checks which program launch_accessibility_settings starts from a list, given the name of the
 * running desktop. Each test fills a temporary folder with shell scripts that write their own path
 * and arguments to a ".started" file beside them. The tests then poll that file, because the
 * started program runs on its own and may write after the launch call has returned.
 */
#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop/atspi/settings_launcher.h"

namespace tessivo::atspi {
namespace {

using namespace std::chrono_literals;

// A folder with small settings "programs" that note how they were started.
class SettingsLauncherTest : public testing::Test {
 protected:
  void SetUp() override {
    char* made = g_dir_make_tmp("tessivo-settings-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    dir_ = made;
    g_free(made);
  }
  void TearDown() override {
    // The files go first, since g_rmdir removes only an empty folder. A ".started" file that was
    // never written simply fails to be removed.
    for (const auto& file : files_) g_remove(file.c_str());
    g_rmdir(dir_.c_str());
  }

  std::string fake_program(const std::string& name) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\necho \"$0 $*\" > \"$0.started\"\n";
    // Without the execute bit the script could not be started as a program.
    chmod(path.c_str(), 0755);
    files_.push_back(path);
    files_.push_back(path + ".started");
    return path;
  }

  static std::string started_line(const std::string& program) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
      std::ifstream file(program + ".started");
      std::string line;
      // Fails while the file is missing or still empty, as the shell creates it before echo
      // writes, so the loop tries again.
      if (std::getline(file, line)) return line;
      std::this_thread::sleep_for(20ms);
    }
    return "";
  }

  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(SettingsLauncherTest, StartsTheRunningDesktopsProgramFirst) {
  const std::string gnome = fake_program("gnome-settings");
  const std::string xfce = fake_program("xfce-settings");
  const std::vector<SettingsProgram> programs = {
      {{gnome, "universal-access"}, {"GNOME"}},
      {{xfce}, {"XFCE"}},
  };
  // The XFCE entry stands second, so list order alone would start the wrong program.
  ASSERT_TRUE(launch_accessibility_settings(programs, "XFCE"));
  // The script echoes "$0 $*", which leaves a trailing space when there are no arguments.
  EXPECT_EQ(started_line(xfce), xfce + " ");

  // The desktop name may be a colon-separated list; one matching part is enough.
  ASSERT_TRUE(launch_accessibility_settings(programs, "ubuntu:GNOME"));
  EXPECT_EQ(started_line(gnome), gnome + " universal-access");
}

TEST_F(SettingsLauncherTest, SkipsProgramsThatCannotStart) {
  const std::string present = fake_program("present-settings");
  const std::vector<SettingsProgram> programs = {
      {{dir_ + "/missing-settings"}, {"GNOME"}},
      {{present, "--panel", "a11y; rm -rf ~"}, {"XFCE"}},
  };
  // The matching GNOME program does not exist, so the XFCE one is started although its desktop
  // does not match.
  ASSERT_TRUE(launch_accessibility_settings(programs, "GNOME"));
  // Arguments reach the program as they are, with no shell in between.
  EXPECT_EQ(started_line(present), present + " --panel a11y; rm -rf ~");
}

TEST_F(SettingsLauncherTest, ReportsTheFirstStartFailure) {
  const std::vector<SettingsProgram> programs = {
      {{dir_ + "/missing-one"}, {}},
      {{dir_ + "/missing-two"}, {}},
  };
  Status opened = launch_accessibility_settings(programs, "");
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().starts_with("无法打开系统设置：")) << opened.error();
  // Both programs fail to start, and the message must name the first one tried, not the last.
  EXPECT_NE(opened.error().find("missing-one"), std::string::npos) << opened.error();
}

}  // namespace
}  // namespace tessivo::atspi
