#include "desktop/portal/trigger_syntax.h"

#include <gtest/gtest.h>

#include "desktop/portal/gnome_keybinding.h"
#include "framework/accelerator.h"
#include "framework/keyless_trigger.h"
#include "framework/texts.h"

namespace tessivo::portal {
namespace {

struct Case {
  const char* accelerator;
  const char* portal;
  const char* gnome;
};

TEST(TriggerSyntax, PageAcceleratorsBecomeBothDesktopNotations) {
  const Case cases[] = {
      {"Alt+KeyJ", "ALT+j", "<Alt>j"},
      // Modifiers come out in one order whatever order the page recorded them in.
      {"Shift+Control+KeyK", "CTRL+SHIFT+k", "<Control><Shift>k"},
      {"Super+Digit5", "LOGO+5", "<Super>5"},
      {"Command+Alt+Space", "ALT+LOGO+space", "<Alt><Super>space"},
      {"Control+ArrowUp", "CTRL+Up", "<Control>Up"},
      {"Alt+Enter", "ALT+Return", "<Alt>Return"},
      {"Control+Backspace", "CTRL+BackSpace", "<Control>BackSpace"},
      {"Alt+F5", "ALT+F5", "<Alt>F5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accelerator);
    auto portal = portal_trigger_from_accelerator(c.accelerator);
    auto gnome = gnome_binding_from_accelerator(c.accelerator);
    ASSERT_TRUE(portal) << portal.error();
    ASSERT_TRUE(gnome) << gnome.error();
    EXPECT_EQ(portal.value(), c.portal);
    EXPECT_EQ(gnome.value(), c.gnome);
  }
}

TEST(TriggerSyntax, WhatIsNoAcceleratorIsRefusedWithItsText) {
  for (const char* text : {"", "KeyJ", "Alt+", "Alt+Alt+KeyJ", "Hyper+KeyJ", "Alt+KeyJ+KeyK"}) {
    SCOPED_TRACE(text);
    auto portal = portal_trigger_from_accelerator(text);
    ASSERT_FALSE(portal);
    EXPECT_EQ(portal.error(), framework::texts().unknown_accelerator + text);
    EXPECT_FALSE(gnome_binding_from_accelerator(text));
  }
}

// The X grab refuses keys the desktop cannot spare (Control+C would never reach an editor again);
// the desktop's portal, GNOME's keybinding and the registration behind the compositor's line
// must refuse the same ones, in the same words.
TEST(TriggerSyntax, EveryWayOfBindingRefusesWhatTheGrabRefuses) {
  for (const char* text : {"Control+KeyC", "Control+KeyV", "Control+KeyX", "Control+KeyZ",
                           "Control+KeyA", "Shift+KeyQ"}) {
    SCOPED_TRACE(text);
    const auto grab = framework::parse_global_shortcut(text);
    ASSERT_FALSE(grab);
    const auto portal = portal_trigger_from_accelerator(text);
    ASSERT_FALSE(portal);
    EXPECT_EQ(portal.error(), grab.error());
    const auto gnome = plan_gnome_keybinding(text, "/usr/bin/tessivo");
    ASSERT_FALSE(gnome);
    EXPECT_EQ(gnome.error(), grab.error());
    auto keyless = framework::KeylessTrigger::make(nullptr);
    const auto registered = keyless->register_all("main", {text});
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error(), grab.error());
  }
}

}  // namespace
}  // namespace tessivo::portal
