// The backend chosen per session, and what sway's tree says about the focused window.
#include <gtest/gtest.h>

#include "desktop/session_probe.h"
#include "desktop/wlroots/sway_ipc.h"

namespace tessivo {
namespace {

TEST(SessionChoice, EachSessionGetsTheBackendItsProtocolsAllow) {
  SessionFacts x11{"x11", "", true};
  SessionFacts sway{"wayland", "sway", true, true, 2, false, true, true};
  SessionFacts sway_v1 = sway;
  sway_v1.data_control_wlr_version = 1;
  sway_v1.primary_selection = false;
  SessionFacts mutter{"wayland", "gnome", true};
  SessionFacts kwin{"wayland", "kde", true};
  SessionFacts weston{"wayland", "other", true};
  SessionFacts no_xwayland{"wayland", "other", false};
  struct Case {
    const char* name;
    SessionFacts facts;
    const char* backend;
    const char* trigger;
    std::size_t limits;
  };
  const Case cases[] = {
      {"X11", x11, "x11", "x11-key-grab", 0},
      {"sway", sway, "wlroots", "compositor-binding", 0},
      {"data-control without primary", sway_v1, "wlroots", "compositor-binding", 1},
      {"GNOME", mutter, "x11+portal", "desktop-portal", 1},
      {"KDE", kwin, "x11+portal", "desktop-portal", 1},
      {"a compositor without the protocols or portals", weston, "x11", "compositor-binding", 1},
      {"and without XWayland", no_xwayland, "x11", "compositor-binding", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SessionChoice choice = choose_session_backend(c.facts);
    EXPECT_EQ(choice.backend, c.backend);
    EXPECT_EQ(choice.trigger, c.trigger);
    EXPECT_EQ(choice.limits.size(), c.limits);
    EXPECT_EQ(choice.capture == "clipboard", choice.backend == "x11");
    // No session of Wayland takes the X key grab: it would fire only over XWayland windows.
    EXPECT_EQ(choice.trigger == "x11-key-grab", c.facts.session_type == "x11");
  }
}

TEST(SessionChoice, CompositorFamilyFromTheEnvironment) {
  EXPECT_EQ(compositor_family("sway", false, false, true), "sway");
  EXPECT_EQ(compositor_family("", true, false, true), "sway");
  EXPECT_EQ(compositor_family("Hyprland", false, true, true), "hyprland");
  EXPECT_EQ(compositor_family("ubuntu:GNOME", false, false, false), "gnome");
  EXPECT_EQ(compositor_family("KDE", false, false, false), "kde");
  EXPECT_EQ(compositor_family("river", false, false, true), "wlroots");
  EXPECT_EQ(compositor_family("weston", false, false, false), "other");
}

TEST(SwayTree, TheFocusedWindowIsFoundAmongTiledAndFloatingWindows) {
  const char* tree = R"({"type":"root","focused":false,"nodes":[{"type":"output","nodes":[
    {"type":"workspace","focused":false,"nodes":[
      {"type":"con","focused":false,"app_id":"mousepad","pid":10}],
     "floating_nodes":[{"type":"floating_con","focused":true,"app_id":null,"pid":11,
      "window_properties":{"class":"XTerm","instance":"xterm"}}]}]}]})";
  auto window = wayland_desktop::focused_window_in_tree(tree);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->app_id, "");
  EXPECT_EQ(window->x_class, "XTerm");
  EXPECT_EQ(window->x_instance, "xterm");
  EXPECT_EQ(window->pid, 11);

  // An empty workspace with the focus, and a reply that is not a tree, name no window.
  EXPECT_FALSE(wayland_desktop::focused_window_in_tree(
      R"({"type":"root","nodes":[{"type":"workspace","focused":true,"nodes":[]}]})"));
  EXPECT_FALSE(wayland_desktop::focused_window_in_tree("not json"));
}

}  // namespace
}  // namespace tessivo
