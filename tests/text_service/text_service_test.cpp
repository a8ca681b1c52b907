// The text service as outside programs see it: PolishText calls over the session bus, the
// progress panel on the X screen, and the tessivo-polish client. The service runs in this
// process on a GTK main loop, with a fake application holding the settings and a loopback
// provider; the key lives in the session's Secret Service.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/handles.h"
#include "desktop/progress_panel.h"
#include "services/text_service.h"
#include "framework/main_thread.h"
#include "provider/polish.h"
#include "storage/actions.h"
#include "storage/polish_settings.h"
#include "support/loopback_server.h"
#include "text_service/x_probe.h"

namespace tessivo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tessivo::testing::LoopbackServer;
using tessivo::testing::Window;
using tessivo::testing::XProbe;

// Shortened so the deadline case takes seconds, not minutes; the minimum panel time is the
// product's own.
constexpr auto kDeadline = 2500ms;
constexpr auto kMinimumPanel = 700ms;

// The custom endpoint, with a saved key: a catalog provider goes only to its own host over
// https, never to the test server on loopback.
constexpr const char* kProviderId = "custom";
constexpr const char* kKey = "text-service-test-key";
constexpr const char* kChatPath = "/v1/chat/completions";
constexpr const char* kRewriteReply =
    R"({"choices":[{"message":{"role":"assistant","content":"  Polished text \n"}}]})";
constexpr const char* kRewrite = "Polished text";
constexpr const char* kErrorName = "com.corvane.tessivo.Error.Failed";

class FakeApp final : public framework::AppHandle {
 public:
  FakeApp() {
    manage(settings_);
    manage(actions_);
  }
  ActionsState& actions() { return *actions_; }
  PolishSettingsState& settings() { return *settings_; }

  bool has_window(std::string_view) override { return false; }
  Status center_window(std::string_view) override { return {}; }
  Status show_window(std::string_view) override { return {}; }
  Status hide_window(std::string_view) override { return {}; }
  Status focus_window(std::string_view) override { return {}; }
  Status emit_to(std::string_view, std::string_view, const framework::Json&) override {
    return {};
  }
  Status fire_registered_shortcut() override { return {}; }

 private:
  std::shared_ptr<PolishSettingsState> settings_ = std::make_shared<PolishSettingsState>();
  std::shared_ptr<ActionsState> actions_ = std::make_shared<ActionsState>();
};

FakeApp& service_app() {
  static FakeApp instance;
  return instance;
}

void use_settings(std::optional<PolishSettings> settings) {
  auto access = service_app().settings().lock();
  access.value() = std::move(settings);
}

PolishSettings settings_for(const LoopbackServer& provider, std::string provider_id = kProviderId) {
  return PolishSettings{std::move(provider_id), "openai-chat", provider.url("/v1"), "test-model",
                        "Polish the text."};
}

// Turns the main loop until `done` holds or `limit` has passed; false when time ran out.
// `each` runs between iterations, for tests that watch the screen meanwhile.
bool pump_until(const std::function<bool()>& done, Clock::duration limit,
                const std::function<void()>& each = {}) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    if (each) each();
  }
  return true;
}

void pump_for(Clock::duration span) {
  pump_until([] { return false; }, span);
}

struct CallResult {
  bool answered = false;
  bool ok = false;
  std::string text;  // the rewrite, or the error message with GDBus's prefix removed
  std::string error_name;
  Clock::duration took{};
};

// Watches the screen while a call runs: when the panel was seen, where, and whether the
// keyboard focus stayed where it was.
class ScreenWatch {
 public:
  explicit ScreenWatch(XProbe& probe, std::optional<Window> focus_owner = std::nullopt)
      : probe_(probe), focus_owner_(focus_owner) {}

  void sample() {
    const auto now = Clock::now();
    if (now - last_sample_ < 10ms) return;
    last_sample_ = now;
    if (auto panel = probe_.viewable_window_named(NativeProgressWindow::kTitle)) {
      if (!first_seen) first_seen = now;
      last_seen = now;
      geometry = probe_.geometry(*panel);
      maybe_screenshot(now);
    }
    if (focus_owner_ && !probe_.inside(probe_.input_focus(), *focus_owner_)) focus_lost = true;
  }

