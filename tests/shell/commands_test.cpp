/*
 * Runs the command table through a real bridge and compares the JSON replies, the stored state and
 * the files left on disk. The fixture registers the shared states with a fake application, then
 * gives the bridge the table and the capability from the real configuration file. A test sends a
 * request as a named window and turns the GLib main loop until the reply arrives, since some
 * commands run on a worker. The fixture keeps its own pointers to the states, so tests can look
 * behind the replies or put a fake desktop in place midway.
 */
#include <algorithm>
#include "shell/commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "framework/bridge.h"
#include "framework/config.h"
#include "framework/texts.h"
#include "framework/main_thread.h"
#include "shell/desktop_state.h"
#include "shell/picker_commands.h"
#include "storage/polish_settings.h"
#include "support/fake_app.h"
#include "support/fake_desktop.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using framework::Json;

// A complete, valid set of settings. Tests change or erase one field at a time, so a refusal can
// only come from that field.
Json settings_json() {
  return Json{{"providerId", "deepseek"},   {"protocol", "openai-chat"},
              {"baseUrl", "https://api.deepseek.com"}, {"model", "deepseek-v4-flash"},
              {"systemPrompt", "润色"}};
}

// The product's own configuration, whose capability says which pages may call the commands.
const framework::AppConfig& product_config() {
  // Parsed once, on first use, and kept for the whole process, so the returned reference stays
  // valid. If parsing fails the expectation reports it and an empty configuration is returned,
  // which makes the tests that follow fail too.
  static const framework::AppConfig config = [] {
    std::ifstream file(TESSIVO_SOURCE_DIR "/config/app.json");
    std::stringstream text;
    text << file.rdbuf();
    auto parsed = framework::parse_app_config(text.str());
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    return parsed.ok() ? std::move(parsed).value() : framework::AppConfig{};
  }();
  return config;
}

// The product's command table behind a real bridge, with a fake application and desktop and a
// configuration directory of its own.
class CommandTable : public ::testing::Test {
 protected:
  // XDG_CONFIG_HOME points into a directory named after this process before any command runs, so
  // that settings and the autostart entry are not written to the user's own configuration.
  void SetUp() override {
    framework::mark_main_thread();
    config_home_ = fs::temp_directory_path() / ("shell-commands-" + std::to_string(getpid()));
    fs::create_directories(config_home_);
    setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);
    // The application gets the same objects the fixture holds, so a test sees what a command
    // stored and can set the desktop later.
    app_.manage(settings_state_);
    app_.manage(desktop_state_);
    // The bridge speaks with the product's texts, as in the running application.
    ASSERT_TRUE(framework::use_texts(product_config().texts).ok());
    bridge_.add_commands(command_table(), app_, product_config().capability);
  }
  void TearDown() override { fs::remove_all(config_home_); }

  // Sends one command as the page of `window` would and waits for its reply. A command that
  // answers at once skips the loop below. On a timeout the result is a null Json and the
  // expectation fails.
  Json call(const std::string& command, Json args = Json::object(),
            const std::string& window = "main") {
    // Shared with the callback rather than captured by reference: a reply that comes after the
    // deadline would otherwise write to variables of a call that has returned.
    auto answer = std::make_shared<Json>();
    auto answers = std::make_shared<int>(0);
    bridge_.dispatch(framework::Caller{window}, Json{{"command", command}, {"args", args}},
                     [answer, answers](const Json& reply) {
                       *answer = reply;
                       ++*answers;
                     });
    // A command that runs on a worker answers through the main loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The iteration does not block, since a blocking one would never look at the deadline if no
    // event came. With nothing to do it sleeps for 1 ms instead of spinning.
    while (*answers == 0 && std::chrono::steady_clock::now() < deadline) {
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    // 0 means no reply within 20 seconds, and 2 would mean the command answered twice.
    EXPECT_EQ(*answers, 1) << command;
    return *answer;
  }

  // Copies the value while the lock is held; empty until a sync has succeeded.
  std::optional<PolishSettings> stored_settings() {
    auto access = settings_state_->lock();
    return access.value();
  }

  fs::path config_home_;
  testing::FakeApp app_;
  std::shared_ptr<PolishSettingsState> settings_state_ = std::make_shared<PolishSettingsState>();
  std::shared_ptr<DesktopState> desktop_state_ = std::make_shared<DesktopState>();
  // Declared last, so it is destroyed first, while the application and the states its commands use
  // still exist.
  framework::Bridge bridge_;
};

