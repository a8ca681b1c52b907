// How the portal clients take the portal's answers, against the fake portal on a private bus of
// this test's own: a Request's Response and the method's reply in either order, and a consent
// that comes after the caller stopped waiting for it.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/portal/portal_services.h"
#include "desktop/portal/remote_keyboard.h"
#include "framework/main_thread.h"
#include "portal/fake_portal.h"

namespace tessivo::portal {
namespace {

using namespace std::chrono_literals;
using Key = std::pair<std::int32_t, bool>;

const std::vector<Key> kControlV = {
    {XK_Control_L, true}, {XK_v, true}, {XK_v, false}, {XK_Control_L, false}};

class PortalAnswers : public ::testing::Test {
 protected:
  // One dbus-daemon for the whole suite; it goes away with the test program.
  static void SetUpTestSuite() {
    bus_daemon_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_daemon_);
  }
  static void TearDownTestSuite() {
    g_test_dbus_stop(bus_daemon_);
    g_object_unref(bus_daemon_);
    bus_daemon_ = nullptr;
  }

  void SetUp() override {
    framework::mark_main_thread();
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_daemon_),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(bus_, nullptr) << (error ? error->message : "");
    GCharPtr folder(g_dir_make_tmp("tessivo-portal-XXXXXX", nullptr));
    ASSERT_TRUE(folder);
    folder_ = folder.get();
  }
  void TearDown() override {
    portal_.reset();
    spin_until([] { return !g_main_context_pending(nullptr); });
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  void start_portal(FakePortal::Options options) {
    portal_.reset();
    spin_until([] { return !g_main_context_pending(nullptr); });
    portal_ = std::make_unique<FakePortal>(options);
    ASSERT_TRUE(spin_until([&] { return portal_->ready(); })) << "fake portal took no name";
  }

  RestoreTokenFile tokens() const { return RestoreTokenFile(folder_ + "/remote-desktop-token"); }

  // Runs `call` on a thread of its own, as the rewrite flow does, while this thread serves the
  // main loop; answers what it answered.
  Status on_worker(std::function<Status()> call) {
    std::optional<Status> answer;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      answer = call();
      done = true;
    });
    const bool finished = spin_until([&] { return done.load(); });
    worker.join();
    EXPECT_TRUE(finished) << "the call did not come back";
    return answer.value_or(make_error("no answer"));
  }

  static GTestDBus* bus_daemon_;
  GDBusConnection* bus_ = nullptr;
  std::string folder_;
  std::unique_ptr<FakePortal> portal_;
};

GTestDBus* PortalAnswers::bus_daemon_ = nullptr;

// Whichever of a Request's Response and the method's reply comes first ends the call once; the
// other finds it finished. Every step of starting the keyboard session goes through a Request.
TEST_F(PortalAnswers, ResponseAndReplyInEitherOrderEndTheCallOnce) {
  for (bool response_first : {false, true}) {
    SCOPED_TRACE(response_first ? "response before reply" : "reply before response");
    start_portal({.response_first = response_first});
    {
      RemoteKeyboard keyboard(bus_, tokens());
      int answers = 0;
      std::optional<Status> pasted;
      keyboard.press_chord({XK_Control_L, XK_v}, [&](Status status) {
        ++answers;
        pasted = std::move(status);
      });
      ASSERT_TRUE(spin_until([&] { return pasted.has_value(); }));
      ASSERT_TRUE(*pasted) << pasted->error();
      // A second chord on the running session sends plain calls; its last answer comes after
      // every reply of the first one.
      std::optional<Status> again;
      keyboard.press_chord({XK_Control_L, XK_v}, [&](Status status) { again = std::move(status); });
      ASSERT_TRUE(spin_until([&] { return again.has_value(); }));
      EXPECT_EQ(answers, 1);
    }
    std::vector<Key> twice = kControlV;
    twice.insert(twice.end(), kControlV.begin(), kControlV.end());
    EXPECT_EQ(portal_->keys, twice);
  }
}

// The user answers the consent dialog only after the paste stopped waiting for it: the session
// starts for the next paste, but the late chord is not sent into whatever has the focus by then.
TEST_F(PortalAnswers, AConsentAfterTheDeadlineSendsNoKey) {
  start_portal({});
  portal_->hold_consent = true;
  PortalServices services(bus_, tokens(), [](bool) {});

  std::atomic<bool> late_done{false};
  std::optional<Status> late;
  std::thread worker([&] {
    late = services.press_chord_blocking({XK_Control_L, XK_c}, 100ms);
    late_done = true;
  });
  ASSERT_TRUE(spin_until([&] { return portal_->held_consents() == 1 && late_done.load(); }));
  worker.join();
  ASSERT_TRUE(late.has_value());
  EXPECT_FALSE(*late);

  portal_->release_consent();
  ASSERT_TRUE(spin_until([&] { return services.remote_running(); }));
  // The next paste uses the session the late consent started; D-Bus keeps one connection's
  // calls in order, so a late Control+C would reach the portal before this paste's keys.
  Status pasted = on_worker([&] { return services.press_chord_blocking({XK_Control_L, XK_v}, 5s); });
  ASSERT_TRUE(pasted) << pasted.error();
  EXPECT_EQ(portal_->keys, kControlV);
  EXPECT_EQ(portal_->prompts, 1);
}

}  // namespace
}  // namespace tessivo::portal