  std::optional<Clock::time_point> first_seen;
  std::optional<Clock::time_point> last_seen;
  std::optional<XProbe::Geometry> geometry;
  bool focus_lost = false;

 private:
  // A picture of the panel for a person to look at, when asked for.
  void maybe_screenshot(Clock::time_point now) {
    const char* path = std::getenv("TESSIVO_PANEL_SCREENSHOT");
    if (!path || screenshot_taken_ || now - *first_seen < 250ms) return;
    screenshot_taken_ = true;
    const std::string command = std::string("import -window root '") + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  XProbe& probe_;
  std::optional<Window> focus_owner_;
  Clock::time_point last_sample_{};
  bool screenshot_taken_ = false;
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<CallResult>> holder(
      static_cast<std::shared_ptr<CallResult>*>(data));
  CallResult& call = **holder;
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
  GErrorPtr error = adopt(raw);
  call.answered = true;
  if (reply) {
    const gchar* text = nullptr;
    g_variant_get(reply.get(), "(&s)", &text);
    call.ok = true;
    call.text = text;
    return;
  }
  if (GCharPtr name{g_dbus_error_get_remote_error(error.get())}) call.error_name = name.get();
  g_dbus_error_strip_remote_error(error.get());
  call.text = error->message;
}

// Calls PolishText (or, with an action id, PolishTextWithAction) through the session bus, as
// another program would, and waits for the answer while the main loop serves the request.
CallResult polish(const std::string& text, ScreenWatch* watch = nullptr,
                  Clock::duration limit = 20s, const char* action_id = nullptr) {
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  auto call = std::make_shared<CallResult>();
  const auto started = Clock::now();
  g_dbus_connection_call(bus.get(), "com.corvane.tessivo", "/com/corvane/tessivo",
                         "com.corvane.tessivo.Services",
                         action_id ? "PolishTextWithAction" : "PolishText",
                         action_id ? g_variant_new("(ss)", action_id, text.c_str())
                                   : g_variant_new("(s)", text.c_str()),
                         G_VARIANT_TYPE("(s)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 30000, nullptr, on_reply,
                         new std::shared_ptr<CallResult>(call));
  const bool answered = pump_until([&] { return call->answered; }, limit,
                                   [&] { if (watch) watch->sample(); });
  call->took = Clock::now() - started;
  EXPECT_TRUE(answered) << "no answer within the test's limit";
  return *call;
}

bool panel_on_screen(XProbe& probe) {
  return probe.viewable_window_named(NativeProgressWindow::kTitle).has_value();
}

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

int shell(const std::string& command) { return std::system(command.c_str()); }

class ServiceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "these tests need an X display";
    framework::mark_main_thread();
    // Own the default main context for the whole run, as a running application's main loop
    // does: GLib runs a task posted from a worker at once on that worker whenever the context
    // is free, and between two iterations of the tests' own loop it would be.
    ASSERT_TRUE(g_main_context_acquire(nullptr));
    ASSERT_EQ(shell(std::string("printf %s '") + kKey +
                    "' | secret-tool store --label='Tessivo test key' service "
                    "com.corvane.tessivo account api-key-" + kProviderId),
              0)
        << "could not store the test key in the Secret Service";
    // The provider id the "no key" case uses must have no item; clearing a missing one fails,
    // which is fine.
    shell("secret-tool clear service com.corvane.tessivo account api-key-nokey 2>/dev/null");

    Status installed =
        install_text_service(service_app(), TextServiceLimits{kDeadline, kMinimumPanel});
    ASSERT_TRUE(installed.ok()) << installed.error();
    ASSERT_TRUE(pump_until(name_owned, 10s)) << "the bus name was never owned";
  }

 private:
  static bool name_owned() {
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "com.corvane.tessivo"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned;
  }
};

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);

class TextServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(probe_.connected());
    use_settings(settings_for(provider_));
  }

  LoopbackServer provider_;
  XProbe probe_;
};

