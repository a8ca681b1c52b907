// The rewrite core on its own: the order of its steps, the progress display's minimum time, the
// deadline, and the checks of handed-in text that come before anything is asked of anyone.

#include "pipeline/rewrite_core.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "storage/run_history.h"
#include "storage/temp_dir.h"
#include "support/loopback_server.h"

namespace tessivo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::LoopbackServer;

// The spaces around the content are deliberate: the tests expect "rewritten" with 9 characters, so
// the core has to trim the reply.
constexpr const char* kReply = R"({"choices":[{"message":{"content":" rewritten "}}]})";

// Every step the core takes through its parts, in order.
struct Steps {
  // Guards the log while steps are added. The tests read the log without it, after run_rewrite has
  // returned.
  std::mutex mutex;
  std::vector<std::string> log;
  Clock::time_point shown{}, hidden{};
  void add(std::string step) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(step));
  }
};

class RecordingSource final : public TextSource {
 public:
  RecordingSource(Steps& steps, std::string text, bool handed_in)
      : steps_(steps), text_(std::move(text)), handed_in_(handed_in) {}
  // A null pointer means the text becomes known only through take(). A non-null one lets the core
  // check the text before any other step.
  const std::string* handed_in() const override { return handed_in_ ? &text_ : nullptr; }
  Result<std::string> take(const RewriteTexts&) override {
    steps_.add("take");
    return text_;
  }
  void give_back() override { steps_.add("give back"); }
  std::string origin() const override { return "mousepad"; }

 private:
  Steps& steps_;
  std::string text_;
  bool handed_in_;
};

class RecordingDelivery final : public Delivery {
 public:
  explicit RecordingDelivery(Steps& steps) : steps_(steps) {}
  Status deliver(const Rewrite& rewrite) override {
    steps_.add("deliver " + rewrite.text);
    delivered_ = true;
    return {};
  }
  // Empty until deliver() has run, so a run that fails earlier is recorded in the history with an
  // empty delivery.
  std::string kind() const override { return delivered_ ? "replaced" : ""; }

 private:
  Steps& steps_;
  bool delivered_ = false;
};

class RecordingProgress final : public ProgressDisplay {
 public:
  explicit RecordingProgress(Steps& steps) : steps_(steps) {}
  Status show() override {
    steps_.add("show");
    steps_.shown = Clock::now();
    return {};
  }
  void hide() override {
    // The time is taken before logging here and after logging in show(), so the measured span
    // doesn't include the logging and can't overstate how long the display was up.
    steps_.hidden = Clock::now();
    steps_.add("hide");
  }
  std::chrono::milliseconds minimum_time() const override { return 300ms; }

 private:
  Steps& steps_;
};

// Bundles a way whose parts all report to one Steps. The steps member must come before progress,
// which keeps a reference to it. The lambdas capture this, so the object has to stay where it was
// built.
struct CoreRun {
  Steps steps;
  RecordingProgress progress{steps};
  RewriteWay way;

  explicit CoreRun(const LoopbackServer& provider) {
    // Each text is different, so an expected error also tells which check produced it.
    way.texts = {"没有读取到选中文字。", "当前上限是 ", "no key", "timed out", "interrupted"};
    way.settings = [this, url = provider.url("/v1")]() -> Result<PolishSettings> {
      steps.add("settings");
      // The custom endpoint's: a catalog provider never goes to a test server on loopback.
      return PolishSettings{"custom", "openai-chat", url, "m", "p"};
    };
    way.read_key = [this](const KeyEntry&) -> Result<SecretString> {
      steps.add("key");
      return SecretString("sk-test");
    };
    // Both limits are well above the 400 ms deadline used below, so in that test the deadline is
    // what ends the run.
    way.limits = HttpLimits{2000ms, 10000ms};
    way.progress = &progress;
  }

  // Source and delivery are new for each call, but steps is not cleared, so the log adds up over
  // several runs of one CoreRun.
  Result<Rewrite> go(std::string text, bool handed_in = true) {
    RecordingSource source(steps, std::move(text), handed_in);
    RecordingDelivery delivery(steps);
    return run_rewrite(way, source, delivery);
  }
};

TEST(RewriteCore, StepsRunInOrderAndTheProgressStaysUpItsMinimumTime) {
  LoopbackServer provider;
  provider.reply("/v1/chat/completions", 200, kReply);
  CoreRun run(provider);
  run.way.deadline = 5000ms;

  const auto rewrite = run.go("hello");

  ASSERT_TRUE(rewrite.ok()) << rewrite.error();
  EXPECT_EQ(rewrite.value().text, "rewritten");
  EXPECT_EQ(rewrite.value().inputChars, 5u);
  EXPECT_EQ(rewrite.value().outputChars, 9u);
  // Settings and key come before the text is taken, so a configuration problem leaves the source
  // untouched. The progress display is gone before the delivery starts.
  EXPECT_EQ(run.steps.log, (std::vector<std::string>{"settings", "key", "take", "show", "hide",
                                                      "deliver rewritten"}));
  EXPECT_GE(run.steps.hidden - run.steps.shown, 300ms);
}

