// The portal clients against a fake portal on the session bus: consent granted and refused, the
// restore token carried into the next session, and shortcut activations reaching the trigger.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <X11/keysym.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop/portal/portal_trigger.h"
#include "desktop/portal/remote_keyboard.h"
#include "portal/fake_portal.h"

namespace tessivo::portal {
namespace {

class PortalFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(bus_, nullptr) << (error ? error->message : "");
    GCharPtr folder(g_dir_make_tmp("tessivo-portal-XXXXXX", nullptr));
    ASSERT_TRUE(folder);
    folder_ = folder.get();
    token_path_ = folder_ + "/config/remote-desktop-token";
  }
  void TearDown() override {
    portal_.reset();
    // Pending signals of a finished test must not leak into the next one.
    spin_until([] { return !g_main_context_pending(nullptr); });
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    g_object_unref(bus_);
  }

  void start_portal(FakePortal::Options options = {}) {
    // The name must be free before the next fake asks for it.
    portal_.reset();
    spin_until([] { return !g_main_context_pending(nullptr); });
    portal_ = std::make_unique<FakePortal>(options);
    ASSERT_TRUE(spin_until([&] { return portal_->ready(); })) << "fake portal took no name";
  }

  RestoreTokenFile tokens() const { return RestoreTokenFile(token_path_); }

  // Sends Control+V through a keyboard client and waits for the answer.
  Status paste(RemoteKeyboard& keyboard) {
    std::optional<Status> answer;
    keyboard.press_chord({XK_Control_L, XK_v}, [&](Status status) { answer = std::move(status); });
    EXPECT_TRUE(spin_until([&] { return answer.has_value(); })) << "no answer from the keyboard";
    return answer.value_or(make_error("no answer"));
  }

  GDBusConnection* bus_ = nullptr;
  std::string folder_;
  std::string token_path_;
  std::unique_ptr<FakePortal> portal_;
};

