// The portal's shortcut as a trigger source: its activations reach the framework as presses of
// what the pages registered.
#include "desktop/portal/portal_shortcut_source.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace tessivo::portal {
namespace {

using Report = std::tuple<std::string, std::string, bool>;

TEST(PortalShortcutSource, ActivationsReportEveryRegisteredShortcut) {
  std::vector<Report> reports;
  auto source = std::make_unique<PortalShortcutSource>(
      [&](const std::string& owner, const std::string& accelerator, bool pressed) {
        reports.emplace_back(owner, accelerator, pressed);
      });
  auto activated = source->activations();

  // Nothing registered yet: a press of the desktop's binding has nowhere to go.
  activated(true);
  EXPECT_TRUE(reports.empty());

  ASSERT_TRUE(source->register_all("main", {"Alt+KeyJ"}));
  EXPECT_TRUE(source->is_registered("Alt+KeyJ").value());
  activated(true);
  activated(false);
  EXPECT_EQ(reports,
            (std::vector<Report>{{"main", "Alt+KeyJ", true}, {"main", "Alt+KeyJ", false}}));

  // The registration follows the page: a window that is gone gets no more presses.
  reports.clear();
  source->unregister_owner("main");
  activated(true);
  EXPECT_TRUE(reports.empty());

  // The portal may still call after the application has dropped the source.
  ASSERT_TRUE(source->register_all("main", {"Alt+KeyJ"}));
  source.reset();
  activated(true);
  EXPECT_TRUE(reports.empty());
}

TEST(PortalShortcutSource, RefusesWhatNoTriggerSourceAccepts) {
  PortalShortcutSource source([](const std::string&, const std::string&, bool) {});
  EXPECT_FALSE(source.register_all("main", {"NotAKey"}));
  EXPECT_FALSE(source.is_registered("NotAKey").value());
}

}  // namespace
}  // namespace tessivo::portal
