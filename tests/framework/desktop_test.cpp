// The framework in a real session: a probe application with three windows ("main" visible,
// "side" hidden, never focused and kept above, "outsider" outside the capability), the probe
// page, and a few commands of its own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "app_harness.h"
#include "framework/app.h"
#include "framework/main_thread.h"
#include "framework/testing.h"
#include "framework/x11_key_grab.h"
#include "x_probe.h"

// Declared by hand with C linkage. The first returns the resource bundle that probe_builder passes
// on as the application's assets.
extern "C" GResource* probe_assets_get_resource(void);
extern "C" int XInitThreads(void);

namespace tessivo::testing {
namespace {

using Json = PageJson;
using namespace std::chrono_literals;

std::string g_self;  // this executable, for the child modes below

// Presses the application's trigger hook has seen (main thread writes, the test thread reads).
std::atomic<int> g_triggered{0};

// These two build the complete reply object of the bridge. Tests compare whole objects, so a reply
// with an extra or missing key fails as well.
Json ok(Json value) { return Json{{"ok", true}, {"value", std::move(value)}}; }
Json error(std::string text) { return Json{{"ok", false}, {"error", std::move(text)}}; }

// The probe page keeps the events it has received in an array. This reads all of them, and
// shortcut_events narrows them to the details of shortcut events.
Json events(std::string_view label) { return in_page(label, "return window.probe.events;"); }

// Shortcut events seen by a page since the last clear.
Json shortcut_events(std::string_view label) {
  return in_page(label,
                 "return window.probe.events.filter(e => e.name === 'framework:shortcut')"
                 ".map(e => e.detail);");
}

// Puts a new array in place of the old one. Tests call it before they cause events, because the
// pages live on from one test to the next.
void clear_events(std::string_view label) { in_page(label, "window.probe.events = [];"); }

// The application is already running when the suite starts, so the set-up only waits for the two
// pages most tests use. "outsider" is awaited in the one test that needs it. Windows,
// registrations and page state are shared by all the tests, which is why they tidy up after
// themselves.
class FrameworkDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(wait_for_page("main"));
    ASSERT_TRUE(wait_for_page("side"));
  }
};

// The calls take the full way from page script through the bridge to a command body and back. The
// non-ASCII text shows that encoding survives in both directions.
TEST_F(FrameworkDesktop, PageCallsRoundTripAndBadCallsGetTheBridgesTexts) {
  EXPECT_EQ(page_call("main", "test:echo", {{"text", "往返 ✓"}}), ok("往返 ✓"));
  EXPECT_EQ(page_call("main", "test:worker", {{"text", "w"}}), ok(Json{{"worker", "w"}}));
  EXPECT_EQ(page_call("main", "framework:version"), ok("9.8.7"));
  EXPECT_EQ(page_call("main", "test:nope"), error("未知命令：test:nope"));
  EXPECT_EQ(page_call("main", "test:echo"), error("缺少参数：text"));
  EXPECT_EQ(page_call("main", "test:echo", {{"text", 5}}),
            error("参数无效：text（应为字符串）"));
  // A malformed message is answered too, not left hanging.
  EXPECT_EQ(in_page("main", "return await window.webkit.messageHandlers.tessivo.postMessage(42);"),
            error("调用格式无效。"));
}

// The window is refused an application command and a framework command alike, though both work
// from "main".
TEST_F(FrameworkDesktop, WindowsOutsideTheCapabilityCannotCallAnything) {
  ASSERT_TRUE(wait_for_page("outsider"));
  EXPECT_EQ(page_call("outsider", "test:echo", {{"text", "x"}}),
            error("此窗口无权调用命令：test:echo"));
  EXPECT_EQ(page_call("outsider", "framework:version"),
            error("此窗口无权调用命令：framework:version"));
  // "side" has the capability but not the opener's permission.
  EXPECT_EQ(page_call("side", "framework:open_url", {{"url", "https://example.org"}}),
            error("此窗口无权调用命令：framework:open_url"));
}

