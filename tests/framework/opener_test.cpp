/*
 * Checks open_external against a replaced opener: each test gets a directory named after the
 * process id, with a script in it that PATH finds first. The script leaves its arguments in a
 * file, so a test either polls for that file or expects it to be absent. PATH belongs to the whole
 * process, so it is put back after each test.
 */
#include "framework/opener.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tessivo::framework {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Puts a stand-in xdg-open first on PATH that writes each argument it got on its own line.
class OpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("opener-test-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    record_ = dir_ / "args";
    std::ofstream script(dir_ / "xdg-open");
    // The script writes to a .tmp file and renames it, so wait_for_record never sees a
    // half-written record.
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record_.string()
           << ".tmp' && mv '" << record_.string() << ".tmp' '" << record_.string() << "'\n";
    script.close();
    fs::permissions(dir_ / "xdg-open", fs::perms::owner_all);
    old_path_ = std::getenv("PATH");
    setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }

  // Polls every 10 ms for up to 5 s; if no record appears, the result is an empty string.
  std::string wait_for_record() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!fs::exists(record_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    std::ifstream in(record_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
  fs::path record_;
  std::string old_path_;
};

TEST_F(OpenerTest, HandsTheAddressOverAsOneArgumentWithoutAShell) {
  // A shell would act on the $(...), backquotes, & and ; in this address.
  const std::string url = "https://example.org/a?b=$(touch%20x)&c=`id`;d";
  ASSERT_TRUE(open_external(url));
  EXPECT_EQ(wait_for_record(), url + "\n");
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(OpenerTest, RefusesOtherSchemesWithoutStartingTheOpener) {
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/",
                          "--help", "tessivo://app/index.html"}) {
    SCOPED_TRACE(url);
    auto status = open_external(url);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "只能打开 http、https、mailto 或 tel 地址。");
  }
  // Gives a wrongly started script time to leave its record.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(record_));
}

}  // namespace
}  // namespace tessivo::framework