// Checks both directions: a listed command that runs on the main thread fails, and so does an
// unlisted one that runs on a worker.
TEST(CommandTableShape, TheCommandsAndOnlyThoseThatMayWaitRunOnAWorker) {
  // The keyring may wait for the user to answer an unlock prompt, and the custom endpoint's
  // checks wait on the network: the windows must not freeze. Putting a result back presses keys
  // and waits for the target, like the polish itself. The login switch reads and writes a file
  // whose place may hold anything.
  const std::vector<std::string> on_worker = {"polish_current_selection", "save_api_key",
                                              "get_api_key_status", "replace_source_text",
                                              "check_custom_endpoint", "list_custom_models",
                                              "get_launch_at_login", "set_launch_at_login"};
  std::vector<std::string> names;
  for (const auto& command : command_table()) {
    names.push_back(command.name);
    EXPECT_EQ(command.runs_on == framework::RunsOn::Worker,
              std::find(on_worker.begin(), on_worker.end(), command.name) != on_worker.end())
        << command.name;
  }
  // The whole table in its order. Adding, renaming or moving a command has to be repeated here.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "sync_polish_settings", "save_api_key", "get_api_key_status",
                       "get_accessibility_status", "request_accessibility_permission",
                       "open_accessibility_settings", "show_progress_window",
                       "hide_progress_window", "hide_result_window", "get_latest_polish_result",
                       "copy_result_text", "replace_source_text", "polish_current_selection",
                       "get_launch_at_login", "set_launch_at_login", "check_custom_endpoint",
                       "list_custom_models", "get_session_info"}));
}

// Covers missing arguments, wrong types, a field missing inside an object and an unknown name. The
// string "true" is not taken for a boolean, and command names are case-sensitive.
TEST_F(CommandTable, BadArgumentsAreRefusedBeforeAnyBodyRuns) {
  struct Case {
    const char* what;
    std::string command;
    Json args;
    std::string error_prefix;
  };
  Json without_prompt = settings_json();
  without_prompt.erase("systemPrompt");
  Json numeric_model = settings_json();
  numeric_model["model"] = 4;
  const Case cases[] = {
      {"save_api_key without apiKey", "save_api_key", {{"providerId", "deepseek"}},
       "缺少参数：apiKey"},
      {"settings without systemPrompt", "sync_polish_settings", {{"settings", without_prompt}},
       "参数无效：settings"},
      {"settings with a number", "sync_polish_settings", {{"settings", numeric_model}},
       "参数无效：settings"},
      {"polish without settings", "polish_current_selection", Json::object(),
       "缺少参数：settings"},
      {"copy of a number", "copy_result_text", {{"text", 1}}, "参数无效：text"},
      {"login switch as a string", "set_launch_at_login", {{"enabled", "true"}},
       "参数无效：enabled"},
      {"a name in the wrong case", "Sync_polish_settings", {{"settings", settings_json()}},
       "未知命令：Sync_polish_settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Json reply = call(c.command, c.args);
    ASSERT_EQ(reply["ok"], false);
    // rfind with position 0 matches only at the start, so it is a prefix test: the message may go
    // on with details after the argument's name.
    EXPECT_EQ(reply["error"].get<std::string>().rfind(c.error_prefix, 0), 0u) << reply.dump();
  }
  // Neither the state nor the directory was touched, so no refused call got as far as storing
  // something.
  EXPECT_FALSE(stored_settings());
  EXPECT_TRUE(fs::is_empty(config_home_));
}

// An empty prompt is a value of its own and must not count as missing. A key the settings do not
// know is accepted in the call but not written to the file.
TEST_F(CommandTable, SyncKeepsAnEmptyPromptAndWritesTheFile) {
  Json settings = settings_json();
  settings["systemPrompt"] = "";
  settings["unknownKey"] = true;
  EXPECT_EQ(call("sync_polish_settings", {{"settings", settings}}), framework::reply_ok(nullptr));
  ASSERT_TRUE(stored_settings());
  EXPECT_EQ(stored_settings()->systemPrompt, "");
  EXPECT_EQ(stored_settings()->model, "deepseek-v4-flash");

  std::ifstream file(config_home_ / "com.corvane.tessivo" / "polish-settings.json");
  std::stringstream text;
  text << file.rdbuf();
  // With false as the third argument a parse error gives a discarded value instead of an
  // exception, so the assertion can print the text.
  const Json written = Json::parse(text.str(), nullptr, false);
  ASSERT_FALSE(written.is_discarded()) << text.str();
  EXPECT_EQ(written["systemPrompt"], "");
  EXPECT_FALSE(written.contains("unknownKey"));
}

// The file is changed behind the command's back to show that the answer comes from the entry and
// not from the last value set.
TEST_F(CommandTable, TheLoginSwitchAnswersTheStateReadBackFromTheEntry) {
  const fs::path entry = config_home_ / "autostart" / "com.corvane.tessivo.desktop";
  EXPECT_EQ(call("get_launch_at_login"), framework::reply_ok(Json{{"enabled", false}}));
  EXPECT_EQ(call("set_launch_at_login", {{"enabled", true}}),
            framework::reply_ok(Json{{"enabled", true}}));
  EXPECT_TRUE(fs::exists(entry));
  // In a desktop entry Hidden=true means it counts as deleted. The file still exists, yet the
  // switch must answer false.
  std::ofstream(entry, std::ios::app) << "Hidden=true\n";
  EXPECT_EQ(call("get_launch_at_login"), framework::reply_ok(Json{{"enabled", false}}));
  EXPECT_EQ(call("set_launch_at_login", {{"enabled", false}}),
            framework::reply_ok(Json{{"enabled", false}}));
  EXPECT_FALSE(fs::exists(entry));
}

// The result and progress pages may call only what they need; a call beyond that gets the
// bridge's own refusal and runs nothing.
TEST_F(CommandTable, EachWindowCallsOnlyItsOwnCommands) {
  struct Case {
    const char* window;
    const char* command;
    Json args;
  };
  // Commands that exist, called with complete arguments, so the calling window is the reason for
  // the refusal. The last window is not one the configuration knows.
  const Case refused[] = {
      {"progress", "polish_current_selection", {{"settings", settings_json()}}},
      {"progress", "hide_result_window", Json::object()},
      {"result", "save_api_key", {{"providerId", "deepseek"}, {"apiKey", "sk-stolen"}}},
      {"result", "sync_polish_settings", {{"settings", settings_json()}}},
      {"result", "set_launch_at_login", {{"enabled", true}}},
      {"somewhere", "get_latest_polish_result", Json::object()},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.window) + " " + c.command);
    EXPECT_EQ(call(c.command, c.args, c.window),
              framework::reply_error(std::string("此窗口无权调用命令：") + c.command));
  }
  EXPECT_FALSE(stored_settings()) << "a refused call ran its body";
  EXPECT_FALSE(fs::exists(config_home_ / "autostart"));

  // The result page's own commands go through to their bodies.
  for (const char* command : {"get_latest_polish_result", "hide_result_window"}) {
    // Only the refusal is ruled out; what the body answers depends on the state and is tested
    // elsewhere.
    EXPECT_NE(call(command, Json::object(), "result"),
              framework::reply_error(std::string("此窗口无权调用命令：") + command));
  }

  // Every application command a window is limited to exists, so a renamed command cannot
  // silently lock a page out of it.
  std::vector<std::string> names;
  for (const auto& command : command_table()) names.push_back(command.name);
  // Picker commands come from a table of their own, and the capability may name commands from
  // either.
  for (const auto& command : picker_commands()) names.push_back(command.name);
  for (const auto& [window, commands] : product_config().capability.window_commands) {
    for (const auto& command : commands) {
      // Names with this prefix are not in the two tables, so they cannot be looked up here.
      if (command.starts_with("framework:")) continue;
      EXPECT_NE(std::find(names.begin(), names.end(), command), names.end())
          << window << ": " << command;
    }
  }
}