TEST_F(FrameworkDesktop, EventsReachOnlyTheWindowsOfTheirLabelIntact) {
  clear_events("main");
  clear_events("side");
  const Json payload = {{"text", "\");window.pwned=1;//\u2028</script>"}, {"inputChars", 3}};
  // The payload passes through text because the framework's JSON type differs from the one the
  // tests use.
  ASSERT_TRUE(running_app().emit_to("side", "ping", framework::Json::parse(payload.dump())));
  ASSERT_TRUE(eventually([&] { return events("side").size() == 1; }));
  EXPECT_EQ(events("side")[0]["detail"], payload);
  EXPECT_EQ(in_page("side", "return window.pwned === undefined;"), true);
  // Looked at only after "side" has its event, so an event sent to every window would have had
  // time to reach this page too.
  EXPECT_EQ(events("main").size(), 0u);
  // Sending to a label without a window is reported as a failure.
  EXPECT_FALSE(running_app().emit_to("nowhere", "ping", framework::Json::object()));
}

TEST_F(FrameworkDesktop, ThePageNeverLeavesItsOriginAndRunsNoInjectedCode) {
  in_page("main", "location.href = 'https://example.org/'; window.open('https://example.org/');");
  // Something that must not happen cannot be polled for, so the test allows a fixed time for a
  // navigation before it reads the address.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(in_page("main", "return location.href;"), "tessivo://app/index.html");
  // The content security policy arrives with the page: no eval, no inline handlers.
  EXPECT_EQ(in_page("main", "try { eval('1'); return 'ran'; } catch (e) { return 'blocked'; }"),
            "blocked");
  // The image does not exist, so its load fails and the error event fires. An inline handler would
  // then set window.inline, unless the policy stops it.
  in_page("main",
          "const img = document.createElement('img');"
          "img.setAttribute('onerror', 'window.inline = 1'); img.src = 'missing.png';"
          "document.body.appendChild(img);");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(in_page("main", "return window.inline === undefined;"), true);
  EXPECT_EQ(in_page("main", "return window.__tessivo.dispatch === window.__tessivo.dispatch;"),
            true);
}

// The command body runs on a worker and calls show_window from there. The X server is asked
// afterwards whether the window really is on screen, independently of what the application
// reports.
TEST_F(FrameworkDesktop, WindowCallsFromAWorkerAreForwardedToTheMainThread) {
  XProbe x;
  auto side = x.find("Probe side");
  ASSERT_TRUE(side);
  EXPECT_FALSE(x.viewable(*side));
  EXPECT_EQ(page_call("main", "test:show_from_worker", {{"label", "side"}}), ok(true));
  EXPECT_TRUE(eventually([&] { return x.viewable(*side); }));
  // An error from the forwarded call comes back to the worker and on to the page.
  EXPECT_EQ(page_call("main", "test:show_from_worker", {{"label", "gone"}}),
            error("找不到窗口：gone"));
  ASSERT_TRUE(running_app().hide_window("side"));
  EXPECT_TRUE(eventually([&] { return !x.viewable(*side); }));
}

TEST_F(FrameworkDesktop, AWindowThatMayNotTakeFocusLeavesItWhereItWas) {
  XProbe x;
  auto main = x.find("Probe main");
  auto side = x.find("Probe side");
  ASSERT_TRUE(main && side);
  ASSERT_TRUE(running_app().focus_window("main"));
  // The focus must be known to rest on "main" first, or the later check that it stayed there would
  // prove nothing.
  ASSERT_TRUE(eventually([&] { return x.active_window() == *main; }));
  EXPECT_EQ(x.accepts_input(*side), false);
  EXPECT_TRUE(x.undecorated(*side));

  ASSERT_TRUE(running_app().center_window("side"));
  ASSERT_TRUE(running_app().show_window("side"));
  ASSERT_TRUE(eventually([&] { return x.viewable(*side); }));
  // Leaves the window manager time to move the focus, in case it were going to.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(x.active_window(), *main);
  const auto state = x.atoms(*side, "_NET_WM_STATE");
  EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE"), state.end())
      << ::testing::PrintToString(state);
  const auto [width, height] = x.screen_size();
  const auto [left, top] = x.position(*side);
  // Compares the middle of the window with the middle of the screen, taking 100 and 50 as half its
  // size. On a 1280 by 800 screen, left may lie between 510 and 570 and top between 310 and 390.
  EXPECT_NEAR(left + 100, width / 2, 30);
  EXPECT_NEAR(top + 50, height / 2, 40);
  ASSERT_TRUE(running_app().hide_window("side"));
}