TEST_F(TextServiceTest, SendsTheTextAsReceivedAndAnswersTheTrimmedRewrite) {
  provider_.reply(kChatPath, 200, kRewriteReply);
  const std::string text = "  第一行 hello\n  second line \n";

  const CallResult call = polish(text);

  ASSERT_TRUE(call.ok) << call.text;
  EXPECT_EQ(call.text, kRewrite);
  const auto requests = provider_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto body = nlohmann::json::parse(requests[0].body, nullptr, false);
  ASSERT_FALSE(body.is_discarded()) << requests[0].body;
  EXPECT_EQ(body["messages"][1]["content"], text);
  EXPECT_EQ(requests[0].header("authorization"), std::string("Bearer ") + kKey);
}

// An action's prompt goes to the provider in place of the default one; the default action and
// PolishText stay what the settings say; an unknown id is answered at once, naming it.
TEST_F(TextServiceTest, ActionsRunWithTheirOwnPromptAndAnUnknownIdIsNamed) {
  provider_.reply(kChatPath, 200,
                  R"({"choices":[{"message":{"content":"<think>weighing</think>\n\nRewritten"}}]})");
  {
    auto access = service_app().actions().lock();
    ActionList list = default_action_list();
    list.actions.push_back(
        ActionRecord{"translate-en", "译成英文", std::string("Translate."), std::nullopt, ""});
    access.value() = std::move(list);
  }

  struct Case {
    const char* name;
    const char* action_id;
    const char* expected_prompt;
  };
  const Case cases[] = {
      {"PolishText", nullptr, "Polish the text."},
      {"the default action by id", "polish", "Polish the text."},
      {"another action", "translate-en", "Translate."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = provider_.requests().size();
    const CallResult call = polish("some text", nullptr, 20s, c.action_id);
    ASSERT_TRUE(call.ok) << call.text;
    // A reasoning model's thinking never reaches the caller.
    EXPECT_EQ(call.text, "Rewritten");
    const auto requests = provider_.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const auto body = nlohmann::json::parse(requests.back().body, nullptr, false);
    EXPECT_EQ(body["messages"][0]["content"], c.expected_prompt);
  }

  const std::size_t before = provider_.requests().size();
  const CallResult unknown = polish("some text", nullptr, 20s, "nope");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.error_name, kErrorName);
  EXPECT_EQ(unknown.text, "找不到动作“nope”。");
  EXPECT_EQ(provider_.requests().size(), before);

  service_app().actions().lock().value().reset();
}

TEST_F(TextServiceTest, SelectionLimitCountsScalarValuesNotBytes) {
  provider_.reply(kChatPath, 200, kRewriteReply);
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> accepted = {
      {"12000 Chinese characters", repeat("文", 12000)},
      {"11999 letters and an emoji outside the basic plane", repeat("a", 11999) + "\U0001F600"},
  };
  for (const Case& c : accepted) {
    SCOPED_TRACE(c.name);
    const CallResult call = polish(c.text);
    EXPECT_TRUE(call.ok) << call.text;
  }
}

// Failures found before the key has been read: each is answered at once, shows no panel and
// sends nothing to the provider.
struct EarlyFailure {
  const char* name;
  std::string text;
  enum class Settings { Usable, Missing, ProviderWithoutKey, InvalidProviderId } settings;
  std::string expected;
};

class EarlyFailureTest : public TextServiceTest,
                         public ::testing::WithParamInterface<EarlyFailure> {};