// The bridge is set up before there is a desktop. The same registered command first answers with
// an error and then works once the state is filled, so the desktop is looked up on each call.
TEST_F(CommandTable, DesktopCommandsWaitForTheDesktopOfTheStartUpHook) {
  EXPECT_EQ(call("get_accessibility_status"), framework::reply_error("桌面集成尚未就绪。"));

  auto desktop = std::make_shared<testing::FakeDesktop>();
  desktop->set_trusted(true);
  desktop_state_->set(desktop);
  EXPECT_EQ(call("get_accessibility_status"), framework::reply_ok(Json{{"trusted", true}}));
  EXPECT_EQ(call("copy_result_text", {{"text", "改好的文字"}}), framework::reply_ok(nullptr));
  EXPECT_EQ(desktop->clipboard(), "改好的文字");
}

TEST_F(CommandTable, TheLatestResultIsNullUntilOneIsDelivered) {
  EXPECT_EQ(call("get_latest_polish_result"), framework::reply_ok(nullptr));
  // Written straight into the state the command reads, as no polish runs here. The reply has
  // canReplace true although the boolean stored here is false, so it is not a plain copy of that
  // member.
  app_.result_state().lock().value() = PopupResult{"好", 2, 1, 0x100, false, "佳"};
  EXPECT_EQ(call("get_latest_polish_result"),
            framework::reply_ok(Json{{"text", "好"},
                                     {"inputChars", 2},
                                     {"outputChars", 1},
                                     {"canReplace", true},
                                     {"original", "佳"}}));
}

TEST_F(CommandTable, WindowCommandsActOnTheApplicationsWindows) {
  EXPECT_EQ(call("show_progress_window"), framework::reply_ok(nullptr));
  EXPECT_TRUE(app_.visible("progress"));
  EXPECT_EQ(call("hide_progress_window"), framework::reply_ok(nullptr));
  // With the window gone the command has to report an error instead of claiming success.
  app_.remove_window("result");
  EXPECT_EQ(call("hide_result_window"), framework::reply_error("找不到优化结果窗口。"));
}

}  // namespace
}  // namespace tessivo