// A second process that holds Alt with a key for as long as its standard input is open. It
// makes a file once it holds the grab; nullptr when it could not.
FILE* hold_key_in_child(const char* keysym) {
  const std::string ready = "/tmp/hold-key-ready-" + std::to_string(getpid());
  // A file left over from an earlier call would end the wait below before the new child holds
  // anything.
  std::remove(ready.c_str());
  const std::string command = g_self + " --hold-key " + keysym + " " + ready;
  // Opened for writing, so the pipe is the child's standard input. pclose closes it, the child
  // reads end of file and leaves, and pclose waits for that; the caller has to call it to free the
  // key.
  FILE* child = popen(command.c_str(), "w");
  if (!child) return nullptr;
  if (!eventually([&] { return access(ready.c_str(), F_OK) == 0; }, 10s)) {
    pclose(child);
    return nullptr;
  }
  std::remove(ready.c_str());
  return child;
}

TEST_F(FrameworkDesktop, ARegisteredShortcutFiresWithAndWithoutCapsLock) {
  // Clears what an earlier test or page may have registered, so that only Alt+KeyJ is in play.
  ASSERT_EQ(page_call("main", "framework:shortcut_unregister_all"), ok(nullptr));
  ASSERT_EQ(page_call("main", "framework:shortcut_register", {{"accelerators", {"Alt+KeyJ"}}}),
            ok(nullptr));
  EXPECT_EQ(page_call("main", "framework:shortcut_is_registered", {{"accelerator", "Alt+KeyJ"}}),
            ok(true));
  EXPECT_EQ(page_call("main", "framework:shortcut_is_registered", {{"accelerator", "Alt+KeyK"}}),
            ok(false));

  const Json pressed_and_released = Json::array(
      {{{"shortcut", "Alt+KeyJ"}, {"state", "Pressed"}},
       {{"shortcut", "Alt+KeyJ"}, {"state", "Released"}}});
  // X11 matches a key grab against the exact modifier state, and CapsLock is part of that state. A
  // grab for Alt alone would miss the key while the lock is on, hence the second round.
  for (const bool caps_lock : {false, true}) {
    SCOPED_TRACE(caps_lock ? "CapsLock on" : "CapsLock off");
    clear_events("main");
    clear_events("side");
    // The counter only grows, so each part of the test notes where it stood and checks the
    // difference.
    const int triggered = g_triggered;
    if (caps_lock) run_command("xdotool key Caps_Lock");
    run_command("xdotool key alt+j");
    // Switches the lock off again, since it belongs to the whole session and would change later
    // key presses.
    if (caps_lock) run_command("xdotool key Caps_Lock");
    // Waits for at least two events; the exact comparison after it then rejects a third one or a
    // wrong order.
    EXPECT_TRUE(eventually([&] { return shortcut_events("main").size() >= 2; }));
    EXPECT_EQ(shortcut_events("main"), pressed_and_released);
    // The native hook hears the press once, the release not at all.
    EXPECT_EQ(g_triggered - triggered, 1);
    // Only the page that registered hears it.
    EXPECT_EQ(shortcut_events("side").size(), 0u);
  }

  // A source without keys (a command-line action) fires the same events at the same page.
  clear_events("main");
  int triggered = g_triggered;
  ASSERT_TRUE(running_app().fire_registered_shortcut().ok());
  EXPECT_TRUE(eventually([&] { return shortcut_events("main").size() >= 2; }));
  EXPECT_EQ(shortcut_events("main"), pressed_and_released);
  EXPECT_EQ(g_triggered - triggered, 1);

  ASSERT_EQ(page_call("main", "framework:shortcut_unregister_all"), ok(nullptr));
  clear_events("main");
  triggered = g_triggered;
  run_command("xdotool key alt+j");
  // With nothing registered, the source without keys gets an error and not silence.
  EXPECT_EQ(running_app().fire_registered_shortcut().error(), "还没有注册快捷键。");
  // Neither the key press nor the failed call may have an effect, so time is allowed for a late
  // event before the counts are read.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(shortcut_events("main").size(), 0u);
  EXPECT_EQ(g_triggered, triggered);
}