TEST_P(EarlyFailureTest, AnswersTheErrorTextWithoutPanelOrProviderCall) {
  const EarlyFailure& c = GetParam();
  provider_.reply(kChatPath, 200, kRewriteReply);
  switch (c.settings) {
    case EarlyFailure::Settings::Usable: break;
    case EarlyFailure::Settings::Missing: use_settings(std::nullopt); break;
    case EarlyFailure::Settings::ProviderWithoutKey:
      use_settings(settings_for(provider_, "nokey"));
      break;
    case EarlyFailure::Settings::InvalidProviderId:
      use_settings(settings_for(provider_, "deep/seek"));
      break;
  }
  ScreenWatch watch(probe_);

  const CallResult call = polish(c.text, &watch);

  EXPECT_FALSE(call.ok);
  EXPECT_EQ(call.error_name, kErrorName);
  EXPECT_EQ(call.text, c.expected);
  EXPECT_FALSE(watch.first_seen) << "a panel was shown";
  EXPECT_TRUE(provider_.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    TextService, EarlyFailureTest,
    ::testing::Values(
        EarlyFailure{"WhiteSpaceOnly", " \t\n\u3000\u00a0 ", EarlyFailure::Settings::Usable,
                     "没有读取到选中文字。"},
        EarlyFailure{"TooLong", repeat("文", 12001), EarlyFailure::Settings::Usable,
                     "选中文字过长：12001 字符。当前上限是 12000 字符。"},
        EarlyFailure{"NoSettings", "hello", EarlyFailure::Settings::Missing,
                     "请先打开Tessivo并完成模型设置。"},
        EarlyFailure{"NoKey", "hello", EarlyFailure::Settings::ProviderWithoutKey,
                     "请先在Tessivo中保存 API Key。"},
        EarlyFailure{"InvalidProviderId", "hello", EarlyFailure::Settings::InvalidProviderId,
                     "供应商配置无效。"}),
    [](const ::testing::TestParamInfo<EarlyFailure>& info) { return info.param.name; });

TEST_F(TextServiceTest, ProviderErrorIsPassedOnUnchanged) {
  provider_.reply(kChatPath, 401, R"({"error":{"message":"Incorrect API key provided."}})");
  const PolishSettings settings = settings_for(provider_);
  const std::string text = "hello";
  // What the provider layer itself says for this reply, asked directly off the main thread.
  const Result<std::string> direct =
      std::async(std::launch::async, [&] { return polish_with_ai(settings, kKey, text); }).get();
  ASSERT_FALSE(direct.ok());
  ASSERT_NE(direct.error().find("401"), std::string::npos) << direct.error();

  const CallResult call = polish(text);

  EXPECT_FALSE(call.ok);
  EXPECT_EQ(call.error_name, kErrorName);
  EXPECT_EQ(call.text, direct.error());
}

// Keeps provider requests waiting until released (or for at most 15 s, so the server can
// always shut down), then answers them with the rewrite.
class StallingProvider {
 public:
  explicit StallingProvider(LoopbackServer& server) {
    server.on_post(kChatPath, [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(mutex_);
      released_cv_.wait_for(lock, 15s, [this] { return released_; });
      res.set_content(kRewriteReply, "application/json");
    });
  }
  ~StallingProvider() { release(); }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    released_cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

TEST_F(TextServiceTest, DeadlineEndsTheRequestAndTheLateAnswerChangesNothing) {
  StallingProvider stalling(provider_);
  ScreenWatch watch(probe_);

  const CallResult timed_out = polish("hello", &watch);

  EXPECT_FALSE(timed_out.ok);
  EXPECT_EQ(timed_out.text, "Tessivo等待超时，请检查网络后重试。");
  EXPECT_GE(timed_out.took, kDeadline);
  EXPECT_TRUE(watch.first_seen) << "no panel while waiting";
  EXPECT_TRUE(pump_until([&] { return !panel_on_screen(probe_); }, 5s)) << "panel left up";

  // The abandoned worker now gets its answer; it must reach no one, and the service goes on.
  stalling.release();
  pump_until([&] { return provider_.requests().size() >= 1; }, 5s);
  pump_for(300ms);
  const CallResult next = polish("again");
  ASSERT_TRUE(next.ok) << next.text;
  EXPECT_EQ(next.text, kRewrite);
}

// Many callers at once: one rewrite runs (so one panel shows) while four wait their turn, and
// the callers beyond them are told at once that Tessivo is busy; the provider never sees two
// requests at the same time.
TEST_F(TextServiceTest, OneRewriteAtATimeAndCallersBeyondTheLineAreToldBusy) {
  std::atomic<int> inside{0}, most_inside{0}, requests{0};
  provider_.on_post(kChatPath, [&](const httplib::Request&, httplib::Response& res) {
    const int now = ++inside;
    int seen = most_inside;
    while (now > seen && !most_inside.compare_exchange_weak(seen, now)) {
    }
    ++requests;
    std::this_thread::sleep_for(300ms);
    --inside;
    res.set_content(kRewriteReply, "application/json");
  });
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  std::vector<std::shared_ptr<CallResult>> calls;
  for (int i = 0; i < 8; ++i) {
    calls.push_back(std::make_shared<CallResult>());
    g_dbus_connection_call(bus.get(), "com.corvane.tessivo", "/com/corvane/tessivo",
                           "com.corvane.tessivo.Services", "PolishText",
                           g_variant_new("(s)", "hello"), G_VARIANT_TYPE("(s)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 30000, nullptr, on_reply,
                           new std::shared_ptr<CallResult>(calls.back()));
  }
  ASSERT_TRUE(pump_until(
      [&] {
        for (const auto& call : calls) {
          if (!call->answered) return false;
        }
        return true;
      },
      30s));

  int rewritten = 0, busy = 0;
  for (const auto& call : calls) {
    if (call->ok && call->text == kRewrite) ++rewritten;
    if (!call->ok && call->text == "Tessivo正在处理其他请求，请稍后重试。") ++busy;
  }
  EXPECT_EQ(rewritten, 5) << "the running call and the four waiting ones";
  EXPECT_EQ(busy, 3);
  EXPECT_EQ(requests, 5);
  EXPECT_EQ(most_inside, 1) << "two requests reached the provider at once";
}

TEST_F(TextServiceTest, SecondInstallIsRefusedAndTheFirstStaysInForce) {
  provider_.reply(kChatPath, 200, kRewriteReply);
  FakeApp other;  // holds no settings: serving from it would fail the call

  const Status again = install_text_service(other);

  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "系统文本服务已经注册。");
  const CallResult call = polish("hello");
  EXPECT_TRUE(call.ok) << call.text;
}

// A real editor, started for one test and stopped by its own process id.
class Editor {
 public:
  Editor() {
    file_ = std::string(g_get_tmp_dir()) + "/text-service-editor-" + std::to_string(getpid());
    g_file_set_contents(file_.c_str(), "some text being edited\n", -1, nullptr);
    gchar* argv[] = {const_cast<gchar*>("mousepad"), file_.data(), nullptr};
    GError* raw = nullptr;
    started_ = g_spawn_async(nullptr, argv, nullptr,
                             GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                             nullptr, nullptr, &pid_, &raw);
    GErrorPtr error = adopt(raw);
  }
  ~Editor() {
    if (started_) {
      kill(pid_, SIGTERM);
      int status = 0;
      const auto deadline = Clock::now() + 5s;
      while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
          kill(pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          break;
        }
        g_usleep(10000);
      }
    }
    unlink(file_.c_str());
  }

  // Waits for the editor's window and gives it the focus, as a user's click would.
  std::optional<Window> focus(XProbe& probe) {
    if (!started_) return std::nullopt;
    std::optional<Window> window;
    pump_until([&] { return (window = probe.viewable_window_of_class("Mousepad")).has_value(); },
               20s);
    if (!window) return std::nullopt;
    shell("timeout 10 xdotool windowactivate --sync " + std::to_string(*window) +
          " >/dev/null 2>&1");
    if (!pump_until([&] { return probe.inside(probe.input_focus(), *window); }, 10s)) {
      return std::nullopt;
    }
    return window;
  }

 private:
  std::string file_;
  GPid pid_ = 0;
  bool started_ = false;
};

TEST_F(TextServiceTest, PanelIsCentredAndStaysUpForTheMinimumTimeWithoutTakingTheFocus) {
  Editor editor;
  const std::optional<Window> editor_window = editor.focus(probe_);
  ASSERT_TRUE(editor_window) << "the editor did not start or could not be focused";
  const Window active_before = probe_.active_window();

  // The second request shows the panel the first one put away.
  for (const char* request : {"first request: a new panel", "second request: the kept panel"}) {
    SCOPED_TRACE(request);
    provider_.reply(kChatPath, 200, kRewriteReply);
    ScreenWatch watch(probe_, editor_window);

    const CallResult call = polish("hello", &watch);

    ASSERT_TRUE(call.ok) << call.text;
    EXPECT_GE(call.took, kMinimumPanel);
    ASSERT_TRUE(watch.first_seen && watch.last_seen) << "the panel was never on screen";
    // Seen from shortly after it was mapped until shortly before it went. Mapping and sampling
    // take some of the minimum on a busy machine, never half of it; a panel hidden as soon as
    // the provider answered would be seen for a few samples at most.
    EXPECT_GE(*watch.last_seen - *watch.first_seen, kMinimumPanel / 2);
    ASSERT_TRUE(watch.geometry);
    EXPECT_EQ(watch.geometry->width, NativeProgressWindow::kWidth);
    EXPECT_EQ(watch.geometry->height, NativeProgressWindow::kHeight);
    EXPECT_NEAR(watch.geometry->x, (probe_.screen_width() - NativeProgressWindow::kWidth) / 2, 1);
    EXPECT_NEAR(watch.geometry->y, (probe_.screen_height() - NativeProgressWindow::kHeight) / 2, 1);
    EXPECT_FALSE(watch.focus_lost) << "the panel took the keyboard focus";
    EXPECT_EQ(probe_.active_window(), active_before);
    EXPECT_TRUE(pump_until([&] { return !panel_on_screen(probe_); }, 5s)) << "panel left up";
  }
}

TEST(ProgressPanel, ShowOffTheMainThreadCreatesNothing) {
  GList* before = gtk_window_list_toplevels();
  const guint count_before = g_list_length(before);
  g_list_free(before);

  std::optional<std::string> error;
  std::thread([&] {
    Result<NativeProgressWindow> panel = NativeProgressWindow::show();
    if (!panel.ok()) error = panel.error();
  }).join();

  EXPECT_EQ(error, "加载窗口必须在主线程创建。");
  GList* after = gtk_window_list_toplevels();
  EXPECT_EQ(g_list_length(after), count_before);
  g_list_free(after);
}

struct ClientRun {
  bool exited = false;
  int wait_status = 0;
  std::string out;
  std::string err;
};

std::string read_all(int fd) {
  std::string data;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<size_t>(n));
  close(fd);
  return data;
}