TEST(RewriteCore, DeadlineAnswersTheWaysTextHidesTheProgressAndGivesBack) {
  // Declared before the server, so they outlive its handler threads.
  std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  LoopbackServer provider;
  provider.on_post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex);
    // Holds the reply back past the deadline. The 5 s cap lets the handler finish even if an
    // assertion leaves the test before the release below.
    released_cv.wait_for(lock, 5s, [&] { return released; });
    res.set_content(kReply, "application/json");
  });
  CoreRun run(provider);
  run.way.deadline = 400ms;

  const auto started = Clock::now();
  const auto rewrite = run.go("hello");

  ASSERT_FALSE(rewrite.ok());
  EXPECT_EQ(rewrite.error(), "timed out");
  EXPECT_GE(Clock::now() - started, 400ms);
  // After the deadline the display is hidden first, then the source gets its text back, and no
  // deliver step appears.
  EXPECT_EQ(run.steps.log,
            (std::vector<std::string>{"settings", "key", "take", "show", "hide", "give back"}));
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  // Wakes the waiting handler, so shutting the server down need not sit out the rest of the 5 s.
  released_cv.notify_all();
}

TEST(RewriteCore, HandedInTextIsCheckedBeforeAnythingIsAsked) {
  LoopbackServer provider;
  CoreRun run(provider);
  // The second text is one character over the limit of 12000. Its message joins the counted
  // length, the way's own "当前上限是 " and the limit.
  const std::pair<std::string, std::string> cases[] = {
      {" \t\n\u3000", "没有读取到选中文字。"},
      {std::string(12001, 'a'), "选中文字过长：12001 字符。当前上限是 12000 字符。"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(expected);
    const auto rewrite = run.go(text);
    ASSERT_FALSE(rewrite.ok());
    EXPECT_EQ(rewrite.error(), expected);
  }
  // Not even the settings were read, and no request reached the server.
  EXPECT_TRUE(run.steps.log.empty());
  EXPECT_TRUE(provider.requests().empty());
}

// Every run ends in the process's history, done or failed, with what was known when it ended.
TEST(RewriteCore, EveryRunIsRecordedUnlessTheHistoryIsOff) {
  testing::TempDir dir;
  // The history is shared by the whole process, so it is attached to a temporary file here and
  // detached before that directory goes away.
  run_history().attach(dir.path() + "/history.sqlite3");
  LoopbackServer provider;
  provider.reply("/v1/chat/completions", 200, kReply);
  CoreRun run(provider);

  ASSERT_TRUE(run.go("hello", false).ok());
  // A catalog provider needs its key, which cannot be read now.
  run.way.settings = []() -> Result<PolishSettings> {
    return PolishSettings{"deepseek", "openai-chat", "https://api.deepseek.com", "m", "p"};
  };
  run.way.read_key = [](const KeyEntry&) -> Result<SecretString> { return make_error("locked"); };
  ASSERT_FALSE(run.go("not taken", false).ok());
  run_history().set_enabled(false);
  ASSERT_FALSE(run.go("while off", false).ok());
  // The switch is process-wide too, and turning it back on keeps later tests from inheriting the
  // off state.
  run_history().set_enabled(true);

  auto page = run_history().list(0, 10);
  run_history().detach();
  ASSERT_TRUE(page.ok()) << page.error();
  // Three runs were made, but the one while the history was off left no entry.
  ASSERT_EQ(page.value().total, 2);
  // The list is newest first, so the failed second run is entry 0 and the successful first run is
  // entry 1.
  const HistoryEntry& failed = page.value().entries[0];
  EXPECT_EQ(failed.error, "no key");
  EXPECT_EQ(failed.original, "");  // the key is read before the text is taken
  EXPECT_EQ(failed.delivery, "");
  const HistoryEntry& done = page.value().entries[1];
  EXPECT_EQ(done.action, "polish");
  EXPECT_EQ(done.providerId, "custom");
  EXPECT_EQ(done.model, "m");
  EXPECT_EQ(done.source, "mousepad");
  EXPECT_EQ(done.original, "hello");
  EXPECT_EQ(done.rewrite, "rewritten");
  EXPECT_EQ(done.delivery, "replaced");
  EXPECT_EQ(done.error, "");
  // A time left at zero or stored in seconds would fall below this bound.
  EXPECT_GT(done.timeMs, 1700000000000);
}

}  // namespace
}  // namespace tessivo
