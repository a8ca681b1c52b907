// The assembled application (the product's configuration, command table, close rule and
// start-up hook) in a headless desktop, driven from a probe page in each of its windows.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "framework/app_harness.h"
#include "framework/x_probe.h"
#include "lib/assembly.h"

// C linkage is needed for both declarations: the resource function is generated C code and
// XInitThreads belongs to Xlib, so a C++ name would not be found when linking.
extern "C" GResource* shell_probe_assets_get_resource(void);
extern "C" int XInitThreads(void);

namespace tessivo::testing {
namespace {

namespace fs = std::filesystem;
using Json = PageJson;
using namespace std::chrono_literals;

// The whole reply of a command that succeeds without a value. Comparing with it checks the success
// flag and the value at once.
const Json kNull = Json{{"ok", true}, {"value", nullptr}};
Json error(const std::string& text) { return Json{{"ok", false}, {"error", text}}; }

bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Complete settings in which only the prompt varies, so two calls with different prompts can be
// told apart in the file.
Json settings(const std::string& prompt) {
  return Json{{"providerId", "kimi"},
              {"protocol", "openai-chat"},
              {"baseUrl", "https://api.moonshot.cn/v1"},
              {"model", "kimi-k2"},
              {"systemPrompt", prompt}};
}

// All tests share one running application and its three pages. What a test shows, registers or
// stores is still there for the next one, so each has to put windows and shortcuts back.
class ShellDesktop : public ::testing::Test {
 protected:
  // Runs once before the first test. A command can be sent from a page only after that page has
  // loaded.
  static void SetUpTestSuite() {
    for (const char* label : {"main", "result", "progress"}) {
      ASSERT_TRUE(wait_for_page(label)) << label;
    }
  }
  XProbe x;
};

TEST_F(ShellDesktop, TheThreeWindowsCarryTheirSettingsOnTheDisplay) {
  // The ids are looked up before anything is shown. A hidden window already exists on the display,
  // and its id stays valid while it is shown and hidden below.
  auto main = x.find("Tessivo");
  auto result = x.find("Tessivo - 优化结果");
  auto progress = x.find("Tessivo正在更改中");
  ASSERT_TRUE(main && result && progress);

  // The settings window: shown, fixed at 520 × 760, framed, focusable, not kept above.
  EXPECT_TRUE(x.viewable(*main));
  EXPECT_EQ(x.size(*main), std::make_pair(520, 760));
  // A fixed size means equal lower and upper limits: the width may not grow past 520 and the
  // height may not shrink below 760.
  const SizeHints main_hints = x.size_hints(*main);
  EXPECT_TRUE(main_hints.has_min && main_hints.has_max);
  EXPECT_EQ(main_hints.max_width, 520);
  EXPECT_EQ(main_hints.min_height, 760);
  EXPECT_EQ(x.accepts_input(*main), true);
  EXPECT_FALSE(x.undecorated(*main));
  EXPECT_FALSE(has(x.atoms(*main, "_NET_WM_STATE"), "_NET_WM_STATE_ABOVE"));

  // The other two exist from the start, hidden; the window manager reads their hints when
  // they are first shown.
  EXPECT_FALSE(x.viewable(*result));
  EXPECT_FALSE(x.viewable(*progress));

  const auto [screen_width, screen_height] = x.screen_size();
  // Waits for the window to appear, then checks size, stacking and place. A failed ASSERT in here
  // leaves only this lambda, and the test goes on.
  const auto shown_above_and_centred = [&](Window window, int width, int height) {
    ASSERT_TRUE(eventually([&] { return x.viewable(window); }));
    EXPECT_EQ(x.size(window), std::make_pair(width, height));
    // The window manager sets this state in its own time after the window is shown, so it is
    // polled for.
    EXPECT_TRUE(eventually([&] { return has(x.atoms(window, "_NET_WM_STATE"), "_NET_WM_STATE_ABOVE"); }));
    const auto [left, top] = x.position(window);
    // Compares the middle of the window with that of the screen: on a screen 1280 wide, a window
    // 500 wide at 390 has its middle at 640. The tolerance leaves room for a frame and title bar.
    EXPECT_NEAR(left + width / 2, screen_width / 2, 30);
    EXPECT_NEAR(top + height / 2, screen_height / 2, 40);
  };
  // Centred while still hidden, so that it appears in its place instead of jumping there.
  ASSERT_TRUE(running_app().center_window("result"));
  ASSERT_TRUE(running_app().show_window("result"));
  shown_above_and_centred(*result, 500, 400);
  // The result window may be enlarged freely, so it has a lower limit of 380 × 280 and no upper
  // one.
  const SizeHints result_hints = x.size_hints(*result);
  EXPECT_TRUE(result_hints.has_min);
  EXPECT_FALSE(result_hints.has_max);
  EXPECT_EQ(result_hints.min_width, 380);
  EXPECT_EQ(result_hints.min_height, 280);
  EXPECT_EQ(x.accepts_input(*result), true);
  EXPECT_FALSE(x.undecorated(*result));
  ASSERT_EQ(page_call("result", "hide_result_window"), kNull);
  EXPECT_TRUE(eventually([&] { return !x.viewable(*result); }));

  ASSERT_EQ(page_call("main", "show_progress_window"), kNull);
  shown_above_and_centred(*progress, 320, 94);
  // The progress window tells the window manager that it takes no keyboard input, which lets the
  // editor keep the focus while it is shown.
  EXPECT_EQ(x.accepts_input(*progress), false);
  EXPECT_TRUE(x.undecorated(*progress));
  const SizeHints progress_hints = x.size_hints(*progress);
  EXPECT_EQ(progress_hints.max_width, 320);  // not resizable
  ASSERT_EQ(page_call("main", "hide_progress_window"), kNull);
  EXPECT_TRUE(eventually([&] { return !x.viewable(*progress); }));
}

// Takes the full way from a page's script to the file on disk and back, including the bridge's
// error replies.
TEST_F(ShellDesktop, APageDrivesTheCommandsThroughTheBridge) {
  const fs::path file = fs::path(std::getenv("XDG_CONFIG_HOME")) / "com.corvane.tessivo" /
                        "polish-settings.json";
  // Removed first, so that what is read below must have been written by this call.
  fs::remove(file);
  EXPECT_EQ(page_call("main", "sync_polish_settings", {{"settings", settings("")}}), kNull);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(Json::parse(text.str(), nullptr, false), settings(""));

  EXPECT_EQ(page_call("main", "no_such_command"), error("未知命令：no_such_command"));
  Json without_model = settings("p");
  without_model.erase("model");
  const Json refused = page_call("main", "sync_polish_settings", {{"settings", without_model}});
  // Checks only the start of the message and that it names the argument; what follows may describe
  // the missing field.
  EXPECT_EQ(refused["error"].get<std::string>().rfind("参数无效：settings", 0), 0u) << refused;
  EXPECT_EQ(page_call("main", "get_api_key_status", {{"providerId", 3}}),
            error("参数无效：providerId（应为字符串）"));
  // The file still holds the last good settings.
  std::ifstream again(file);
  std::stringstream after;
  after << again.rdbuf();
  // Compared as text and not as JSON, so even rewriting the same settings in another layout would
  // count as a change.
  EXPECT_EQ(after.str(), text.str());
}

// Reads the key back with secret-tool, a separate program, so a value held only in the
// application's memory would not pass. The account is "api-key-" followed by the provider id.
TEST_F(ShellDesktop, ASavedKeyIsInTheSecretService) {
  EXPECT_EQ(page_call("main", "save_api_key", {{"providerId", "deepseek"}}),
            error("缺少参数：apiKey"));
  EXPECT_EQ(page_call("main", "save_api_key",
                      {{"providerId", "deepseek"}, {"apiKey", "sk-shell-desktop-test"}}),
            kNull);
  EXPECT_EQ(run_command("secret-tool lookup service com.corvane.tessivo account api-key-deepseek"),
            "sk-shell-desktop-test");
  EXPECT_EQ(page_call("main", "get_api_key_status", {{"providerId", "deepseek"}}),
            (Json{{"ok", true}, {"value", {{"saved", true}}}}));
}

// Uses a real editor, because focus and the primary selection belong to the display and are shared
// between programs.
TEST_F(ShellDesktop, TheProgressWindowLeavesTheEditorItsFocusAndSelection) {
  EXPECT_EQ(page_call("main", "hide_progress_window"), kNull);  // hiding a hidden window

  // Started as a child of this process, so that it is reaped here once killed.
  pid_t editor = 0;
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  // The editor's messages go to /dev/null so that they do not mix with the test output.
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char* arguments[] = {const_cast<char*>("mousepad"), nullptr};
  // posix_spawnp searches PATH and returns an error number directly, with 0 for success; errno is
  // not the place to look.
  const int spawned = posix_spawnp(&editor, "mousepad", &quiet, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&quiet);
  ASSERT_EQ(spawned, 0);
  // A destructor runs on every way out, including a failed ASSERT further down. Waiting after the
  // kill keeps the editor from staying behind as a zombie. It is created only after the spawn
  // succeeded, so the id is valid.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaper{editor};
  Window editor_window = 0;
  // While no window is found the output is empty and strtoul gives 0, so polling goes on. The
  // editor must also be active, or the typed keys would go elsewhere.
  ASSERT_TRUE(eventually([&] {
    const std::string found =
        run_command("xdotool search --onlyvisible --class mousepad 2>/dev/null | head -1");
    editor_window = std::strtoul(found.c_str(), nullptr, 10);
    return editor_window != 0 && x.active_window() == editor_window;
  }, 20s));
  // Selecting text puts it in the primary selection, so reading that with xclip shows that both
  // the typing and Ctrl+A arrived.
  run_command("xdotool type --delay 5 'keep me selected'; xdotool key ctrl+a");
  ASSERT_TRUE(eventually([&] {
    return run_command("xclip -o -selection primary 2>/dev/null") == "keep me selected";
  }));

  auto progress = x.find("Tessivo正在更改中");
  ASSERT_TRUE(progress);
  // Nothing hides the window between the rounds, so the second one shows a window that is already
  // visible. That must not take the focus either.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(page_call("main", "show_progress_window"), kNull);
    ASSERT_TRUE(eventually([&] { return x.viewable(*progress); }));
    // A change of focus would arrive some time after the window appears, so checking at once could
    // miss it.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(x.active_window(), editor_window);
  }
  // Keys still reach the editor: typing replaces its selection.
  run_command("xdotool type --delay 5 'typed'");
  ASSERT_EQ(page_call("main", "hide_progress_window"), kNull);
  // Selects everything again to read the whole content. Had the selection been lost, the old words
  // would still stand beside "typed".
  run_command("xdotool key ctrl+a");
  EXPECT_TRUE(eventually([&] {
    return run_command("xclip -o -selection primary 2>/dev/null") == "typed";
  }));
}

TEST_F(ShellDesktop, ClosingTheResultWindowOnlyHidesIt) {
  auto result = x.find("Tessivo - 优化结果");
  ASSERT_TRUE(result);
  ASSERT_TRUE(running_app().show_window("result"));
  ASSERT_TRUE(eventually([&] { return x.viewable(*result); }));
  // The marker lives in the page's own script state and would vanish with a reload or a new page.
  in_page("result", "window.probe.marker = 'same page';");

  x.request_close(*result);
  ASSERT_TRUE(eventually([&] { return !x.viewable(*result); }));
  EXPECT_TRUE(running_app().has_window("result"));

  // Sent while the window is hidden: its page has to go on receiving events, so that the new
  // result is there when it is shown.
  ASSERT_TRUE(running_app().emit_to("result", "polish-result",
                                    framework::Json{{"text", "新"}, {"inputChars", 1}, {"outputChars", 1}}));
  ASSERT_TRUE(running_app().show_window("result"));
  ASSERT_TRUE(eventually([&] { return x.viewable(*result); }));
  // The same id means the window was hidden and not replaced.
  EXPECT_EQ(x.find("Tessivo - 优化结果"), result);
  EXPECT_EQ(in_page("result", "return window.probe.marker;"), "same page");
  // at(-1) is the event received last, whatever the page recorded before.
  EXPECT_EQ(in_page("result", "return window.probe.events.at(-1).detail.text;"), "新");
  ASSERT_EQ(page_call("result", "hide_result_window"), kNull);
}

TEST_F(ShellDesktop, ClosingTheSettingsWindowOnlyHidesItAndItsShortcutStays) {
  auto main = x.find("Tessivo");
  ASSERT_TRUE(main);
  // Brings the window up first, as there would be nothing to close if it were hidden.
  ASSERT_TRUE(running_app().focus_window("main"));
  ASSERT_TRUE(eventually([&] { return x.viewable(*main); }));
  in_page("main", "window.probe.marker = 'settings page';");
  ASSERT_EQ(page_call("main", "framework:shortcut_register", {{"accelerators", {"Alt+KeyJ"}}}),
            kNull);

  x.request_close(*main);
  ASSERT_TRUE(eventually([&] { return !x.viewable(*main); }));
  // Leaves time for a delayed destruction or a release of the shortcut to take effect before both
  // are checked.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(running_app().has_window("main"));
  // The question itself is sent from the hidden page, so the reply also shows that its script
  // still runs.
  EXPECT_EQ(page_call("main", "framework:shortcut_is_registered", {{"accelerator", "Alt+KeyJ"}}),
            (Json{{"ok", true}, {"value", true}}));

  // The other windows go on working while it is hidden, each with its own commands: the progress
  // window is the settings page's to show, not the result page's.
  EXPECT_EQ(page_call("main", "show_progress_window"), kNull);
  EXPECT_EQ(page_call("main", "hide_progress_window"), kNull);
  EXPECT_EQ(page_call("result", "show_progress_window"),
            error("此窗口无权调用命令：show_progress_window"));
  EXPECT_EQ(page_call("result", "hide_result_window"), kNull);

  // Shown again, it is the same window with the same page.
  ASSERT_TRUE(running_app().focus_window("main"));
  ASSERT_TRUE(eventually([&] { return x.viewable(*main); }));
  EXPECT_EQ(x.find("Tessivo"), main);
  EXPECT_EQ(in_page("main", "return window.probe.marker;"), "settings page");
  // The application outlives this test, so the shortcut is released here and does not stay
  // registered for others.
  ASSERT_EQ(page_call("main", "framework:shortcut_unregister_all"), kNull);
}

}  // namespace
}  // namespace tessivo::testing

// XInitThreads has to come before any other Xlib call in the process. The product is assembled
// first and the probe pages are set as assets after it, so the real commands and rules run under
// pages the tests can drive. The tests then run inside that application, and their result is the
// exit status.
int main(int argc, char** argv) {
  XInitThreads();
  tessivo::framework::Builder builder;
  tessivo::assemble(builder);
  builder.assets(shell_probe_assets_get_resource());
  return tessivo::testing::run_tests_in_app(builder, argc, argv);
}
