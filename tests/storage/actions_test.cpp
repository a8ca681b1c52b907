/*
 * Follows the action list from the page's JSON to the settings an action runs with, and to the
 * file that keeps it across restarts. Parsing gives either a list or an error that says where the
 * input is wrong. Saving and loading go through a state object, with the config directory pointed
 * at a temporary one, and a missing or damaged file yields the default list.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "storage/actions.h"
#include "storage/temp_dir.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Redirects the config directory for one scope. The variable belongs to the whole process, so it
// must be put back for the tests that follow.
class ScopedConfigHome {
 public:
  explicit ScopedConfigHome(const std::string& path) {
    // Copied before setenv, which may invalidate the pointer. An empty optional records that the
    // variable was unset, which is not the same as set to "".
    if (const char* old = getenv("XDG_CONFIG_HOME")) old_ = old;
    setenv("XDG_CONFIG_HOME", path.c_str(), 1);
  }
  ~ScopedConfigHome() {
    if (old_) setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }

 private:
  std::optional<std::string> old_;
};

// Covers the three shapes of an action: neither prompt nor provider, a prompt alone, and both. The
// last also has no shortcut, which is accepted.
const char* const kPageList = R"([
  {"id": "polish", "name": "优化", "shortcut": "Alt+KeyJ"},
  {"id": "translate-en", "name": "译成英文", "systemPrompt": "Translate.", "shortcut": "Alt+KeyE"},
  {"id": "formal", "name": "更正式", "systemPrompt": "Formal.",
   "provider": {"providerId": "claude", "protocol": "anthropic-messages",
                "baseUrl": "https://api.anthropic.com/v1", "model": "claude-sonnet-5"}}
])";

// The values are positional, so they must follow the field order of PolishSettings.
PolishSettings base() {
  return PolishSettings{"deepseek", "openai-chat", "https://api.deepseek.com", "deepseek-v4-flash",
                        "Main prompt.", std::nullopt};
}

TEST(Actions, EachActionRunsWithItsPromptAndItsOwnProviderOnlyWhenItHasOne) {
  auto list = actions_from_json(Json::parse(kPageList));
  ASSERT_TRUE(list.ok()) << list.error();
  const auto& actions = list.value().actions;
  ASSERT_EQ(actions.size(), 3u);

  // The whole struct is compared, so a change to any field it compares would show.
  EXPECT_EQ(settings_for_action(base(), actions[0]), base());

  PolishSettings translated = base();
  translated.systemPrompt = "Translate.";
  EXPECT_EQ(settings_for_action(base(), actions[1]), translated);

  const PolishSettings formal = settings_for_action(base(), actions[2]);
  EXPECT_EQ(formal.providerId, "claude");
  EXPECT_EQ(formal.protocol, "anthropic-messages");
  EXPECT_EQ(formal.model, "claude-sonnet-5");
  EXPECT_EQ(formal.systemPrompt, "Formal.");

  // A custom endpoint's answer time-out is the default provider's, not the action's provider's.
  PolishSettings custom = base();
  custom.timeoutSeconds = 300;
  EXPECT_FALSE(settings_for_action(custom, actions[2]).timeoutSeconds);
}

TEST(Actions, ListsThatCannotBeTheActionsAreRefusedWithTheirPlace) {
  struct Case {
    const char* name;
    const char* json;
    const char* error_part;
  };
  // Places count from 1: the second "a" is the third element, hence "action 3". The texts are
  // parts of the message, so its other words may change freely.
  const Case cases[] = {
      {"not a list", R"({"id":"polish"})", "array"},
      {"empty", "[]", "no actions"},
      {"default not first", R"([{"id":"a","name":"A"},{"id":"polish","name":"P"}])", "first action"},
      {"id twice", R"([{"id":"polish","name":"P"},{"id":"a","name":"A"},{"id":"a","name":"B"}])",
       "action 3"},
      {"id with a space", R"([{"id":"polish","name":"P"},{"id":"a b","name":"A"}])", "action 2"},
      {"name missing", R"([{"id":"polish"}])", "missing key \"name\""},
      {"prompt not text", R"([{"id":"polish","name":"P"},{"id":"a","name":"A","systemPrompt":3}])",
       "systemPrompt"},
      {"provider without a model",
       R"([{"id":"polish","name":"P"},{"id":"a","name":"A","provider":{"providerId":"x",)"
       R"("protocol":"openai-chat","baseUrl":"https://x"}}])",
       "provider"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every text here is valid JSON, so the refusal comes from actions_from_json and not from the
    // parser.
    auto list = actions_from_json(Json::parse(c.json));
    ASSERT_FALSE(list.ok());
    EXPECT_NE(list.error().find(c.error_part), std::string::npos) << list.error();
  }
}

TEST(Actions, TheFileIsPrivateSurvivesARestartAndADamagedOneLeavesTheDefaultAction) {
  testing::TempDir home;
  // Declared after home, so the variable is restored while home still exists.
  ScopedConfigHome config(home.path());

  ActionsState fresh;
  // Nothing has been saved yet: a missing file counts as success and gives the default list.
  ASSERT_TRUE(load_actions(fresh).ok());
  EXPECT_EQ(copy_actions(fresh), default_action_list());

  ActionsState state;
  auto list = actions_from_json(Json::parse(kPageList));
  ASSERT_TRUE(list.ok());
  ASSERT_TRUE(sync_actions(state, list.value()).ok());

  const fs::path file = fs::path(home.path()) / "com.corvane.tessivo" / "actions.json";
  struct stat metadata {};
  ASSERT_EQ(::stat(file.c_str(), &metadata), 0);
  // The mask drops the file type bits; 0600 lets only the owner read and write.
  EXPECT_EQ(metadata.st_mode & 0777, 0600u);

  // A new state holds nothing from the save, so the equal list must come from the file.
  ActionsState restarted;
  ASSERT_TRUE(load_actions(restarted).ok());
  EXPECT_EQ(copy_actions(restarted), list.value());
  EXPECT_EQ(read_actions_file(), list.value());

  // The temporary stream closes at the end of this statement, so the cut-off JSON is in the file
  // before it is read.
  std::ofstream(file) << "{\"actions\": [";
  EXPECT_EQ(read_actions_file(), default_action_list());
}

TEST(Actions, UnknownIdsAreNamedInTheirError) {
  const ActionList list = default_action_list();
  EXPECT_EQ(find_action(list, "polish")->name, "优化");
  // An unknown id gives a null pointer, so callers must test the result before using it.
  EXPECT_EQ(find_action(list, "nope"), nullptr);
  EXPECT_EQ(unknown_action_text("nope"), "找不到动作“nope”。");
}

}  // namespace
}  // namespace tessivo