TEST_F(PortalFlow, ConsentOnceThenTheRestoreTokenStartsTheNextSessionSilently) {
  start_portal();
  {
    RemoteKeyboard keyboard(bus_, tokens());
    ASSERT_TRUE(paste(keyboard));
  }
  using Key = std::pair<std::int32_t, bool>;
  EXPECT_EQ(portal_->keys, (std::vector<Key>{{XK_Control_L, true}, {XK_v, true}, {XK_v, false},
                                             {XK_Control_L, false}}));
  ASSERT_EQ(portal_->selections.size(), 1u);
  EXPECT_EQ(portal_->selections[0], (std::pair<std::string, std::uint32_t>{"", 2}));
  EXPECT_EQ(tokens().read(), "restore-1");
  struct stat info{};
  ASSERT_EQ(stat(token_path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the token lets anyone type into the session";

  // A later run of the program: the stored token goes along and the desktop does not ask.
  RemoteKeyboard again(bus_, tokens());
  ASSERT_TRUE(paste(again));
  ASSERT_EQ(portal_->selections.size(), 2u);
  EXPECT_EQ(portal_->selections[1].first, "restore-1");
  EXPECT_EQ(portal_->prompts, 1);
  EXPECT_EQ(tokens().read(), "restore-2") << "each token is good once; the new one is kept";

  // The session stays up between pastes: no new session, no dialog.
  ASSERT_TRUE(paste(again));
  EXPECT_EQ(portal_->selections.size(), 2u);
  EXPECT_EQ(portal_->keys.size(), 12u);
}

TEST_F(PortalFlow, RefusedConsentSendsNoKeyAndSaysHowToAllowIt) {
  for (std::uint32_t answer : {1u, 2u}) {
    SCOPED_TRACE(answer);
    start_portal();
    portal_->consent_answer = answer;
    ASSERT_TRUE(tokens().write("stale"));
    RemoteKeyboard keyboard(bus_, tokens());
    Status pasted = paste(keyboard);
    ASSERT_FALSE(pasted);
    EXPECT_EQ(pasted.error(), answer == 1 ? "你没有允许远程输入。" : "桌面拒绝了远程输入。");
    EXPECT_EQ(keyboard.problem(), RemoteInputProblem::kDenied);
    EXPECT_FALSE(keyboard.running());
    EXPECT_TRUE(portal_->keys.empty());
    EXPECT_FALSE(tokens().read()) << "a refused token must not be offered again";
    EXPECT_NE(remote_input_advice(keyboard.problem(), keyboard.version()).find("再按一次快捷键"),
              std::string::npos);
  }
}

// What the texts promise about asking again must be what the desktop's version does: version 2
// keeps the permission through a restore token (asked once), version 1 has no token and asks at
// every start of the program.
TEST_F(PortalFlow, TheTextsAboutAskingFollowThePortalVersion) {
  struct Case {
    std::uint32_t version;
    int prompts_after_two_starts;
    const char* promise;
  };
  const Case cases[] = {
      {2, 1, "之后桌面只会询问一次。"},
      {1, 2, "这个桌面在 Tessivo 每次启动后都会再询问一次。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    tokens().erase();
    start_portal({.shortcuts_version = 1, .remote_version = c.version});
    for (int start = 0; start < 2; ++start) {
      RemoteKeyboard keyboard(bus_, tokens());
      ASSERT_TRUE(paste(keyboard));
      EXPECT_EQ(keyboard.version(), c.version);
    }
    EXPECT_EQ(portal_->prompts, c.prompts_after_two_starts);
    EXPECT_EQ(tokens().read().has_value(), c.version >= 2);

    portal_->consent_answer = 1;
    tokens().erase();
    RemoteKeyboard refused(bus_, tokens());
    ASSERT_FALSE(paste(refused));
    const std::string advice = remote_input_advice(refused.problem(), refused.version());
    EXPECT_TRUE(advice.ends_with(c.promise)) << advice;
  }
}

// Whether the bus would start a real portal for its name (when xdg-desktop-portal is installed).
bool portal_activatable(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, nullptr);
  if (!reply) return false;
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  const char* name = nullptr;
  bool found = false;
  while (g_variant_iter_next(names, "&s", &name)) found = found || g_str_equal(name, kPortalBusName);
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return found;
}

TEST_F(PortalFlow, WithoutThePortalTheProblemIsMissing) {
  // Once with nobody owning the portal's name (unless the bus would start a real portal), once
  // with a portal lacking the interfaces.
  for (bool with_portal : {false, true}) {
    SCOPED_TRACE(with_portal);
    if (!with_portal && portal_activatable(bus_)) continue;
    if (with_portal) start_portal({.shortcuts_version = 0, .remote_version = 0});
    RemoteKeyboard keyboard(bus_, tokens());
    ASSERT_FALSE(paste(keyboard));
    EXPECT_EQ(keyboard.problem(), RemoteInputProblem::kMissing);

    std::optional<bool> has_shortcuts;
    PortalTrigger trigger(bus_, [](bool) {});
    trigger.probe([&](bool present) { has_shortcuts = present; });
    ASSERT_TRUE(spin_until([&] { return has_shortcuts.has_value(); }));
    EXPECT_FALSE(*has_shortcuts);
  }
}

TEST_F(PortalFlow, FirstInterfaceVersionAsksWithoutPersistence) {
  start_portal({.shortcuts_version = 1, .remote_version = 1});
  ASSERT_TRUE(tokens().write("restore-9"));
  RemoteKeyboard keyboard(bus_, tokens());
  ASSERT_TRUE(paste(keyboard));
  ASSERT_EQ(portal_->selections.size(), 1u);
  EXPECT_EQ(portal_->selections[0], (std::pair<std::string, std::uint32_t>{"", 0}));
}

TEST_F(PortalFlow, BoundShortcutActivationsReachTheTrigger) {
  start_portal();
  std::vector<bool> fired;
  PortalTrigger trigger(bus_, [&](bool pressed) { fired.push_back(pressed); });
  std::optional<bool> present;
  trigger.probe([&](bool yes) { present = yes; });
  ASSERT_TRUE(spin_until([&] { return present.has_value(); }));
  EXPECT_TRUE(*present);

  std::optional<Result<std::string>> assigned;
  trigger.bind("Alt+KeyJ", [&](Result<std::string> r) { assigned = std::move(r); });
  ASSERT_TRUE(spin_until([&] { return assigned.has_value(); }));
  ASSERT_TRUE(*assigned) << assigned->error();
  EXPECT_EQ(assigned->value(), "ALT+j");
  EXPECT_EQ(portal_->bound.at(kPolishShortcutId).second, "ALT+j");
  const std::string first_session = portal_->shortcut_session;

  portal_->press(first_session, "something-else");
  portal_->press(first_session, kPolishShortcutId);
  ASSERT_TRUE(spin_until([&] { return fired.size() == 2; }));
  EXPECT_EQ(fired, (std::vector<bool>{true, false}));

  // The user picks another key in the desktop's dialog; a new page shortcut means a new
  // session, and the old one neither fires nor stays open.
  portal_->assigned_trigger = "Ctrl+Alt+K";
  assigned.reset();
  trigger.bind("Control+Alt+KeyK", [&](Result<std::string> r) { assigned = std::move(r); });
  ASSERT_TRUE(spin_until([&] { return assigned.has_value(); }));
  ASSERT_TRUE(*assigned);
  EXPECT_EQ(assigned->value(), "Ctrl+Alt+K");
  EXPECT_EQ(trigger.assigned(), "Ctrl+Alt+K");
  EXPECT_EQ(portal_->closed_sessions, std::vector<std::string>{first_session});

  fired.clear();
  portal_->press(first_session, kPolishShortcutId);
  portal_->press(portal_->shortcut_session, kPolishShortcutId);
  ASSERT_TRUE(spin_until([&] { return fired.size() >= 2; }));
  spin_until([] { return !g_main_context_pending(nullptr); });
  EXPECT_EQ(fired, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace tessivo::portal
