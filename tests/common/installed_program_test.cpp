// The program an autostart entry or a desktop key binding runs is one that exists, also after a
// package upgrade replaced the running program's file.
#include "common/installed_program.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/handles.h"
#include "storage/temp_dir.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;

class InstalledProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    unsetenv(kLauncherVariable);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv(kLauncherVariable);
  }

  // An executable file at `relative` in the temporary directory.
  std::string make_program(const std::string& relative) {
    const fs::path path = fs::path(dir_.path()) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }
  void search_only(const std::string& relative) {
    const fs::path folder = fs::path(dir_.path()) / relative;
    fs::create_directories(folder);
    setenv("PATH", folder.c_str(), 1);
  }

  testing::TempDir dir_;
  std::string old_path_;
};

TEST_F(InstalledProgram, NamesTessivoByNameOnlyWhenPathFindsThisProgram) {
  GCharPtr self(g_file_read_link("/proc/self/exe", nullptr));
  ASSERT_TRUE(self);
  const fs::path bin = fs::path(dir_.path()) / "bin";
  search_only("bin");
  EXPECT_EQ(installed_program(), self.get());
  // The link's name is what PATH is searched for.
  const std::string name = fs::path(self.get()).filename();
  fs::create_symlink(self.get(), bin / name);
  EXPECT_EQ(installed_program(), name);

  // Started through the launcher, the launcher is what a desktop should run.
  const std::string launcher = make_program("opt/tessivo/tessivo");
  setenv(kLauncherVariable, launcher.c_str(), 1);
  EXPECT_EQ(installed_program(), launcher);
  setenv(kLauncherVariable, (launcher + " (deleted)").c_str(), 1);
  EXPECT_EQ(installed_program(), launcher);
}

// After an upgrade the kernel reads "<path> (deleted)"; that text must never be written out.
TEST_F(InstalledProgram, AnUpgradedProgramNamesTheInstalledOneNeverTheDeletedFile) {
  const std::string installed = make_program("usr/bin/tessivo");
  const std::string elsewhere = make_program("opt/bin/tessivo");
  const std::string gone = (fs::path(dir_.path()) / "old/bin/tessivo").string();
  struct Case {
    const char* name;
    std::string link;
    std::string search;  // the one folder on PATH
    std::string expected;
  };
  const Case cases[] = {
      // The upgrade put the new program at the same place, which PATH finds.
      {"replaced in place, on PATH", installed + " (deleted)", "usr/bin", "tessivo"},
      // The same, in a folder a login session may not search.
      {"replaced in place, off PATH", installed + " (deleted)", "nothing", installed},
      // The old place is empty: the program of that name on PATH is the installed one.
      {"removed, another on PATH", gone + " (deleted)", "opt/bin", "tessivo"},
      // Nothing better is known than the place it ran from.
      {"removed, none on PATH", gone + " (deleted)", "nothing", gone},
      // Not deleted: as before.
      {"running file, off PATH", elsewhere, "usr/bin", elsewhere},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    search_only(c.search);
    const std::string chosen = installed_program_for(c.link);
    EXPECT_EQ(chosen, c.expected);
    EXPECT_EQ(chosen.find("(deleted)"), std::string::npos);
  }
}

}  // namespace
}  // namespace tessivo
