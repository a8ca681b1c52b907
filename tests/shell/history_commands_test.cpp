// The history view's commands, called as the bridge calls their bodies.

#include "shell/history_commands.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <map>
#include <optional>
#include <string>

#include "storage/run_history.h"
#include "storage/temp_dir.h"
#include "support/fake_app.h"

namespace tessivo {
namespace {

using framework::Json;

class HistoryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* config = g_getenv("XDG_CONFIG_HOME");
    if (config) saved_config_ = config;
    g_setenv("XDG_CONFIG_HOME", (dir_.path() + "/config").c_str(), TRUE);
    run_history().attach(dir_.path() + "/history.sqlite3");
    for (const auto& command : history_commands()) commands_[command.name] = command.body;
  }
  void TearDown() override {
    run_history().detach();
    run_history().set_enabled(true);
    // The other tests of this program find the environment as they left it.
    if (saved_config_) g_setenv("XDG_CONFIG_HOME", saved_config_->c_str(), TRUE);
    else g_unsetenv("XDG_CONFIG_HOME");
  }

  Result<Json> call(const std::string& name, Json args = Json::object()) {
    return commands_.at(name)(app_, args);
  }

  void add(std::string original) {
    HistoryEntry entry;
    entry.original = std::move(original);
    entry.rewrite = "done";
    entry.delivery = "reply";
    run_history().record(entry);
  }

  testing::TempDir dir_;
  testing::FakeApp app_;
  std::map<std::string, framework::CommandBody> commands_;
  std::optional<std::string> saved_config_;
};

TEST_F(HistoryCommands, ListsPagesNewestFirstWithValidTextAndClears) {
  add("first");
  // A caller may hand in bytes that are not UTF-8; the page still gets a list it can read.
  add("bad \xff byte");
  add("third");

  auto page = call("list_history", {{"offset", 1}, {"limit", 1}});
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(page.value()["total"], 3);
  ASSERT_EQ(page.value()["entries"].size(), 1u);
  EXPECT_EQ(page.value()["entries"][0]["original"], "bad \xef\xbf\xbd byte");
  EXPECT_EQ(page.value()["entries"][0]["delivery"], "reply");

  // A count too large for the database is a full page, not "no limit" or an error.
  auto all = call("list_history", {{"offset", 0}, {"limit", UINT64_MAX}});
  ASSERT_TRUE(all.ok()) << all.error();
  EXPECT_EQ(all.value()["entries"].size(), 3u);

  const auto newest = all.value()["entries"][0]["id"].get<std::int64_t>();
  ASSERT_TRUE(call("delete_history_entry", {{"id", newest}}).ok());
  EXPECT_EQ(call("list_history", {{"offset", 0}, {"limit", 10}}).value()["total"], 2);
  ASSERT_TRUE(call("clear_history").ok());
  EXPECT_EQ(call("list_history", {{"offset", 0}, {"limit", 10}}).value()["total"], 0);
}

TEST_F(HistoryCommands, TheSwitchTakesEffectAtOnceAndHoldsForTheNextStart) {
  auto off = call("set_history_enabled", {{"enabled", false}});
  ASSERT_TRUE(off.ok()) << off.error();
  EXPECT_EQ(off.value(), (Json{{"enabled", false}}));
  add("while off");
  EXPECT_EQ(call("list_history", {{"offset", 0}, {"limit", 10}}).value()["total"], 0);
  EXPECT_FALSE(load_history_switch());

  ASSERT_TRUE(call("set_history_enabled", {{"enabled", true}}).ok());
  add("while on");
  EXPECT_EQ(call("list_history", {{"offset", 0}, {"limit", 10}}).value()["total"], 1);
  EXPECT_TRUE(load_history_switch());
}

}  // namespace
}  // namespace tessivo