// Runs tessivo-polish with `input` on its standard input while this process serves the call.
ClientRun run_client(const std::string& input) {
  gchar* argv[] = {const_cast<gchar*>(TESSIVO_POLISH_PATH), nullptr};
  GPid pid = 0;
  int in = -1, out = -1, err = -1;
  GError* raw = nullptr;
  const bool spawned = g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                                nullptr, nullptr, &pid, &in, &out, &err, &raw);
  GErrorPtr error = adopt(raw);
  EXPECT_TRUE(spawned) << (error ? error->message : "");
  ClientRun run;
  if (!spawned) return run;
  EXPECT_EQ(write(in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(in);

  auto result = std::make_shared<ClientRun>();
  g_child_watch_add(
      pid,
      [](GPid child, gint status, gpointer data) {
        auto* r = static_cast<std::shared_ptr<ClientRun>*>(data);
        (*r)->exited = true;
        (*r)->wait_status = status;
        g_spawn_close_pid(child);
        delete r;
      },
      new std::shared_ptr<ClientRun>(result));
  if (!pump_until([&] { return result->exited; }, 20s)) {
    kill(pid, SIGKILL);
    pump_until([&] { return result->exited; }, 5s);
    ADD_FAILURE() << "tessivo-polish did not finish";
  }
  run = *result;
  run.out = read_all(out);
  run.err = read_all(err);
  return run;
}

TEST_F(TextServiceTest, CommandLineClientPrintsTheRewriteOrTheErrorText) {
  provider_.reply(kChatPath, 200, kRewriteReply);
  {
    SCOPED_TRACE("success");
    const ClientRun run = run_client("  hello  ");
    ASSERT_TRUE(run.exited);
    EXPECT_TRUE(WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 0) << run.err;
    EXPECT_EQ(run.out, kRewrite);
    const auto requests = provider_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto body = nlohmann::json::parse(requests[0].body, nullptr, false);
    EXPECT_EQ(body["messages"][1]["content"], "  hello  ");
  }
  {
    SCOPED_TRACE("failure");
    const ClientRun run = run_client(" \n ");
    ASSERT_TRUE(run.exited);
    EXPECT_TRUE(WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) != 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "没有读取到选中文字。\n");
  }
}

}  // namespace
}  // namespace tessivo
