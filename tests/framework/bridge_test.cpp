/*
 * Exercises the dispatcher that takes a page's JSON message, checks it against permissions and
 * argument specs, runs the command body on the main thread or a worker, and replies. The test
 * thread plays the main thread: each test registers commands, dispatches a message and then turns
 * the GLib main context until the reply arrives. Without that turning, worker answers would never
 * be delivered. Bodies report back through captured locals, which show where and how often they
 * ran.
 */
#include "framework/bridge.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include "framework/main_thread.h"
#include "support/fake_app.h"

namespace tessivo::framework {
namespace {

using namespace std::chrono_literals;

// Dispatches calls and collects their answers, turning the GLib main context (where worker
// answers arrive) until each call has answered or a deadline passes.
class BridgeTest : public ::testing::Test {
 protected:
  // Declares the test thread to be the main one. The on_main_thread checks in the bodies and
  // replies are measured against this.
  void SetUp() override { mark_main_thread(); }

  // Replies go into a vector and not a single value, so that a call answered twice can be told
  // from one answered once.
  std::vector<Json> call(const Json& message, const std::string& label = "main") {
    std::vector<Json> answers;
    bridge.dispatch(Caller{label}, message, [&](const Json& reply) {
      EXPECT_TRUE(on_main_thread());
      answers.push_back(reply);
    });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (answers.empty() && std::chrono::steady_clock::now() < deadline) {
      // The iteration does not block, so the loop keeps looking at its deadline even when no
      // answer ever comes. The short sleep keeps it from spinning.
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(1ms);
    }
    // A second answer would arrive right after the first; give it the chance to show up.
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    return answers;
  }

  Json answer(const Json& message, const std::string& label = "main") {
    auto answers = call(message, label);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // With no answer the caller gets a null Json and its own comparison fails as well.
    EXPECT_EQ(answers.size(), 1u) << message.dump();
    return answers.empty() ? Json() : answers.front();
  }

