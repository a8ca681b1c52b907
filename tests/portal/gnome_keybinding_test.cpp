#include "desktop/portal/gnome_keybinding.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessivo::portal {
namespace {

// GSettings' memory backend keeps everything in this process, so the user's real desktop
// settings are never read or written. It must be chosen before the first GSettings call.
class GnomeKeybindingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_setenv("GSETTINGS_BACKEND", "memory", TRUE); }

  void SetUp() override {
    ASSERT_TRUE(gnome_keybindings_available())
        << "GNOME's media-keys schemas are missing (scripts/setup installs them)";
    list_ = g_settings_new("org.gnome.settings-daemon.plugins.media-keys");
    // One entry of the user's own, made the way GNOME's settings panel makes them.
    set_list({"/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/"});
  }
  void TearDown() override {
    set_list({});
    g_object_unref(list_);
  }

  void set_list(const std::vector<std::string>& paths) {
    std::vector<const char*> raw;
    for (const auto& path : paths) raw.push_back(path.c_str());
    raw.push_back(nullptr);
    g_settings_set_strv(list_, "custom-keybindings", raw.data());
  }
  std::vector<std::string> list() {
    std::vector<std::string> paths;
    gchar** raw = g_settings_get_strv(list_, "custom-keybindings");
    for (gchar** item = raw; *item; ++item) paths.emplace_back(*item);
    g_strfreev(raw);
    return paths;
  }

  GSettings* list_ = nullptr;
};

constexpr char kOurs[] = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tessivo/";
constexpr char kUsers[] =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";

TEST_F(GnomeKeybindingTest, PlanShowsTheQuotedCommandAndTheBinding) {
  auto plan = plan_gnome_keybinding("Control+Alt+KeyK", "/opt/my apps/tessivo");
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan.value().command, "'/opt/my apps/tessivo' --polish-selection");
  EXPECT_EQ(plan.value().binding, "<Control><Alt>k");
  EXPECT_FALSE(current_gnome_keybinding()) << "planning must not write anything";
  EXPECT_FALSE(plan_gnome_keybinding("KeyK", "/usr/bin/tessivo"));
}

TEST_F(GnomeKeybindingTest, AddUpdateRemoveKeepTheUsersOwnEntries) {
  auto first = plan_gnome_keybinding("Alt+KeyJ", "/usr/bin/tessivo");
  ASSERT_TRUE(first);
  ASSERT_TRUE(apply_gnome_keybinding(first.value()));
  EXPECT_EQ(list(), (std::vector<std::string>{kUsers, kOurs}));
  EXPECT_EQ(current_gnome_keybinding(), first.value());

  // A changed shortcut rewrites the same entry instead of adding a second one.
  auto second = plan_gnome_keybinding("Super+KeyT", "/usr/bin/tessivo");
  ASSERT_TRUE(second);
  ASSERT_TRUE(apply_gnome_keybinding(second.value()));
  EXPECT_EQ(list(), (std::vector<std::string>{kUsers, kOurs}));
  ASSERT_TRUE(current_gnome_keybinding());
  EXPECT_EQ(current_gnome_keybinding()->binding, "<Super>t");

  ASSERT_TRUE(remove_gnome_keybinding());
  EXPECT_EQ(list(), (std::vector<std::string>{kUsers}));
  EXPECT_FALSE(current_gnome_keybinding());
  EXPECT_TRUE(remove_gnome_keybinding()) << "removing twice is not an error";
}

}  // namespace
}  // namespace tessivo::portal
