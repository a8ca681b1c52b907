#include "storage/settings_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "storage/temp_dir.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one scope and puts the old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(directory)) names.push_back(item.path().filename());
  return names;
}

const PolishSettings kFirst{"deepseek", "openai-chat", "https://api.example/v1", "deepseek-chat",
                            "把下面的文字润色得更通顺，\"保持原意\"。\n只输出结果。"};
const PolishSettings kSecond{"gpt", "openai-chat", "", "gpt-x", ""};

// Every test gets its own configuration home.
class SettingsFile : public ::testing::Test {
 protected:
  testing::TempDir home_;
  ScopedEnv config_{"XDG_CONFIG_HOME", home_.path().c_str()};
  fs::path directory_ = fs::path(home_.path()) / "com.corvane.tessivo";
  fs::path file_ = directory_ / "polish-settings.json";
  PolishSettingsState state_;

  std::optional<PolishSettings> in_memory() { return state_.lock().value(); }
};

TEST_F(SettingsFile, PathFollowsTheXdgRules) {
  testing::TempDir user_home;
  ScopedEnv home("HOME", user_home.path().c_str());
  const std::string fallback = user_home.path() + "/.config/com.corvane.tessivo/polish-settings.json";
  const struct {
    const char* xdg;
    std::string expected;
  } cases[] = {
      {"/tmp/some/where/", "/tmp/some/where/com.corvane.tessivo/polish-settings.json"},
      {nullptr, fallback},
      {"", fallback},
      {"relative/dir", fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    const auto path = polish_settings_path();
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(path.value(), c.expected);
  }
}

TEST_F(SettingsFile, FirstSyncCreatesTheDirectoryAndLaterSyncsReplaceTheWholeFile) {
  ASSERT_TRUE(sync_polish_settings(state_, kFirst).ok());
  EXPECT_EQ(read_file(file_), format_polish_settings(kFirst).value());
  // The shorter record must not leave the tail of the longer one behind, nor a temporary file.
  // The new contents arrive as a new file renamed over the old one, never by rewriting the old
  // file in place, where a crash would leave it cut short.
  struct stat before {};
  ASSERT_EQ(::stat(file_.c_str(), &before), 0);
  const auto second = sync_polish_settings(state_, kSecond);
  ASSERT_TRUE(second.ok()) << second.error();
  struct stat after {};
  ASSERT_EQ(::stat(file_.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(read_file(file_),
            "{\n  \"providerId\": \"gpt\",\n  \"protocol\": \"openai-chat\",\n  \"baseUrl\": \"\",\n"
            "  \"model\": \"gpt-x\",\n  \"systemPrompt\": \"\"\n}");
  EXPECT_EQ(names_in(directory_), std::vector<std::string>{"polish-settings.json"});
  EXPECT_EQ(in_memory(), kSecond);
}

TEST_F(SettingsFile, WhatWasSyncedLoadsIdenticallyAtTheNextStart) {
  ASSERT_TRUE(sync_polish_settings(state_, kFirst).ok());
  PolishSettingsState next_start;
  const auto loaded = load_polish_settings(next_start);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(next_start.lock().value(), kFirst);
}

TEST_F(SettingsFile, MissingFileLeavesTheStateEmpty) {
  EXPECT_TRUE(load_polish_settings(state_).ok());
  EXPECT_FALSE(in_memory().has_value());
}

TEST_F(SettingsFile, HandWrittenExtraKeyLoadsAndIsDroppedAtTheNextSync) {
  fs::create_directories(directory_);
  write_file(file_, R"({"note": "mine", "providerId": "kimi", "protocol": "openai-chat",
                        "baseUrl": "u", "model": "m", "systemPrompt": "s"})");
  ASSERT_TRUE(load_polish_settings(state_).ok());
  const PolishSettings loaded{"kimi", "openai-chat", "u", "m", "s"};
  EXPECT_EQ(in_memory(), loaded);

  ASSERT_TRUE(sync_polish_settings(state_, loaded).ok());
  EXPECT_EQ(read_file(file_).find("note"), std::string::npos);
}

TEST_F(SettingsFile, InvalidFileStopsTheLoadWithTheReadersDescription) {
  fs::create_directories(directory_);
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"   \n", "Tessivo设置文件无效：line 2, column 1: syntax error while parsing value - unexpected "
               "end of input; expected '[', '{', or a literal"},
      {"null", "Tessivo设置文件无效：line 1, column 4: expected an object with the string keys "
               "providerId, protocol, baseUrl, model and systemPrompt, found null"},
      {R"({"providerId": "p", "protocol": "q", "baseUrl": "u", "model": 1, "systemPrompt": "s"})",
       "Tessivo设置文件无效：line 1, column 64: the value of \"model\" must be a string, found number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(file_, c.text);
    const auto loaded = load_polish_settings(state_);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), c.error);
    EXPECT_FALSE(in_memory().has_value());
  }
}