// The holder is a separate process because the X server refuses a grab only when another client
// has the combination.
TEST_F(FrameworkDesktop, ACombinationAnotherClientHoldsIsReportedAndNothingStaysGrabbed) {
  FILE* holder = hold_key_in_child("k");
  ASSERT_NE(holder, nullptr);
  // Alt+KeyL is free and comes first, so it has been taken by the time Alt+KeyK fails. That leaves
  // something to undo.
  EXPECT_EQ(page_call("main", "framework:shortcut_register",
                      {{"accelerators", {"Alt+KeyL", "Alt+KeyK"}}}),
            error("快捷键已被其他程序占用：Alt+KeyK"));
  // All or nothing: the first combination of the list was released again.
  EXPECT_EQ(page_call("main", "framework:shortcut_is_registered", {{"accelerator", "Alt+KeyL"}}),
            ok(false));
  // Ends the child and with it the grab, so the key is free for whatever follows.
  pclose(holder);

  // An accelerator that cannot be parsed is refused with the parser's text.
  EXPECT_EQ(page_call("main", "framework:shortcut_register", {{"accelerators", {"Alt+J"}}}),
            error("无法识别快捷键：Alt+J"));
}

TEST_F(FrameworkDesktop, ClosingTheLastWindowKeepsTheApplicationAndSecondLaunchBringsItBack) {
  XProbe x;
  ASSERT_TRUE(running_app().has_window("main"));
  ASSERT_TRUE(running_app().focus_window("main"));
  auto main = x.find("Probe main");
  ASSERT_TRUE(main);
  // Asks the window to close from outside, over X11. The label then disappears from the
  // application, while the hidden "side" remains.
  x.request_close(*main);
  ASSERT_TRUE(eventually([&] { return !running_app().has_window("main"); }));
  EXPECT_TRUE(running_app().has_window("side"));

  // A second launch hands over to this instance and exits; the primary window comes back.
  const std::string second = run_command(g_self + " --second-launch; echo status=$?");
  EXPECT_NE(second.find("status=0"), std::string::npos) << second;
  ASSERT_TRUE(eventually([&] { return running_app().has_window("main"); }));
  ASSERT_TRUE(wait_for_page("main"));
  // Searches by title again, because the earlier window was closed and its id no longer applies.
  EXPECT_TRUE(eventually([&] {
    auto found = x.find("Probe main");
    return found && x.viewable(*found);
  }));
}

// The test run, the second launch and the storage runs all use this builder. The second launch has
// to present itself as the same application, or it would not be handed over to the running one.
framework::Builder probe_builder() {
  using framework::ArgSpec;
  using framework::AppHandle;
  using framework::RunsOn;
  framework::Builder builder;
  builder.assets(probe_assets_get_resource());
  // XProbe and the key grab both talk to an X server, so the windows must live there too.
  builder.display_backend("x11");
  builder.trigger_source(framework::X11KeyGrab::make);
  builder.on_trigger([](AppHandle&) { ++g_triggered; });
  builder.commands({
      {"test:echo", {ArgSpec::string("text")}, RunsOn::Main,
       [](AppHandle&, const framework::Json& args) -> Result<framework::Json> {
         return args["text"];
       }},
      {"test:worker", {ArgSpec::string("text")}, RunsOn::Worker,
       [](AppHandle&, const framework::Json& args) -> Result<framework::Json> {
         // A body on the wrong thread answers with an error, and the page call that expects
         // {"worker": "w"} fails.
         if (framework::on_main_thread()) return make_error("ran on the main thread");
         return framework::Json{{"worker", args["text"]}};
       }},
      {"test:show_from_worker", {ArgSpec::string("label")}, RunsOn::Worker,
       [](AppHandle& app, const framework::Json& args) -> Result<framework::Json> {
         auto shown = app.show_window(args["label"].get<std::string>());
         if (!shown) return std::move(shown).take_error();
         return framework::Json(true);
       }},
  });
  return builder;
}

