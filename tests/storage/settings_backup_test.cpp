#include "storage/settings_backup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "storage/temp_dir.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SetAsideSettingsFile, KeepsEveryDamagedFileBesideItselfUnderATimeStampedName) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/polish-settings.json";
  setenv("TZ", "UTC", 1);
  tzset();
  const std::time_t now = 1797394500;  // 2026-12-16 04:15:00 UTC

  // Two failures within one second: the second backup does not replace the first.
  for (const char* contents : {"{ broken", "[]"}) {
    std::ofstream(file) << contents;
    ASSERT_TRUE(set_aside_settings_file(file, now));
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(read(file + ".broken-20261216-041500"), "{ broken");
  EXPECT_EQ(read(file + ".broken-20261216-041500-2"), "[]");

  // A directory in the file's place is moved aside as a whole.
  fs::create_directories(file + "/inner");
  auto moved = set_aside_settings_file(file, now + 1);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved.value(), file + ".broken-20261216-041501");
  EXPECT_TRUE(fs::is_directory(moved.value() + "/inner"));

  auto missing = set_aside_settings_file(file, now);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "无法备份Tessivo设置文件：No such file or directory");
}

}  // namespace
}  // namespace tessivo