// Only a regular file of sane size is read: a FIFO would stall the start-up for ever and a
// device or a huge file would fill memory.
TEST_F(SettingsFile, OnlyARegularFileOfSaneSizeIsRead) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string reason;
  } cases[] = {
      {"directory", [](const fs::path& p) { fs::create_directories(p); }, "Is a directory"},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "not a regular file"},
      {"huge file", [](const fs::path& p) {
         write_file(p, "{}");
         fs::resize_file(p, 2 * 1024 * 1024);
       },
       "the file is larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    c.make(file_);
    const auto loaded = load_polish_settings(state_);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "无法读取Tessivo设置：" + c.reason);
    EXPECT_FALSE(in_memory().has_value());
  }
}

// The prompt may be private: the folder and the file are the user's alone whatever the umask,
// and a folder an earlier version left open to others is closed at the next save.
TEST_F(SettingsFile, FolderAndFileAreTheUsersAlone) {
  const mode_t old_umask = umask(022);
  fs::create_directories(directory_);
  fs::permissions(directory_, fs::perms(0755));
  const auto synced = sync_polish_settings(state_, kFirst);
  umask(old_umask);
  ASSERT_TRUE(synced.ok()) << synced.error();
  EXPECT_EQ(fs::status(directory_).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(file_).permissions(), fs::perms(0600));
}

// The record stays in effect in memory whatever happens to the file.
TEST_F(SettingsFile, WriteFailuresKeepTheNewRecordInMemory) {
  // A plain file where the configuration home should be: the directory cannot be created.
  {
    write_file(fs::path(home_.path()) / "plain", "x");
    ScopedEnv xdg("XDG_CONFIG_HOME", (home_.path() + "/plain").c_str());
    const auto synced = sync_polish_settings(state_, kFirst);
    ASSERT_FALSE(synced.ok());
    EXPECT_EQ(synced.error(), "无法创建Tessivo设置目录：Not a directory");
    EXPECT_EQ(in_memory(), kFirst);
  }
  // A directory where the file should be: the rename fails and no temporary file is left.
  {
    fs::create_directories(file_);
    const auto synced = sync_polish_settings(state_, kSecond);
    ASSERT_FALSE(synced.ok());
    EXPECT_EQ(synced.error(), "无法保存Tessivo设置：Is a directory");
    EXPECT_EQ(in_memory(), kSecond);
    EXPECT_EQ(names_in(directory_), std::vector<std::string>{"polish-settings.json"});
  }
}

TEST_F(SettingsFile, DamagedLockIsReportedAndLeavesFileAndStateAlone) {
  ASSERT_TRUE(sync_polish_settings(state_, kFirst).ok());
  const std::string before = read_file(file_);
  state_.mark_damaged_for_test();

  const auto synced = sync_polish_settings(state_, kSecond);
  ASSERT_FALSE(synced.ok());
  EXPECT_EQ(synced.error(), "无法同步Tessivo设置。");
  EXPECT_EQ(read_file(file_), before);

  const auto loaded = load_polish_settings(state_);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "无法载入Tessivo设置。");
}

}  // namespace
}  // namespace tessivo