// Child modes of this executable.
int hold_key(const char* keysym, const char* ready) {
  XProbe x;
  if (!x.connected() || !x.grab_alt_key(keysym)) return 1;
  // Comes after the grab, since the parent takes the file as proof of it. The temporary stream is
  // closed at the end of this statement.
  std::ofstream{ready} << "held\n";
  char buffer[16];
  // Nothing is ever written to the pipe, so this read blocks until the parent closes it. The X
  // server drops the grab when this client's connection ends.
  while (fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  return 0;
}

int second_launch(int argc, char** argv) {
  framework::Builder builder = probe_builder();
  builder.failure_dialog(false);
  // Only the program name is passed on, so the application does not see the option that selected
  // this mode.
  char* program[] = {argv[0], nullptr};
  (void)argc;
  return builder.run(1, program);
}

// Writes a value into the page's local storage, or prints the value found there: two runs of
// the application show whether the storage outlives it.
int storage_mode(const std::string& mode, char** argv) {
  framework::Builder builder = probe_builder();
  builder.failure_dialog(false);
  int status = 1;
  builder.on_ready([&](framework::AppHandle& app) {
    // run_tests_in_app is not used in this mode, so the page helpers have to be told about the
    // application here.
    set_running_app(app);
    // Waiting for a page blocks, and its answers need the main loop, so the work moves to a thread
    // of its own. The mode is copied because the thread outlives this callback; the status may be
    // a reference, since run holds the outer frame.
    std::thread([&app, &status, mode] {
      if (!wait_for_page("main")) {
        framework::testing::quit(app, 1);
        return;
      }
      Json value = in_page("main", mode == "write"
                                       ? "localStorage.setItem('probe.kept', 'still here');"
                                         "return localStorage.getItem('probe.kept');"
                                       : "return localStorage.getItem('probe.kept');");
      std::printf("storage=%s\n", value.dump().c_str());
      std::fflush(stdout);
      // Set before quit, so it is in place when run returns. On the early way out above it stays
      // 1.
      status = 0;
      framework::testing::quit(app, 0);
    }).detach();
  });
  char* program[] = {argv[0], nullptr};
  const int run = builder.run(1, program);
  // A failure of the application itself takes precedence over the result of the page work.
  return run != 0 ? run : status;
}

// Stores a value in one run of the application and reads it in the next.
int storage_check() {
  // run_command waits for the process to end, so the first run has exited before the second one
  // starts.
  const std::string wrote = run_command(g_self + " --storage write");
  const std::string read = run_command(g_self + " --storage read");
  // The value is printed as JSON, hence the inner quotes. The comparison covers the whole standard
  // output, so an additional line from either run fails the check.
  const std::string expected = "storage=\"still here\"\n";
  if (wrote == expected && read == expected) {
    std::printf("local storage survived the restart\n");
    return 0;
  }
  std::printf("first run: %s\nsecond run: %s\n", wrote.c_str(), read.c_str());
  return 1;
}

}  // namespace
}  // namespace tessivo::testing

// Picks the mode from the exact number of arguments and the option. Whatever does not match goes
// on to the test run with its arguments untouched, so GoogleTest's own flags keep working.
int main(int argc, char** argv) {
  // Xlib requires this before its other calls when several threads use it, and here the test
  // thread and the main thread both may.
  XInitThreads();
  // Set before any mode is chosen, because the storage check and several tests start this
  // executable again.
  tessivo::testing::g_self = argv[0];
  if (argc == 4 && std::strcmp(argv[1], "--hold-key") == 0) {
    return tessivo::testing::hold_key(argv[2], argv[3]);
  }
  if (argc == 2 && std::strcmp(argv[1], "--second-launch") == 0) {
    return tessivo::testing::second_launch(argc, argv);
  }
  if (argc == 3 && std::strcmp(argv[1], "--storage") == 0) {
    return tessivo::testing::storage_mode(argv[2], argv);
  }
  if (argc == 2 && std::strcmp(argv[1], "--storage-check") == 0) {
    return tessivo::testing::storage_check();
  }
  tessivo::framework::Builder builder = tessivo::testing::probe_builder();
  return tessivo::testing::run_tests_in_app(builder, argc, argv);
}