  testing::FakeApp app;
  // Pages of "main" may call the commands, as a configuration's capability would say.
  Capability capability{{"main"}, {}};
  // Declared after app and capability, and therefore destroyed before them.
  Bridge bridge;
};

// Builds the message shape that dispatch expects: the command name under "command" and its
// arguments, an empty object by default, under "args".
Json call_of(const std::string& command, Json args = Json::object()) {
  return Json{{"command", command}, {"args", std::move(args)}};
}

TEST_F(BridgeTest, RunsMainAndWorkerBodiesAndAnswersOnTheMainThread) {
  // Both flags start with the opposite of the expected value, so a body that never ran fails the
  // test too.
  std::atomic<bool> body_on_main{false};
  std::atomic<bool> worker_on_main{true};
  bridge.add_commands(
      {
          {"echo", {ArgSpec::string("text")}, RunsOn::Main,
           [&](AppHandle&, const Json& args) -> Result<Json> {
             body_on_main = on_main_thread();
             return args["text"];
           }},
          {"slow", {}, RunsOn::Worker,
           [&](AppHandle&, const Json&) -> Result<Json> {
             worker_on_main = on_main_thread();
             return Json{{"done", true}};
           }},
          {"refuse", {}, RunsOn::Worker,
           [](AppHandle&, const Json&) -> Result<Json> { return make_error("不行。"); }},
      },
      app, capability);

  EXPECT_EQ(answer(call_of("echo", {{"text", "你好"}})), reply_ok("你好"));
  EXPECT_TRUE(body_on_main);
  EXPECT_EQ(answer(call_of("slow")), reply_ok(Json{{"done", true}}));
  EXPECT_FALSE(worker_on_main);
  EXPECT_EQ(answer(call_of("refuse")), reply_error("不行。"));
  // Refused and finished calls alike must have left the in-flight count by the time their answers
  // are in.
  EXPECT_EQ(bridge.calls_in_flight(), 0);
}

TEST_F(BridgeTest, RefusesBadCallsBeforeTheBodyRuns) {
  // Both commands share this counter, one on each kind of thread. It must stay at 0 through all
  // the bad calls, which shows that the checks come before the body.
  int runs = 0;
  bridge.add_commands(
      {{"save",
        {ArgSpec::string("providerId"), ArgSpec::string("apiKey")},
        RunsOn::Main,
        [&](AppHandle&, const Json&) -> Result<Json> {
          ++runs;
          return Json(nullptr);
        }},
       {"sync",
        {ArgSpec::object_with_strings("settings", {"model", "systemPrompt"})},
        RunsOn::Worker,
        [&](AppHandle&, const Json&) -> Result<Json> {
          ++runs;
          return Json(nullptr);
        }}},
      app, capability);

  struct Case {
    const char* what;
    Json message;
    std::string error_prefix;
  };
  // The rows go from a well-formed call with a wrong name, through missing or mistyped arguments,
  // to messages without the right shape at all. Command names are case-sensitive: "Save" is
  // unknown although "save" exists. A null systemPrompt is a wrong type, not a missing value that
  // could be filled in.
  const Case cases[] = {
      {"unknown command", call_of("Save"), "未知命令：Save"},
      {"missing argument", call_of("save", {{"providerId", "deepseek"}}), "缺少参数：apiKey"},
      {"wrong type", call_of("save", {{"providerId", 7}, {"apiKey", "k"}}),
       "参数无效：providerId（应为字符串）"},
      {"settings without a key", call_of("sync", {{"settings", {{"model", "m"}}}}),
       "参数无效：settings"},
      {"settings key of the wrong type",
       call_of("sync", {{"settings", {{"model", "m"}, {"systemPrompt", nullptr}}}}),
       "参数无效：settings"},
      {"arguments not an object", Json{{"command", "save"}, {"args", Json::array()}},
       "调用格式无效。"},
      {"command not a string", Json{{"command", 1}}, "调用格式无效。"},
      {"not an object", Json("save"), "调用格式无效。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Json reply = answer(c.message);
    EXPECT_EQ(reply["ok"], false);
    // rfind with position 0 can only match at the start, so this tests for a prefix. The settings
    // rows give only the start of their message.
    EXPECT_EQ(reply["error"].get<std::string>().rfind(c.error_prefix, 0), 0u) << reply.dump();
  }
  EXPECT_EQ(runs, 0);

  // Unknown keys are ignored, also inside an object argument, and an empty text is a text.
  EXPECT_EQ(answer(call_of("sync", {{"settings", {{"model", "m"}, {"systemPrompt", ""},
                                                  {"extra", 1}}},
                                    {"more", true}}))["ok"],
            true);
  // The count goes from 0 to 1: the valid call reached its body, and reached it once.
  EXPECT_EQ(runs, 1);
}

TEST_F(BridgeTest, EveryCallIsAnsweredOnceEvenWhenABodyThrows) {
  // One throwing body for each kind of thread, since an exception has to be caught in both places.
  // On a worker, an uncaught one would end the whole process.
  bridge.add_commands({{"throws_main", {}, RunsOn::Main,
                        [](AppHandle&, const Json&) -> Result<Json> {
                          throw std::runtime_error("boom");
                        }},
                       {"throws_worker", {}, RunsOn::Worker,
                        [](AppHandle&, const Json&) -> Result<Json> {
                          throw std::runtime_error("boom");
                        }}},
                      app, capability);
  for (const char* name : {"throws_main", "throws_worker"}) {
    SCOPED_TRACE(name);
    auto answers = call(call_of(name));
    ASSERT_EQ(answers.size(), 1u);
    // The reply names the command and leaves out the exception's own text, "boom".
    EXPECT_EQ(answers[0], reply_error(std::string("命令执行失败：") + name));
  }
}

TEST_F(BridgeTest, PermissionIsCheckedPerCallingWindow) {
  BridgeEntry entry;
  // No capability is handed to the bridge in this test, so the entry's own predicate decides
  // alone, from the label of the calling window.
  entry.permitted = [](std::string_view label) { return label == "main"; };
  entry.body = [](const Caller& caller, const Json&) -> Result<Json> { return Json(caller.label); };
  bridge.add("framework:who", entry);
  EXPECT_EQ(answer(call_of("framework:who"), "main"), reply_ok("main"));
  EXPECT_EQ(answer(call_of("framework:who"), "stranger"),
            reply_error("此窗口无权调用命令：framework:who"));
}

// A window the capability limits reaches its listed commands and nothing else, the framework's
// own included; a window it does not limit reaches them all.
TEST_F(BridgeTest, TheCapabilityLimitsEachWindowToItsListedCommands) {
  // The third member lists commands by window. "side" appears there and gets just those two;
  // "main" is covered but has no list, so it is not limited.
  capability = Capability{{"main", "side"}, {}, {{"side", {"mine", "framework:who"}}}};
  bool ran = false;
  BridgeEntry who;
  who.body = [](const Caller& caller, const Json&) -> Result<Json> { return Json(caller.label); };
  bridge.add("framework:who", who);
  // Added before add_commands hands over the capability, and without a predicate of its own. The
  // refusal below shows that the limit applies to such entries too.
  bridge.add("framework:other", who);
  bridge.add_commands({{"mine", {}, RunsOn::Main,
                        [](AppHandle&, const Json&) -> Result<Json> { return Json("mine"); }},
                       {"theirs", {}, RunsOn::Main,
                        [&](AppHandle&, const Json&) -> Result<Json> {
                          ran = true;
                          return Json("theirs");
                        }}},
                      app, capability);
  EXPECT_EQ(answer(call_of("mine"), "side"), reply_ok("mine"));
  EXPECT_EQ(answer(call_of("framework:who"), "side"), reply_ok("side"));
  for (const char* refused : {"theirs", "framework:other"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(answer(call_of(refused), "side"),
              reply_error(std::string("此窗口无权调用命令：") + refused));
  }
  // The refused call must not have run its body and merely hidden the result. This has to be
  // checked before the loop below, where "main" runs "theirs" with permission.
  EXPECT_FALSE(ran);
  for (const char* command : {"mine", "theirs", "framework:who", "framework:other"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(answer(call_of(command), "main")["ok"], true);
  }
}

TEST_F(BridgeTest, WorkerCallsRunSideBySide) {
  // Two calls that each wait for the other can only finish when the dispatch does not
  // serialise them.
  std::atomic<int> arrived{0};
  bridge.add_commands({{"meet", {}, RunsOn::Worker,
                        [&](AppHandle&, const Json&) -> Result<Json> {
                          // Each body announces itself and then waits until it sees both. Run one
                          // after the other, the first would give up after 3 s with arrived at 1
                          // and answer false.
                          ++arrived;
                          const auto deadline = std::chrono::steady_clock::now() + 3s;
                          while (arrived < 2 && std::chrono::steady_clock::now() < deadline) {
                            std::this_thread::sleep_for(1ms);
                          }
                          return Json(arrived >= 2);
                        }}},
                      app, capability);
  std::vector<Json> answers;
  for (int i = 0; i < 2; ++i) {
    bridge.dispatch(Caller{"main"}, call_of("meet"),
                    [&](const Json& reply) { answers.push_back(reply); });
  }
  // Longer than the 3 s a body waits, so serialised calls show up as a false answer and not just
  // as a missing one.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (answers.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], reply_ok(true));
  EXPECT_EQ(answers[1], reply_ok(true));
}

}  // namespace
}  // namespace tessivo::framework
